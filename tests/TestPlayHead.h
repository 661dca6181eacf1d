#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A host's transport as a test or a benchmark drives it: the sample position
    that its caller sets (and moves on block by block) and whether it plays;
    nothing else (no tempo, no bars). Answering allocates nothing, so it may be
    asked on the audio thread. Only juce_audio_processors is needed, so the
    host test program, which builds its own JUCE, can use it too. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (timeInSamples);
        info.setIsPlaying (playing);
        return info;
    }

    juce::int64 timeInSamples = 0;
    bool playing = true;
};
