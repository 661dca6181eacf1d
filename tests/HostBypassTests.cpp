/*
 * Checks what the processor does when the host bypasses it. The output must be the input delayed
 * by exactly the reported latency, sample for sample, at several rates and block sizes. Leaving
 * the bypass must land on the delayed input, or on the inverted delayed sidechain under the null
 * test, within 1e-5. The plugin's own bypass parameter instead passes blocks undelayed, the
 * summing variant delays by two maximum blocks, and neither processed nor bypassed blocks may
 * allocate once a first block has run. Helpers build seeded noise, cut and join signals and
 * compare samples exactly.
 */
#include "tests/AllocationCounter.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
// A fixed seed gives the same noise on every run, and distinct seeds keep left, right and
// sidechain channels unlike each other; values lie in [-0.5, 0.5).
Signal noise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    Signal s (length);
    for (auto& x : s)
        x = random.nextFloat() - 0.5f;
    return s;
}

/** Consecutive stretches of one signal. */
Signal slice (const Signal& s, size_t from, size_t to)
{
    // Half-open range [from, to); the caller keeps to within s.size().
    return Signal (s.begin() + (long) from, s.begin() + (long) to);
}

Stereo slice (const Stereo& s, size_t from, size_t to)
{
    return { slice (s.left, from, to), slice (s.right, from, to) };
}

// Appends each channel in turn, so consecutive runs on consecutive slices rebuild one continuous
// signal.
void append (Stereo& whole, const Stereo& part)
{
    whole.left.insert (whole.left.end(), part.left.begin(), part.left.end());
    whole.right.insert (whole.right.end(), part.right.begin(), part.right.end());
}

::testing::AssertionResult isExactly (const Signal& actual, const Signal& expected, size_t from, size_t to)
{
    // Exact float equality, no tolerance: a bypass path only moves samples, so it must reproduce
    // them bit for bit. Returns at the first mismatch and names that sample.
    for (size_t i = from; i < to; ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "sample " << i << " is " << actual[i]
                                                 << " instead of " << expected[i];

    return ::testing::AssertionSuccess();
}
} // namespace

//==============================================================================
struct BypassRateCase
{
    double sampleRate;
    int blockSize;
    // Expected reported latency; the cases give about 5 ms at each rate, 240 at 48 kHz, 220 at
    // 44.1 kHz and 480 at 96 kHz.
    int latency;
};

void PrintTo (const BypassRateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, blocks of " << c.blockSize; }

class HostBypassOfTheMainPlugin : public ::testing::TestWithParam<BypassRateCase>
{
};

TEST_P (HostBypassOfTheMainPlugin, PassesTheTrackExactlyAsLateAsTheLatencyReported)
{
    const auto& c = GetParam();
    PreparedEngine engine (c.sampleRate, c.blockSize, true);
    // Asserted first, since the delay comparisons below only mean something if the reported
    // latency is the one expected.
    ASSERT_EQ (engine.processor.getLatencySamples(), c.latency);
    engine.hostBypass = true;

    // Twenty blocks, so the delay has to be carried across many block boundaries while bypassed.
    const size_t length = (size_t) (20 * c.blockSize);
    const Stereo input { noise (length, 1), noise (length, 2) };
    const auto output = engine.run (input, Stereo { noise (length, 3), noise (length, 4) });

    EXPECT_TRUE (isExactly (output.left, delayed (input.left, c.latency), 0, length));
    EXPECT_TRUE (isExactly (output.right, delayed (input.right, c.latency), 0, length));
}

INSTANTIATE_TEST_SUITE_P (HostBypass, HostBypassOfTheMainPlugin,
                          ::testing::Values (BypassRateCase { 48000.0, 512, 240 },
                                             BypassRateCase { 44100.0, 441, 220 },
                                             BypassRateCase { 96000.0, 64, 480 }));

//==============================================================================
struct BypassEndCase
{
    const char* name;
    bool conflictBefore; // a low tone against its inversion, or silence that puts the engine to sleep
    bool nullTest;       // on, the output after the bypass is minus the delayed sidechain
};

void PrintTo (const BypassEndCase& c, std::ostream* os) { *os << c.name; }

class EndingTheHostBypass : public ::testing::TestWithParam<BypassEndCase>
{
};

TEST_P (EndingTheHostBypass, NeitherClicksNorReplaysTheAudioBeforeIt)
{
    constexpr double rate = 48000.0;
    constexpr int lookahead = 240;
    PreparedEngine engine (rate, 512, true);
    engine.set (ParamIDs::nullTest, GetParam().nullTest ? 1.0f : 0.0f);

    // Before the bypass a low tone against its inversion keeps the fill busy
    // (or silence puts the engine to sleep); from the bypass on both sources
    // lie far above the bands, so nothing is left to correct.
    const size_t before = engine.seconds (0.5), bypassEnd = before + engine.seconds (0.2);
    // At 48 kHz this is 24000 processed samples, then bypass up to 33600, then normal processing
    // up to 48000.
    const size_t length = bypassEnd + engine.seconds (0.3);
    const auto low = sine (rate, 60.0, GetParam().conflictBefore ? 0.25f : 0.0f, length);
    const auto high = sine (rate, 1000.0, 0.2f, length);
    const auto higher = sine (rate, 2500.0, 0.1f, length);
    Stereo input, sidechain;
    append (input, Stereo::mono (slice (low, 0, before)));
    append (input, Stereo::mono (slice (high, before, length)));
    append (sidechain, Stereo::mono (scaled (slice (low, 0, before), -1.0f)));
    append (sidechain, Stereo::mono (slice (higher, before, length)));

    Stereo output;
    append (output, engine.run (slice (input, 0, before), slice (sidechain, 0, before)));
    // Confirms the setup: with the conflict the fill is busy and the engine is active, with
    // silence nothing fills and it is not processing, so both ways out of the bypass are
    // exercised.
    ASSERT_EQ (engine.processor.filledBandSamples.load() > 0, GetParam().conflictBefore);
    ASSERT_EQ (engine.processor.processingActive, GetParam().conflictBefore);
    engine.hostBypass = true;
    // Each section is its own run, so hostBypass changes only at the joins between them.
    append (output, engine.run (slice (input, before, bypassEnd), slice (sidechain, before, bypassEnd)));
    engine.hostBypass = false;
    append (output, engine.run (slice (input, bypassEnd, length), slice (sidechain, bypassEnd, length)));

    const auto delayedInput = delayed (input.left, lookahead);
    // Inside the bypass the match must be exact.
    EXPECT_TRUE (isExactly (output.left, delayedInput, before, bypassEnd)) << "while bypassed";

    const auto expected = GetParam().nullTest ? scaled (delayed (sidechain.left, lookahead), -1.0f) : delayedInput;
    // Checked from bypassEnd on: a click or a replay of audio held from before the bypass would
    // show as a difference right after the join.
    EXPECT_LT (maxAbsDifference (output.left, expected, bypassEnd, length), 1.0e-5);
    EXPECT_LT (maxAbsDifference (output.right, expected, bypassEnd, length), 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (HostBypass, EndingTheHostBypass,
                          ::testing::Values (BypassEndCase { "TheTrack", true, false },
                                             BypassEndCase { "TheSidechainUnderNullTest", true, true },
                                             BypassEndCase { "TheTrackOfASleepingEngine", false, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (HostBypass, LeavesThePluginsOwnBypassParameterAsItIs)
{
    PreparedEngine engine;
    // Compared with the input itself, not a delayed copy, unlike the host bypass above.
    engine.set (ParamIDs::bypass, 1.0f);
    const size_t length = engine.seconds (0.1);
    const Stereo input { noise (length, 5), noise (length, 6) };

    const auto output = engine.run (input, {});

    EXPECT_TRUE (isExactly (output.left, input.left, 0, length)) << "the parameter passes the block undelayed";
}

//==============================================================================
TEST (HostBypass, TheSummingPluginPassesItsInputAsLateAsItsLatency)
{
    constexpr int maximumBlock = 256;
    // Twice the maximum block, 512 samples at blocks of 256.
    constexpr int latency = 2 * maximumBlock;
    SorvantisProcessor processor (SorvantisProcessor::Variant::summing);
    processor.setRateAndBufferSizeDetails (48000.0, maximumBlock);
    processor.prepareToPlay (48000.0, maximumBlock);
    ASSERT_EQ (processor.getLatencySamples(), latency);

    // Processed blocks first: the bypass starts with the input from before it.
    const int blocks = 12, firstBypassed = 4;
    const Stereo input { noise ((size_t) (blocks * maximumBlock), 7), noise ((size_t) (blocks * maximumBlock), 8) };
    Stereo output { Signal (input.size()), Signal (input.size()) };
    juce::AudioBuffer<float> buffer (2, maximumBlock);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        const auto start = (size_t) (block * maximumBlock);
        buffer.copyFrom (0, 0, input.left.data() + start, maximumBlock);
        buffer.copyFrom (1, 0, input.right.data() + start, maximumBlock);

        // Blocks 0 to 3 are processed and 4 to 11 bypassed; checking starts at block 4, so the
        // first bypassed output, 512 samples late, is input from blocks 2 and 3 that went through
        // processBlock.
        if (block < firstBypassed)
            processor.processBlock (buffer, midi);
        else
            processor.processBlockBypassed (buffer, midi);

        for (int i = 0; i < maximumBlock; ++i)
        {
            output.left[start + (size_t) i] = buffer.getSample (0, i);
            output.right[start + (size_t) i] = buffer.getSample (1, i);
        }
    }

    const auto from = (size_t) (firstBypassed * maximumBlock);
    EXPECT_TRUE (isExactly (output.left, delayed (input.left, latency), from, input.size()));
    EXPECT_TRUE (isExactly (output.right, delayed (input.right, latency), from, input.size()));
}

TEST (HostBypass, AllocatesNothingOnTheAudioThread)
{
    PreparedEngine engine;
    SorvantisProcessor summing (SorvantisProcessor::Variant::summing);
    summing.setRateAndBufferSizeDetails (48000.0, 512);
    summing.prepareToPlay (48000.0, 512);

    const auto tone = sine (48000.0, 60.0, 0.3f, 512);
    // Both buffers are refilled with the tone before every call, because processing writes its
    // result into them.
    juce::AudioBuffer<float> buffer (4, 512);
    juce::AudioBuffer<float> summingBuffer (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&] (bool bypassed)
    {
        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, tone.data(), 512);
        summingBuffer.copyFrom (0, 0, tone.data(), 512);
        summingBuffer.copyFrom (1, 0, tone.data(), 512);

        engine.hostBypass = bypassed;
        engine.processBlock (buffer);

        if (bypassed)
            summing.processBlockBypassed (summingBuffer, midi);
        else
            summing.processBlock (summingBuffer, midi);
    };

    // One processed block before counting, so anything allocated on the first block stays outside
    // the count.
    play (false);
    AllocationCounter counter;

    // Blocks 10 to 19 are bypassed and the rest processed, so both entering and leaving the bypass
    // run under the counter.
    for (int block = 0; block < 30; ++block)
        play (block >= 10 && block < 20);

    EXPECT_EQ (counter.stop(), 0);
}
