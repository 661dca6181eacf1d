#pragma once

#include "tests/TestPlayHead.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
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

        if (playHead.timeInSamples <= std::numeric_limits<juce::int64>::max() - n)
            playHead.timeInSamples += n;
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

    /** Loads the given saved states over and over on this thread, and with
        them the first one cut short and bytes that are no state at all, while
        another thread (the host's audio thread) plays. */
    template <typename Play>
    void loadStatesWhilePlaying (std::vector<juce::MemoryBlock> states, Play&& play)
    {
        states.emplace_back (states.front().getData(), states.front().getSize() / 2);
        states.emplace_back ("not a state at all", 18);

        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            play();
            done.store (true);
        });

        for (size_t k = 0; ! done.load(); ++k)
        {
            const auto& state = states[k % states.size()];
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }

        audio.join();
    }

    Processor& processor;
    TestPlayHead playHead;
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
