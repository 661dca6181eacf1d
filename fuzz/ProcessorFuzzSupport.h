#pragma once

#include "fuzz/FuzzSupport.h"
#include "tests/TestPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

/** What the fuzz targets that drive whole processors share. */
namespace FuzzSupport
{
/** Parameter trees and processors expect the framework's message manager,
    as in a host; one for the whole run. It is never shut down: at exit the
    framework's own statics would already be gone. */
inline void initialiseFramework()
{
    [[maybe_unused]] static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
}

/** Sets a play head to answer as the input decides: no position at all, no
    time in samples, a stopped transport, or any timeline position, including
    negative ones and ones a few blocks short of the largest 64-bit value. */
inline void chooseWildPosition (FuzzedDataProvider& data, TestPlayHead& playHead)
{
    playHead.givesPosition = data.ConsumeIntegralInRange (0, 7) != 0;
    playHead.givesTimeInSamples = data.ConsumeIntegralInRange (0, 7) != 0;
    playHead.playing = data.ConsumeIntegralInRange (0, 7) != 0;

    switch (data.ConsumeIntegralInRange (0, 3))
    {
        case 0: playHead.timeInSamples = data.ConsumeIntegralInRange<std::int64_t> (0, 1 << 20); break;
        case 1: playHead.timeInSamples = -data.ConsumeIntegralInRange<std::int64_t> (1, 1 << 20); break;
        case 2:
            playHead.timeInSamples = std::numeric_limits<std::int64_t>::max()
                                     - data.ConsumeIntegralInRange<std::int64_t> (0, 1 << 17);
            break;
        default: playHead.timeInSamples = data.ConsumeIntegral<std::int64_t>(); break;
    }
}

/** A block that the processor passed through must be exactly what went in, NaN
    for NaN; any other block must be finite and within the output limit on the
    output channels. */
inline void checkBlock (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        bool passedThrough, int outputChannels)
{
    const int n = output.getNumSamples();

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        if (passedThrough)
            check (std::memcmp (input.getReadPointer (ch), output.getReadPointer (ch), sizeof (float) * (size_t) n) == 0,
                   "a passed-through block differs from its input");
        else if (ch < outputChannels)
            check (isFiniteAndLimited (output.getReadPointer (ch), n), "an output sample is not finite or beyond +-4");
    }
}

/** The raw value of the given parameter, or 0 when there is none. */
inline float rawValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    const auto* raw = tree.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}
} // namespace FuzzSupport
