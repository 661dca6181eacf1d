#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A host's transport as a test or a benchmark drives it: the sample position
    that its caller sets (and moves on block by block) and whether it plays;
    nothing else (no tempo, no bars). A test can also make it answer as a
    careless host does: with no position at all, or with one that has no time
    in samples. Answering allocates nothing, so it may be asked on the audio
    thread. Only juce_audio_processors is needed, so the host test program,
    which builds its own JUCE, can use it too. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);

        if (givesTimeInSamples)
            info.setTimeInSamples (timeInSamples);

        return info;
    }

    juce::int64 timeInSamples = 0;
    bool playing = true;
    bool givesPosition = true;
    bool givesTimeInSamples = true;
};
