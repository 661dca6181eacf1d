#include "tests/AllocationCounter.h"
#include "tests/KickBassMaterial.h"
#include "tests/SummingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace SummingTest;
using namespace EngineTest;

namespace
{
/** Two priorities in opposite phase: every processed block carries a
    correction, so a silent block is one the frame cleared. */
void addConflict (SummingRig& rig, size_t length)
{
    const auto tone = sine (rate, 60.0, 0.25f, length);
    rig.addSend (priorityGroup (1), Stereo::mono (tone));
    rig.addSend (priorityGroup (2), Stereo::mono (scaled (tone, -1.0f)));
}

TEST (SummingFrame, BypassPassesTheInputUntouchedAndKeepsTheSuggestions)
{
    SummingRig rig;
    const size_t length = 8192;
    addConflict (rig, length);
    rig.addSend (bridgeMasterGroup, Stereo::mono (sine (rate, 60.0, 0.25f, length)));
    rig.run (length / 2);
    const float suggestion = rig.processor.trimSuggestions[0].load();
    const int filled = rig.processor.filledBandSamples.load();
    ASSERT_NE (suggestion, -1000.0f);

    rig.set (ParamIDs::bypass, 1.0f);
    const auto block = rig.playBlock (blockSize, 5.0f);

    EXPECT_EQ (block.getSample (0, 0), 5.0f); // neither cleared nor limited
    EXPECT_EQ (block.getSample (1, blockSize - 1), 5.0f);
    EXPECT_EQ (rig.processor.trimSuggestions[0].load(), suggestion);
    EXPECT_EQ (rig.processor.filledBandSamples.load(), filled);
}

TEST (SummingFrame, AnUnpreparedProcessorLeavesBlocksUntouched)
{
    SorvantisProcessor processor (SorvantisProcessor::Variant::summing);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 3), 0.5f);
}

//==============================================================================
struct LengthSequence
{
    const char* name;
    std::vector<int> lengths;
    size_t bufferSizeAfter;
};

void PrintTo (const LengthSequence& c, std::ostream* os) { *os << c.name; }

class SummingBlockLengths : public ::testing::TestWithParam<LengthSequence>
{
};

TEST_P (SummingBlockLengths, NeverSilenceABlock)
{
    const auto& c = GetParam();
    SummingRig rig;
    addConflict (rig, 96000);
    rig.run (16384);

    for (size_t b = 0; b < c.lengths.size(); ++b)
    {
        const auto block = rig.playBlock (c.lengths[b]);

        if (c.lengths[b] > 0)
        {
            EXPECT_FALSE (isSilent (block)) << "block " << b << " of " << c.lengths[b];
        }
    }

    EXPECT_EQ (rig.processor.bridgeLeft[0].size(), c.bufferSizeAfter);
    EXPECT_EQ (rig.processor.priorityMono.getNumSamples(), (int) c.bufferSizeAfter);
}

INSTANTIATE_TEST_SUITE_P (
    SummingFrame, SummingBlockLengths,
    ::testing::Values (LengthSequence { "Shorter", { 256, 256, 256 }, 512 },
                       // Longer than the host announced: the buffers grow.
                       LengthSequence { "Longer", { 1024, 1024, 1024 }, 1024 },
                       LengthSequence { "Alternating", { 480, 512, 480, 512 }, 512 },
                       LengthSequence { "EmptyBlocksBetween", { 0, 512, 0, 0, 512 }, 512 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Hosts split their cycles at loop ends, locate points and automation events;
// some give nearly every block another length.
const std::vector<int> changingBlockLengths { 512, 480, 512, 100, 412, 512, 333, 17 };

/** Priority tracks from the kick and bass material: the kick on priority 1,
    the bass on priority 2 and, quieter and inverted, on priority 3. */
void addKickBassSends (SummingRig& rig, const juce::AudioBuffer<float>& material)
{
    rig.addSend (priorityGroup (1), channelPair (material, 0));
    rig.addSend (priorityGroup (2), channelPair (material, 2));
    rig.addSend (priorityGroup (3), channelPair (material, 2, -0.4f));
}

TEST (SummingFrame, ChangingBlockLengthsLeaveTheNullTestUnbroken)
{
    // At Dry/Wet 0 with Null Test on, the output is minus the trimmed tracks,
    // readLag late: a cleared block or a skipped read would show at once.
    const size_t length = 48000;
    const auto material = makeKickBassMaterial (rate, (int) length);
    const auto render = [&] (const std::vector<int>& lengths)
    {
        SummingRig rig;
        rig.set (ParamIDs::dryWet, 0.0f);
        rig.set (ParamIDs::nullTest, 1.0f);
        rig.set (SumParamIDs::trim (2), -6.0f);
        addKickBassSends (rig, material);
        return rig.run (length, lengths);
    };

    const auto expected = render ({});
    const auto output = render (changingBlockLengths);

    // A read that would start before the timeline's start reads nothing: the
    // first blocks differ with their lengths until every read finds the tracks.
    const size_t settled = 2 * (size_t) readLag;
    const float trim2 = juce::Decibels::decibelsToGain (-6.0f);

    for (size_t t = settled; t < length; ++t)
    {
        ASSERT_EQ (output.left[t], expected.left[t]) << t;
        ASSERT_EQ (output.right[t], expected.right[t]) << t;

        const auto i = t - (size_t) readLag;
        const float kick = (material.getSample (0, (int) i) + material.getSample (1, (int) i)) * 0.5f;
        const float bass = (material.getSample (2, (int) i) + material.getSample (3, (int) i)) * 0.5f;
        ASSERT_NEAR (output.left[t], -(kick + trim2 * bass - 0.4f * bass), 1.0e-5f) << t;
    }
}

TEST (SummingFrame, ChangingBlockLengthsNeverSilenceABlockThatHasSound)
{
    const size_t length = 96000;
    const auto material = makeKickBassMaterial (rate, (int) length);
    const auto render = [&] (const std::vector<int>& lengths)
    {
        SummingRig rig;
        addKickBassSends (rig, material);
        return rig.run (length, lengths);
    };

    const auto expected = render ({});
    const auto output = render (changingBlockLengths);

    // Blocks whose read would start before the timeline's start read nothing.
    const size_t settled = 2 * (size_t) readLag;
    size_t start = 0;

    for (size_t b = 0; start < length; ++b)
    {
        const auto end = std::min (length, start + (size_t) changingBlockLengths[b % changingBlockLengths.size()]);

        if (start >= settled && rms (expected.left, start, end) > 0.0)
        {
            ASSERT_GT (rms (output.left, start, end), 0.0) << "block " << b << " at " << start;
        }

        start = end;
    }

    // The same correction, whatever the lengths: the per-block decisions
    // (priority leaders, tighten gates) fall at other samples, so the two are
    // alike rather than equal (about 15 % apart here; reading the wrong
    // stretch of the tracks would put them 100 % apart and more).
    EXPECT_LT (rms (minus (output.left, expected.left), settled, length), 0.25 * rms (expected.left, settled, length));
}

//==============================================================================
// How many blocks of no samples follow each silent block. Hosts send them to
// flush parameter changes; they carry no audio, so they are no silent blocks
// and take nothing from the filters' tails.
class SummingSilenceTail : public ::testing::TestWithParam<int>
{
};

TEST_P (SummingSilenceTail, AfterSoundEightSilentBlocksPlayOutAndTheNinthIsCleared)
{
    const int emptyBlocksAfterEach = GetParam();
    SummingRig rig;
    const size_t sound = 24576;
    addConflict (rig, sound);

    // The tracks end at `sound`; the output hears them readLag later.
    rig.run (sound + readLag);
    ASSERT_TRUE (rig.processor.processingActive);

    for (int block = 1; block <= 8; ++block)
    {
        const auto out = rig.playBlock (blockSize);
        EXPECT_FALSE (isSilent (out)) << "silent block " << block << " still carries the filters' tails";

        for (int e = 0; e < emptyBlocksAfterEach; ++e)
            rig.playBlock (0);
    }

    EXPECT_TRUE (isSilent (rig.playBlock (blockSize)));
    EXPECT_FALSE (rig.processor.processingActive);

    // Through long silence the counter stays bounded and the gate closed.
    for (int block = 0; block < 10000; ++block)
        rig.playBlock (blockSize);

    EXPECT_LE (rig.processor.silentBlockCount, 9);
    EXPECT_FALSE (rig.processor.processingActive);
}

INSTANTIATE_TEST_SUITE_P (
    SummingFrame, SummingSilenceTail, ::testing::Values (0, 2),
    [] (const auto& testInfo) { return testInfo.param == 0 ? std::string ("NoEmptyBlocks") : "TwoEmptyAfterEach"; });

TEST (SummingFrame, AStoppedTransportReadsNothingAndFallsSilentAfterTheGate)
{
    SummingRig rig;
    const size_t length = 96000;
    addConflict (rig, length);
    rig.addSend (bridgeMasterGroup, Stereo::mono (sine (rate, 60.0, 0.25f, length)));
    rig.run (24576);
    ASSERT_NE (rig.processor.trimSuggestions[0].load(), -1000.0f);

    // Stopped, the host keeps giving the same position, and the sends keep
    // publishing there.
    rig.playHead.playing = false;

    for (int block = 1; block <= 8; ++block)
        rig.playBlock (blockSize);

    EXPECT_TRUE (isSilent (rig.playBlock (blockSize)));

    for (const auto& suggestion : rig.processor.trimSuggestions)
        EXPECT_EQ (suggestion.load(), -1000.0f);
}

TEST (SummingFrame, NothingIsReadBeforeTheTimelineReachesTheReadOffset)
{
    SummingRig rig;
    addConflict (rig, 96000);
    rig.playHead.timeInSamples = 100;

    for (int block = 0; block < 2; ++block)
    {
        EXPECT_TRUE (isSilent (rig.playBlock (blockSize))) << block;
        EXPECT_FALSE (rig.processor.processingActive);
    }

    // From here on the window starts at 100 + 1024 - 1024.
    EXPECT_FALSE (isSilent (rig.playBlock (blockSize)));
}

TEST (SummingFrame, NonFiniteBridgeSamplesEnterAsSilenceAndTheEngineGoesOn)
{
    SummingRig rig;
    const size_t length = 48000;
    const auto tone = sine (rate, 60.0, 0.25f, length);
    Stereo track1 = Stereo::mono (tone);
    Stereo track2 = Stereo::mono (scaled (tone, -1.0f));
    Stereo master = Stereo::mono (tone);
    track1.left[3000] = std::numeric_limits<float>::quiet_NaN();
    track2.right[3001] = std::numeric_limits<float>::infinity();
    master.left[3002] = -std::numeric_limits<float>::infinity();
    rig.addSend (priorityGroup (1), track1);
    rig.addSend (priorityGroup (2), track2);
    rig.addSend (bridgeMasterGroup, master);

    const auto output = rig.run (length);

    for (size_t i = 0; i < length; ++i)
        ASSERT_TRUE (std::isfinite (output.left[i])) << i;

    // Half a second later the band is restored as before.
    const size_t from = length / 2;
    EXPECT_GT (rms (output.left, from, length), 0.9 * rms (tone, from, length));

    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE (std::isfinite (rig.processor.priorityBandLevels[k][40]) && rig.processor.priorityBandLevels[k][40] > 0.05f) << k;

    EXPECT_NEAR (rig.processor.trimSuggestions[0].load(), 0.0f, 0.1f);
}

TEST (SummingFrame, TheOutputIsLimitedToPlusMinusFourOnBothChannels)
{
    // With the Null Test the output carries the track, inverted, and a single
    // priority gets no correction: the track's peaks of 6 meet the limit.
    SummingRig rig;
    rig.set (ParamIDs::nullTest, 1.0f);
    const size_t length = 8192;
    rig.addSend (priorityGroup (1), Stereo::mono (sine (rate, 1000.0, 6.0f, length)));

    const auto output = rig.run (length);

    for (const auto* channel : { &output.left, &output.right })
    {
        float peak = 0.0f;
        for (float x : *channel)
            peak = std::max (peak, std::abs (x));
        EXPECT_EQ (peak, 4.0f) << (channel == &output.left ? "left" : "right");
    }
}

//==============================================================================
class SummingBridgeSpike : public ::testing::TestWithParam<float>
{
};

TEST_P (SummingBridgeSpike, IsOverWithinASecondAndTheSuggestionsRecover)
{
    // One wild sample from a send's faulty upstream, finite but far above
    // any audio, in a track otherwise like the one heard without it.
    const size_t length = 4 * 48000;
    const size_t spikeAt = 48000;
    const auto tone = sine (rate, 60.0, 0.25f, length);

    struct Render
    {
        Signal output;
        std::array<float, 2> suggestions;
    };

    // Each render in a rig of its own: a summing processor hears every send
    // of the section.
    const auto render = [&] (float spike)
    {
        Stereo track = Stereo::mono (tone);
        track.left[spikeAt] = spike;

        SummingRig rig;
        rig.addSend (priorityGroup (1), track);
        rig.addSend (priorityGroup (2), Stereo::mono (scaled (tone, -1.0f)));
        rig.addSend (bridgeMasterGroup, Stereo::mono (tone));

        Render r { Signal (length, 0.0f), {} };

        for (size_t t = 0; t < length; t += (size_t) blockSize)
        {
            const auto block = rig.playBlock (blockSize);

            for (int i = 0; i < blockSize; ++i)
                r.output[t + (size_t) i] = block.getSample (0, i);

            for (int k = 0; k < 2; ++k)
            {
                r.suggestions[(size_t) k] = rig.processor.trimSuggestions[k].load();
                EXPECT_TRUE (std::isfinite (r.suggestions[(size_t) k])) << "priority " << k + 1 << " at " << t;
            }
        }

        return r;
    };

    const auto clean = render (tone[spikeAt]);
    const auto spiked = render (GetParam());

    // The output hears the spike readLag after it was published.
    const size_t aSecondLater = spikeAt + (size_t) readLag + 48000;
    const auto peak = [&] (const Signal& s)
    {
        float p = 0.0f;
        for (size_t i = aSecondLater; i < length; ++i)
            p = std::max (p, std::abs (s[i]));
        return p;
    };

    ASSERT_GT (peak (clean.output), 0.1f);
    EXPECT_LE (peak (spiked.output), 1.05f * peak (clean.output));

    for (size_t k = 0; k < 2; ++k)
        EXPECT_NEAR (spiked.suggestions[k], clean.suggestions[k], 0.05f) << "priority " << k + 1;
}

// Either sign: a faulty upstream goes as wild below zero as above it.
INSTANTIATE_TEST_SUITE_P (SummingFrame, SummingBridgeSpike, ::testing::Values (1.0e10f, 3.0e38f, -1.0e10f, -3.0e38f));

//==============================================================================
struct StaleRingCase
{
    const char* name;
    bool newSends; // false: the same sends jump back; true: new sends take the old slots
};

void PrintTo (const StaleRingCase& c, std::ostream* os) { *os << c.name; }

class SummingStaleRing : public ::testing::TestWithParam<StaleRingCase>
{
};

TEST_P (SummingStaleRing, AnEarlierPassGivesNoOutputAfterAStart)
{
    const auto& c = GetParam();
    SummingRig rig;
    const size_t length = 57344;
    const auto tone = Stereo::mono (sine (rate, 60.0, 0.25f, length));
    const auto inverted = Stereo::mono (scaled (tone.left, -1.0f));
    rig.addSend (priorityGroup (1), tone);
    rig.addSend (priorityGroup (2), inverted);
    rig.run (length);

    // The transport stops until the gate has closed, while the sends keep
    // publishing at the standing position.
    rig.playHead.playing = false;
    for (int block = 0; block < 12; ++block)
        rig.playBlock (blockSize);
    ASSERT_FALSE (rig.processor.processingActive);

    if (c.newSends)
    {
        rig.removeSends();
        rig.addSend (priorityGroup (1), tone, true);
        rig.addSend (priorityGroup (2), inverted, true);
    }

    // It starts again earlier in the timeline. The first two blocks read the
    // timeline before the start, which no send has published in this pass.
    rig.playHead.timeInSamples = 20480;
    rig.playHead.playing = true;

    for (int block = 0; block < 2; ++block)
        EXPECT_TRUE (isSilent (rig.playBlock (blockSize))) << "block " << block << " after the start";

    EXPECT_FALSE (isSilent (rig.playBlock (blockSize))) << "the tracks from the start on";
}

INSTANTIATE_TEST_SUITE_P (SummingFrame, SummingStaleRing,
                          ::testing::Values (StaleRingCase { "TheTimelineJumpsBack", false },
                                             StaleRingCase { "NewSendsOnOldSlots", true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (SummingFrame, ProcessingAllocatesNothingUpToThePreparedBlockLength)
{
    SummingRig rig;
    rig.set (ParamIDs::more, 0.4f);
    rig.set (ParamIDs::tighten, 0.6f);
    rig.set (ParamIDs::saturation, 0.5f);
    rig.set (ParamIDs::nullTest, 1.0f);
    rig.set (ParamIDs::dryWet, 0.7f);

    // The sends publish straight from these, so that nothing but the summing
    // processor's own work happens while allocations are counted.
    const size_t length = 96000;
    const auto kick = sine (rate, 55.0, 0.5f, length);
    const auto bass = scaled (sine (rate, 55.0, 0.3f, length), -1.0f);
    const int slots[] = { claimBridgeSlot(), claimBridgeSlot(), claimBridgeSlot() };
    const int groups[] = { priorityGroup (1), priorityGroup (2), bridgeMasterGroup };
    const Signal* tracks[] = { &kick, &bass, &kick };

    juce::AudioBuffer<float> buffer;
    buffer.setSize (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    const auto play = [&] (int n)
    {
        for (int s = 0; s < 3; ++s)
        {
            const float* source = tracks[s]->data() + position;
            writeBridgeBlock (slots[s], groups[s], source, source, n, rate, (juce::int64) position);
        }

        buffer.setSize (2, n, false, false, true);
        rig.playHead.timeInSamples = (juce::int64) position;
        rig.processor.processBlock (buffer, midi);
        position += (size_t) n;
    };

    for (const int slot : slots)
        ASSERT_GE (slot, 0);

    AllocationCounter counter;

    for (int block = 0; block < 40; ++block)
        play (blockSize);

    // Blocks of every length up to the prepared one, as hosts split their
    // cycles: all of them processed in the buffers prepared for the longest.
    for (const int n : changingBlockLengths)
        play (n);
    play (1);
    play (blockSize);

    // The transport stops until the gate closes, then plays on.
    rig.playHead.playing = false;
    for (int block = 0; block < 12; ++block)
        play (blockSize);
    rig.playHead.playing = true;
    for (int block = 0; block < 10; ++block)
        play (blockSize);

    EXPECT_EQ (counter.stop(), 0);
    EXPECT_TRUE (rig.processor.processingActive);

    for (const int slot : slots)
        releaseBridgeSlot (slot);
}
} // namespace
