#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

/** A host that makes the mistakes real hosts make: preparations with
    nonsense figures, blocks it never announced, missing channels, play heads
    that lie, parameter values outside every range. The tests drive a
    processor through such a mistake, look at what came back, then make the
    next sane call and see whether the processor is itself again. */
namespace MisbehavingHost
{
constexpr double saneRate = 48000.0;
constexpr int saneBlock = 512;
constexpr float toneHz = 55.0f;
constexpr float toneLevel = 0.3f;
constexpr float outputLimit = 4.0f;

/** What the blocks of a mistake must look like. */
enum class Outcome
{
    silenceOrInput,  // every channel all zero, or exactly what the host passed
    finiteAndLimited // every output sample finite and within +-4
};

/** A play head whose answers the test sets. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);

        if (givesTime)
            info.setTimeInSamples (time);

        return info;
    }

    bool givesPosition = true;
    bool givesTime = true;
    bool playing = true;
    juce::int64 time = 0;
};

/** One block as the host passed it and as it came back. */
struct Block
{
    juce::AudioBuffer<float> input, output;
};

/** The same low tone on every channel, continuing from block to block. */
inline float toneSample (juce::int64 index)
{
    return toneLevel * std::sin (juce::MathConstants<float>::twoPi * toneHz * (float) (index % 48000) / (float) saneRate);
}

/** Drives one processor as a host does and keeps every block it got back. */
template <typename Processor>
class Session
{
public:
    explicit Session (Processor& p) : processor (p) { processor.setPlayHead (&playHead); }
    ~Session() { processor.setPlayHead (nullptr); }

    void prepare (double rate, int maximumBlock)
    {
        processor.setRateAndBufferSizeDetails (rate, maximumBlock);
        processor.prepareToPlay (rate, maximumBlock);
    }

    /** Passes one block of the tone with the given shape; the play head
        moves on by the block. */
    void process (int channels, int n)
    {
        Block block { juce::AudioBuffer<float> (channels, n), {} };

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                block.input.setSample (ch, i, toneSample (samplesPlayed + i));

        block.output.makeCopyOf (block.input, true);
        juce::MidiBuffer midi;
        processor.processBlock (block.output, midi);
        blocks.push_back (std::move (block));
        samplesPlayed += n;

        if (playHead.time <= std::numeric_limits<juce::int64>::max() - n)
            playHead.time += n;
    }

    /** Sets every parameter through the interface hosts use, with a
        normalised value that may lie outside 0..1 or be no number at all. */
    void setEveryParameter (float normalisedValue)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (normalisedValue);
    }

    void setEveryParameterToItsDefault()
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    Processor& processor;
    ScriptedPlayHead playHead;
    std::vector<Block> blocks;
    juce::int64 samplesPlayed = 0;
};

inline bool isSilent (const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        if (samples[i] != 0.0f)
            return false;

    return true;
}

/** Whether every recorded block has the outcome on its output channels. */
inline ::testing::AssertionResult haveOutcome (const std::vector<Block>& blocks, Outcome outcome, int outputChannels)
{
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto& block = blocks[b];
        const int n = block.output.getNumSamples();

        for (int ch = 0; ch < juce::jmin (outputChannels, block.output.getNumChannels()); ++ch)
        {
            const float* out = block.output.getReadPointer (ch);
            const float* in = block.input.getReadPointer (ch);

            if (outcome == Outcome::silenceOrInput)
            {
                if (! isSilent (out, n) && std::memcmp (out, in, sizeof (float) * (size_t) n) != 0)
                    return ::testing::AssertionFailure() << "block " << b << ", channel " << ch
                                                         << " is neither silence nor the input";
                continue;
            }

            for (int i = 0; i < n; ++i)
                if (! std::isfinite (out[i]) || std::abs (out[i]) > outputLimit)
                    return ::testing::AssertionFailure() << "block " << b << ", channel " << ch << ", sample " << i
                                                         << " is " << out[i];
        }
    }

    return ::testing::AssertionSuccess();
}
} // namespace MisbehavingHost
