#pragma once

#include "fuzz/FuzzSupport.h"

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

/** A play head that answers what a WildPosition says. */
class FuzzPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! position.givesPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (position.playing);

        if (position.givesTime)
            info.setTimeInSamples (position.time);

        return info;
    }

    WildPosition position;
};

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
