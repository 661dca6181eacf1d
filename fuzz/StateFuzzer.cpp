// Saved states of the main and the summing plug-in: hosts hand back whatever
// their project files hold, and that may be damaged, truncated, written by
// another plug-in or by another version. Whatever comes in, restoring it must
// be safe, the state written afterwards must be one the plug-in can read, and
// the engine must go on producing a defined output.

#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "fuzz/ProcessorFuzzSupport.h"

#include <cmath>

using namespace FuzzSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int blocksAfterRestore = 3;
constexpr float toneHz = 60.0f;
constexpr float toneLevel = 0.5f;

/** A steady low tone on every channel, the kind of block the engine works on. */
void fillWithTone (juce::AudioBuffer<float>& buffer, int block)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, toneLevel * std::sin (juce::MathConstants<float>::twoPi * toneHz
                                                           * (float) (block * blockSize + i) / (float) sampleRate));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFramework();
    useProcessOwnBridgeSection();
    return 0;
}

// The first byte picks the plug-in (its lowest bit) and whether the sidechain
// is connected; the rest is the state as the host stores it.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const bool summing = (data[0] & 1) != 0;
    const bool withSidechain = (data[0] & 2) != 0;

    SorvantisProcessor processor (summing ? SorvantisProcessor::Variant::summing : SorvantisProcessor::Variant::main);

    if (withSidechain && ! summing)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        check (processor.setBusesLayout (layout), "the stereo sidechain is refused");
    }

    processor.setStateInformation (data + 1, (int) (size - 1));

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    const auto reread = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    check (reread != nullptr && reread->hasTagName (parameterStateType), "the written state cannot be read back");

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> input (channels, blockSize), output (channels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocksAfterRestore; ++block)
    {
        fillWithTone (input, block);
        output.makeCopyOf (input, true);
        const bool bypassed = rawValue (processor.apvts, ParamIDs::bypass) > 0.5f;
        processor.processBlock (output, midi);
        checkBlock (input, output, bypassed, processor.getTotalNumOutputChannels());
    }

    return 0;
}
