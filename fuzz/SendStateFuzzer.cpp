// Saved states of the send plug-in: whatever a host hands back, restoring it
// must be safe, the state written afterwards must be one the plug-in reads,
// and the plug-in must go on publishing under a real group and delaying its
// audio by exactly its reported latency.

#include "bridge/PVBridge.h"
#include "fuzz/ProcessorFuzzSupport.h"
#include "send/SorvantisSendProcessor.h"

#include <cmath>

using namespace FuzzSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int blocksAfterRestore = 4;
constexpr int delaySamples = 2 * blockSize;

float toneSample (int index) { return 0.5f * std::sin (0.05f * (float) index); }
} // namespace

// The send processor reads these states, so each run needs the framework and a bridge section of
// its own before any processor exists.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFramework();
    useProcessOwnBridgeSection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    SorvantisSendProcessor processor;
    // The whole fuzz input is the saved state, any bytes a host might hand back.
    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    // The freshly written state must parse as the framework's binary XML and carry the send's own
    // state tag.
    const auto reread = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    check (reread != nullptr && reread->hasTagName (SorvantisSendProcessor::stateType),
           "the written state cannot be read back");

    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocksAfterRestore; ++block)
    {
        const int first = block * blockSize;
        // The play head moves by exactly one block each time, so the bridge sees a gapless
        // timeline from 0.
        playHead.timeInSamples = first;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, toneSample (first + i));

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                check (buffer.getSample (ch, i) == (first + i < delaySamples ? 0.0f : toneSample (first + i - delaySamples)),
                       "the output is not the input delayed by the latency");
    }

    // A negative slot means the send holds no bridge slot, so nothing published is checked.
    if (const int slot = processor.getBridgeSlot(); slot >= 0)
    {
        const auto& published = getBridgeMapping().slots()[slot];
        const auto group = published.groupIndex.load();
        check (group >= 0 && group <= bridgeMasterGroup, "a restored state publishes under no group");
        // After four blocks of 64 samples from 0, the slot's end position must be 256.
        check (published.endPosition.load() == blocksAfterRestore * blockSize, "the blocks were not published");
    }

    processor.setPlayHead (nullptr);
    return 0;
}
