#include "tests/EngineTestSupport.h"
#include "tests/KickBassMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace EngineTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int lookahead = 240;

// Hosts split their cycles at loop ends, locate points and automation events;
// some give nearly every block another length.
const std::vector<int> changingBlockLengths { 512, 480, 512, 100, 412, 512, 333, 17 };

/** A block buffer with the four host channels (main L/R, sidechain L/R). */
juce::AudioBuffer<float> blockOf (int channels, int n, float mainValue, float sidechainValue = 0.0f)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, ch < 2 ? mainValue : sidechainValue);
    return buffer;
}

/** Plays consecutive stretches of a source on both main channels, with a
    steady level on the sidechain, in blocks of any length. */
struct BlockPlayer
{
    PreparedEngine& engine;
    const Signal& source;
    size_t position = 0;

    juce::AudioBuffer<float> play (int n)
    {
        juce::AudioBuffer<float> buffer (4, n);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, ch < 2 ? source[position + (size_t) i] : 0.1f);
        position += (size_t) n;
        engine.processBlock (buffer);
        return buffer;
    }
};

bool isAllZero (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                return false;
    return true;
}
} // namespace

TEST (EngineFrame, BypassReturnsTheBlockUntouchedAndFreezesTheMeters)
{
    PreparedEngine engine;
    const size_t length = engine.seconds (0.2);
    const auto tone = Stereo::mono (sine (rate, 60.0, 0.25f, length));
    engine.run (tone, Stereo::mono (scaled (tone.left, -1.0f)));
    const int filled = engine.processor.filledBandSamples.load();
    const float level = engine.processor.inputBandLevels[40];

    engine.set (ParamIDs::bypass, 1.0f);
    auto buffer = blockOf (4, 512, 5.0f, 0.3f);
    buffer.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
    engine.processBlock (buffer);

    EXPECT_TRUE (std::isnan (buffer.getSample (0, 7)));
    EXPECT_EQ (buffer.getSample (0, 8), 5.0f); // neither delayed nor limited
    EXPECT_EQ (buffer.getSample (1, 0), 5.0f);
    EXPECT_EQ (buffer.getSample (3, 511), 0.3f);
    EXPECT_EQ (engine.processor.filledBandSamples.load(), filled);
    EXPECT_EQ (engine.processor.inputBandLevels[40], level);
}

TEST (EngineFrame, AnUnpreparedEngineLeavesBlocksUntouched)
{
    SorvantisProcessor processor;
    auto buffer = blockOf (2, 64, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 63), 0.5f);
}

TEST (EngineFrame, ChangingBlockLengthsLeaveTheDelayedInputUnbroken)
{
    // At Dry/Wet 0 the output is the input exactly as late as the latency:
    // a cleared block or a restarted lookahead would show at once.
    const auto material = makeKickBassMaterial (rate, 48000);
    const auto track = channelPair (material, 0);
    const auto sidechain = channelPair (material, 2);

    PreparedEngine fixed;
    fixed.set (ParamIDs::dryWet, 0.0f);
    ASSERT_EQ (fixed.processor.getLatencySamples(), lookahead);
    const auto expected = fixed.run (track, sidechain);

    // A block longer than the host announced (a host breaking its word) is
    // processed like any other.
    for (const auto& lengths : { changingBlockLengths, std::vector<int> { 512, 2048, 100, 512 } })
    {
        PreparedEngine changing;
        changing.set (ParamIDs::dryWet, 0.0f);
        const auto output = changing.run (track, sidechain, lengths);

        for (size_t i = 0; i < track.size(); ++i)
        {
            ASSERT_EQ (output.left[i], expected.left[i]) << i;
            ASSERT_EQ (output.right[i], expected.right[i]) << i;
            ASSERT_EQ (output.left[i], i >= (size_t) lookahead ? track.left[i - (size_t) lookahead] : 0.0f) << i;
        }
    }
}

TEST (EngineFrame, ChangingBlockLengthsNeverSilenceABlockThatHasSound)
{
    const auto material = makeKickBassMaterial (rate, 96000);
    const auto track = channelPair (material, 0);
    const auto sidechain = channelPair (material, 2);

    PreparedEngine fixed, changing;
    const auto expected = fixed.run (track, sidechain);
    const auto output = changing.run (track, sidechain, changingBlockLengths);

    size_t start = 0;

    for (size_t b = 0; start < track.size(); ++b)
    {
        const auto end = std::min (track.size(), start + (size_t) changingBlockLengths[b % changingBlockLengths.size()]);

        if (rms (expected.left, start, end) > 0.0)
        {
            ASSERT_GT (rms (output.left, start, end), 0.0) << "block " << b << " at " << start;
        }

        start = end;
    }

    // The same correction, whatever the lengths: the per-block decisions
    // fall at other samples, so the two are close rather than equal.
    EXPECT_LT (rms (minus (output.left, expected.left), 0, track.size()), 0.05 * rms (expected.left, 0, track.size()));
}

TEST (EngineFrame, AnEmptyBlockBetweenBlocksLeavesTheAudioUninterrupted)
{
    // Some hosts send blocks of no samples (with their channels) to flush
    // parameter changes; these must not restart the lookahead or mute a block.
    PreparedEngine engine;
    const auto source = sine (rate, 1000.0, 0.5f, 2048);
    BlockPlayer player { engine, source };

    player.play (512);
    player.play (0);
    const size_t blockStart = player.position;
    const auto next = player.play (512);

    for (int i = 64; i < 512; ++i)
        ASSERT_NEAR (next.getSample (0, i), source[blockStart + (size_t) i - lookahead], 1.0e-4f) << i;
}

TEST (EngineFrame, SilenceFromTheStartIsClearedEvenBelowTheGateLevel)
{
    PreparedEngine engine;

    for (int block = 0; block < 3; ++block)
    {
        auto buffer = blockOf (4, 512, 1.0e-6f, 1.0e-6f);
        engine.processBlock (buffer);
        EXPECT_TRUE (isAllZero (buffer)) << "block " << block;
    }

    EXPECT_FALSE (engine.processor.processingActive);
}

struct SilenceTailCase
{
    double sampleRate;
    int blockSize;
    int quietBlocksPlayedOut; // at least 8, and at least the lookahead's length
    // Blocks of no samples after each quiet block, as hosts send to flush
    // parameter changes: they carry no audio, so they neither count as silent
    // blocks nor play out any of the tail.
    int emptyBlocksAfterEach = 0;
};

void PrintTo (const SilenceTailCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks of " << c.blockSize;

    if (c.emptyBlocksAfterEach > 0)
        *os << ", " << c.emptyBlocksAfterEach << " empty after each";
}

class SilenceTail : public ::testing::TestWithParam<SilenceTailCase>
{
};

TEST_P (SilenceTail, EverySampleOfTheSoundPlaysOutBeforeTheOutputIsCleared)
{
    const auto& c = GetParam();
    PreparedEngine engine (c.sampleRate, c.blockSize, true);
    const int delay = engine.processor.lookaheadSamples;

    // Long enough for the lookahead to fill with the sound.
    for (int played = 0; played < 2 * delay + 4 * c.blockSize; played += c.blockSize)
    {
        auto buffer = blockOf (4, c.blockSize, 0.5f);
        engine.processBlock (buffer);
    }

    // Quiet blocks, below the gate: the delayed sound plays out, then nothing.
    std::vector<float> tail;
    int firstClearedBlock = 0;

    for (int block = 1; block <= 40 && firstClearedBlock == 0; ++block)
    {
        auto buffer = blockOf (4, c.blockSize, 1.0e-6f);
        engine.processBlock (buffer);

        if (isAllZero (buffer))
            firstClearedBlock = block;
        else
            tail.insert (tail.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c.blockSize);

        for (int e = 0; e < c.emptyBlocksAfterEach; ++e)
        {
            juce::AudioBuffer<float> empty (4, 0);
            engine.processBlock (empty);
        }
    }

    EXPECT_EQ (firstClearedBlock, c.quietBlocksPlayedOut + 1);
    EXPECT_FALSE (engine.processor.processingActive);

    ASSERT_GE ((int) tail.size(), delay);
    for (int i = 0; i < delay; ++i)
        ASSERT_GT (tail[(size_t) i], 0.4f) << "sample " << i << " of the delayed sound is lost";
}

INSTANTIATE_TEST_SUITE_P (EngineFrame, SilenceTail,
                          ::testing::Values (SilenceTailCase { 48000.0, 16, 15 },  // 240 samples
                                             SilenceTailCase { 48000.0, 29, 9 },   // 261 of them
                                             SilenceTailCase { 48000.0, 30, 8 },   // exactly 240
                                             SilenceTailCase { 48000.0, 512, 8 },
                                             SilenceTailCase { 44100.0, 16, 14 },  // 224 of 220
                                             SilenceTailCase { 96000.0, 32, 15 },  // 480
                                             SilenceTailCase { 192000.0, 64, 15 },  // 960
                                             // Counted as silent blocks, the empty
                                             // ones would end these tails after 4
                                             // and 3 quiet blocks.
                                             SilenceTailCase { 48000.0, 512, 8, 1 },
                                             SilenceTailCase { 44100.0, 256, 8, 2 }));

TEST (EngineFrame, SoundAfterSleepStartsWithAnEmptyLookahead)
{
    PreparedEngine engine (rate, 16, true);
    auto& p = engine.processor;

    for (int block = 0; block < 40; ++block)
    {
        auto buffer = blockOf (4, 16, 0.5f);
        engine.processBlock (buffer);
    }

    for (int block = 0; block < 30 && p.processingActive; ++block)
    {
        auto buffer = blockOf (4, 16, 1.0e-6f);
        engine.processBlock (buffer);
    }

    ASSERT_FALSE (p.processingActive);

    // Sound again: the delay restarts empty, so nothing of the old sound is
    // left to come out.
    for (int block = 0; block < lookahead / 16; ++block)
    {
        auto buffer = blockOf (4, 16, -0.3f);
        engine.processBlock (buffer);
        for (int i = 0; i < 16; ++i)
            ASSERT_LT (std::abs (buffer.getSample (0, i)), 1.0e-3f) << "block " << block;
    }

    EXPECT_TRUE (p.processingActive);
}

struct GateLevelCase
{
    const char* name;
    float mainLevel, sidechainLevel; // per channel; the gate sums the four channels' RMS
    bool sounds;
};

void PrintTo (const GateLevelCase& c, std::ostream* os) { *os << c.name; }

class SilenceGateLevel : public ::testing::TestWithParam<GateLevelCase>
{
};

TEST_P (SilenceGateLevel, IsTheFourChannelRmsSumOf1e5)
{
    const auto& c = GetParam();
    PreparedEngine engine;

    // Long after the gate would have closed on silence.
    juce::AudioBuffer<float> last;
    for (int block = 0; block < 20; ++block)
    {
        last = blockOf (4, 512, c.mainLevel, c.sidechainLevel);
        engine.processBlock (last);
    }

    EXPECT_EQ (engine.processor.processingActive, c.sounds);
    // Awake, the engine passes the delayed input; asleep, it clears the block.
    EXPECT_EQ (isAllZero (last), ! c.sounds);
}

INSTANTIATE_TEST_SUITE_P (
    EngineFrame, SilenceGateLevel,
    ::testing::Values (GateLevelCase { "FourChannelsJustBelow", 2.4e-6f, 2.4e-6f, false },    // 9.6e-6
                       GateLevelCase { "FourChannelsJustAbove", 2.6e-6f, 2.6e-6f, true },     // 1.04e-5
                       GateLevelCase { "MainOnlyWellBelow1e4", 3.0e-5f, 0.0f, true },         // 6e-5
                       GateLevelCase { "SidechainOnlyBelow1e4", 0.0f, 4.5e-5f, true }),      // 9e-5
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (EngineFrame, TheSilentBlockCounterStaysBoundedThroughLongSilence)
{
    PreparedEngine engine (rate, 16, true);

    for (int block = 0; block < 10000; ++block)
    {
        auto buffer = blockOf (4, 16, 0.0f);
        engine.processBlock (buffer);
    }

    EXPECT_LE (engine.processor.silentBlockCount, 9);
    EXPECT_FALSE (engine.processor.processingActive);
}

TEST (EngineFrame, NonFiniteInputBecomesSilenceAndTheEngineRecovers)
{
    PreparedEngine engine;
    const size_t length = engine.seconds (1.0);
    auto input = Stereo::mono (plus (sine (rate, 70.0, 0.3f, length), sine (rate, 900.0, 0.2f, length)));
    auto sidechain = Stereo::mono (scaled (sine (rate, 70.0, 0.3f, length), -0.5f));
    input.left[1000] = std::numeric_limits<float>::quiet_NaN();
    input.right[1001] = std::numeric_limits<float>::infinity();
    sidechain.left[1002] = -std::numeric_limits<float>::infinity();
    sidechain.right[1003] = std::numeric_limits<float>::quiet_NaN();

    const auto output = engine.run (input, sidechain);

    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_TRUE (std::isfinite (output.left[i])) << i;
        ASSERT_TRUE (std::isfinite (output.right[i])) << i;
    }

    // Half a second later the output again follows the delayed input.
    EXPECT_GT (rms (output.left, engine.seconds (0.5), length), 0.5 * rms (input.left, engine.seconds (0.5), length));
    EXPECT_GT (engine.processor.inputBandLevels[50], 0.05f);
}

TEST (EngineFrame, OutputIsLimitedToPlusMinusFour)
{
    PreparedEngine engine (rate, 512, false);
    const size_t length = engine.seconds (0.1);
    const Stereo input { sine (rate, 1000.0, 5.0f, length), sine (rate, 700.0, 6.0f, length) };

    const auto output = engine.run (input, {});

    for (const auto* channel : { &output.left, &output.right })
    {
        float peak = 0.0f;
        for (float x : *channel)
            peak = std::max (peak, std::abs (x));
        EXPECT_EQ (peak, 4.0f) << (channel == &output.left ? "left" : "right");
    }
}

TEST (EngineFrame, NullTestLeavesMinusTheTrimmedSidechainWhenNothingIsCorrected)
{
    PreparedEngine engine;
    engine.set (ParamIDs::nullTest, 1.0f);
    engine.set (ParamIDs::scTrim, -6.0f);
    const size_t length = engine.seconds (0.3);
    // Both sources far above the bands: nothing to correct.
    const auto input = Stereo::mono (sine (rate, 2000.0, 0.3f, length));
    const auto sidechain = Stereo::mono (sine (rate, 3100.0, 0.4f, length));

    const auto output = engine.run (input, sidechain);
    const float trim = std::pow (10.0f, -6.0f / 20.0f);
    const auto expected = scaled (delayed (sidechain.left, lookahead), -trim);

    EXPECT_LT (maxAbsDifference (output.left, expected, 0, length), 1.0e-4);
}

TEST (EngineFrame, DryWetAtZeroGivesTheDelayedInputDespiteAConflict)
{
    PreparedEngine engine;
    engine.set (ParamIDs::dryWet, 0.0f);
    const size_t length = engine.seconds (0.5);
    const auto tone = sine (rate, 60.0, 0.25f, length);

    const auto output = engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, -1.0f)));

    EXPECT_GT (engine.processor.filledBandSamples.load(), 0);
    EXPECT_LT (maxAbsDifference (output.left, delayed (tone, lookahead), 0, length), 1.0e-6);
}

TEST (EngineFrame, TheCrossoverFollowsTargetEnd)
{
    PreparedEngine engine;
    EXPECT_EQ (engine.processor.crossoverCutoffHz, 160.0f);

    engine.run (Stereo::mono (sine (rate, 50.0, 0.2f, 512)), {});
    EXPECT_EQ (engine.processor.crossoverCutoffHz, 120.0f);

    engine.set (ParamIDs::sweep, 85.0f);
    engine.run (Stereo::mono (sine (rate, 50.0, 0.2f, 512)), {});
    EXPECT_EQ (engine.processor.crossoverCutoffHz, 85.0f);
}

TEST (EngineFrame, AHostBufferWithoutTheSidechainChannelsReadsTheSidechainAsSilence)
{
    PreparedEngine engine; // sidechain bus enabled, but the host sends only two channels
    const auto tone = sine (rate, 1000.0, 0.5f, 2048);
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<float> output;

    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, tone.data() + block * 512, 512);
        engine.processBlock (buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    EXPECT_LT (maxAbsDifference (output, delayed (tone, lookahead), 0, output.size()), 1.0e-5);
}
