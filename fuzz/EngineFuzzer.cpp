// The main and the summing engine as a careless host and a broken upstream
// would drive them: any raw parameter values (also far outside their ranges,
// NaN and infinities), blocks from 0 samples to beyond the prepared maximum,
// samples that include NaN, infinities, denormals and the largest floats, and
// play-head positions of any kind. For the summing engine, send instances
// publish the same kind of audio into the bridge. Every block the engine
// passes through must be exactly its input; every other block must come out
// finite and within the output limit.

#include "bridge/PVBridge.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "fuzz/ProcessorFuzzSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace FuzzSupport;

namespace
{
constexpr double sampleRates[] = { 8000.0, 44100.0, 48000.0, 96000.0 };
constexpr int largestPreparedBlock = 256;
constexpr int samplesBeyondPrepared = 64;
constexpr int mostBlocks = 8;
constexpr int mostParameterChanges = 4;
constexpr int mostWildSamples = 6;
constexpr int mostSends = 3;

/** One channel of a block: a low tone of the input's choosing, with a few
    wild samples in it. */
void fillChannel (FuzzedDataProvider& data, float* samples, int n, double sampleRate)
{
    const float level = data.ConsumeFloatingPointInRange (-2.0f, 2.0f);
    const float hz = data.ConsumeFloatingPointInRange (20.0f, 200.0f);
    const float phase = data.ConsumeFloatingPointInRange (0.0f, juce::MathConstants<float>::twoPi);

    for (int i = 0; i < n; ++i)
        samples[i] = level * std::sin (phase + juce::MathConstants<float>::twoPi * hz * (float) i / (float) sampleRate);

    if (n == 0)
        return;

    for (int k = data.ConsumeIntegralInRange (0, mostWildSamples); k > 0; --k)
        samples[data.ConsumeIntegralInRange (0, n - 1)] = wildSample (data);
}

/** Sets a few parameters: most straight into the raw value the engine reads
    (any float at all), some through the host's interface with any
    normalised value. */
void changeParameters (FuzzedDataProvider& data, SorvantisProcessor& processor)
{
    const auto& parameters = processor.getParameters();

    for (int k = data.ConsumeIntegralInRange (0, mostParameterChanges); k > 0; --k)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (
            parameters[data.ConsumeIntegralInRange (0, parameters.size() - 1)]);

        if (parameter == nullptr)
            continue;

        if (data.ConsumeIntegralInRange (0, 3) == 0)
        {
            parameter->setValueNotifyingHost (wildParameterValue (data, 0.0f, 1.0f));
            continue;
        }

        const auto& range = parameter->getNormalisableRange();
        processor.apvts.getRawParameterValue (parameter->paramID)->store (wildParameterValue (data, range.start, range.end));
    }
}

/** Send instances on the bridge, publishing blocks at the host's position as
    the send plug-in does, so that the summing engine has sources to read. */
struct Sends
{
    void claim (FuzzedDataProvider& data)
    {
        // Every run starts from a new, all-zero section.
        std::memset (getBridgeMapping().view, 0, bridgeSectionBytes);

        for (int k = data.ConsumeIntegralInRange (0, mostSends); k > 0; --k)
            slots.push_back ({ claimBridgeSlot(), data.ConsumeIntegralInRange (-1, bridgeMasterGroup + 1) });
    }

    void publish (const juce::AudioBuffer<float>& block, double sampleRate, const TestPlayHead& playHead)
    {
        if (! playHead.givesPosition || ! playHead.givesTimeInSamples)
            return;

        for (const auto& send : slots)
            writeBridgeBlock (send.slot, send.group, block.getReadPointer (0), block.getReadPointer (1),
                              block.getNumSamples(), sampleRate, playHead.timeInSamples);
    }

    ~Sends()
    {
        for (const auto& send : slots)
            releaseBridgeSlot (send.slot);
    }

    struct Send
    {
        int slot, group;
    };

    std::vector<Send> slots;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFramework();
    useProcessOwnBridgeSection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data (bytes, size);
    const bool summing = data.ConsumeBool();
    const bool withSidechain = data.ConsumeBool();
    const double sampleRate = sampleRates[data.ConsumeIntegralInRange<size_t> (0, std::size (sampleRates) - 1)];
    const int preparedBlock = data.ConsumeIntegralInRange (1, largestPreparedBlock);

    SorvantisProcessor processor (summing ? SorvantisProcessor::Variant::summing : SorvantisProcessor::Variant::main);

    if (withSidechain && ! summing)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        check (processor.setBusesLayout (layout), "the stereo sidechain is refused");
    }

    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    changeParameters (data, processor);
    processor.setRateAndBufferSizeDetails (sampleRate, preparedBlock);
    processor.prepareToPlay (sampleRate, preparedBlock);

    Sends sends;

    if (summing)
        sends.claim (data);

    chooseWildPosition (data, playHead);

    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> input, output;
    juce::MidiBuffer midi;

    for (int block = data.ConsumeIntegralInRange (1, mostBlocks); block > 0 && data.remaining_bytes() > 0; --block)
    {
        const int n = data.ConsumeIntegralInRange (0, preparedBlock + samplesBeyondPrepared);
        input.setSize (channels, n);

        for (int ch = 0; ch < channels; ++ch)
            fillChannel (data, input.getWritePointer (ch), n, sampleRate);

        changeParameters (data, processor);
        sends.publish (input, sampleRate, playHead);

        output.makeCopyOf (input, true);
        const bool bypassed = rawValue (processor.apvts, ParamIDs::bypass) > 0.5f;
        processor.processBlock (output, midi);
        checkBlock (input, output, bypassed, processor.getTotalNumOutputChannels());

        // The timeline moves on by the block, or jumps when the input says so.
        if (data.ConsumeIntegralInRange (0, 7) == 0)
            chooseWildPosition (data, playHead);
        else if (playHead.timeInSamples <= std::numeric_limits<std::int64_t>::max() - n)
            playHead.timeInSamples += n;
    }

    processor.setPlayHead (nullptr);
    return 0;
}
