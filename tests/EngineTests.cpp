#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace EngineTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int lookahead = 240; // 5 ms at 48 kHz

/** A kick-and-bass style conflict: the sidechain carries a low tone from the
    start, the input the same tone inverted and 25 % louder from inputStart
    on. Choosing inputStart as whole half-periods keeps the input an exact
    scaled, shifted copy of the sidechain, so both onset detectors see the same
    shape and their onsets lie exactly inputStart + lookahead apart. */
struct AntiPhasePair
{
    Stereo input, sidechain;
};

AntiPhasePair antiPhasePair (double hz, size_t length, size_t inputStart)
{
    const auto tone = sine (rate, hz, 0.4f, length);
    auto input = scaled (tone, -1.25f);
    std::fill (input.begin(), input.begin() + (long) inputStart, 0.0f);
    return { Stereo::mono (input), Stereo::mono (tone) };
}

/** What the engine added to the low band: output minus the delayed input. */
Signal correction (const Stereo& output, const Stereo& input)
{
    return minus (output.left, delayed (input.left, lookahead));
}

/** How the addition lines up with the input's own low band (as it passes the
    default crossover): +1 in phase, -1 inverted. */
double polarityAgainstInput (const Stereo& output, const Stereo& input, size_t from, size_t to)
{
    const auto reference = lowPassed (delayed (input.left, lookahead), rate, 120.0f);
    return correlation (correction (output, input), reference, from, to);
}
} // namespace

//==============================================================================
TEST (EngineFrame, WithoutSidechainBusTheOutputIsTheDelayedInput)
{
    PreparedEngine engine (rate, 512, false);
    const size_t length = engine.seconds (0.5);
    const Stereo input { plus (sine (rate, 55.0, 0.4f, length), sine (rate, 1000.0, 0.2f, length)),
                         plus (sine (rate, 80.0, 0.3f, length), sine (rate, 3000.0, 0.2f, length)) };

    const auto output = engine.run (input, {});

    EXPECT_LT (maxAbsDifference (output.left, delayed (input.left, lookahead), 0, length), 1.0e-5);
    EXPECT_LT (maxAbsDifference (output.right, delayed (input.right, lookahead), 0, length), 1.0e-5);
    EXPECT_EQ (engine.processor.filledBandSamples.load(), 0);
}

TEST (BandCorrection, SameSignalOnBothSourcesAddsNoFillWithoutMore)
{
    PreparedEngine engine;
    const size_t length = engine.seconds (1.0);
    const auto source = Stereo::mono (sine (rate, 60.0, 0.25f, length));

    const auto output = engine.run (source, source);

    EXPECT_EQ (engine.processor.filledBandSamples.load(), 0);
    EXPECT_LT (maxAbsDifference (output.left, delayed (source.left, lookahead), 0, length), 1.0e-5);
}

TEST (BandCorrection, MoreAddsTheLeadersLowBandInProportionWhenBothSourcesAgree)
{
    const auto addedAt = [] (float more, int& filled)
    {
        PreparedEngine engine;
        engine.set (ParamIDs::more, more);
        const size_t length = engine.seconds (1.0);
        const auto source = Stereo::mono (sine (rate, 60.0, 0.25f, length));
        const auto output = engine.run (source, source);
        const size_t from = engine.seconds (0.5);
        filled = engine.processor.filledBandSamples.load();
        EXPECT_GT (polarityAgainstInput (output, source, from, length), 0.9);
        return rms (correction (output, source), from, length) / rms (source.left, from, length);
    };

    int filledAtHalf = -1, filledAtFull = -1;
    const double half = addedAt (0.5f, filledAtHalf);
    const double full = addedAt (1.0f, filledAtFull);

    EXPECT_GT (half, 0.3);
    EXPECT_NEAR (full / half, 2.0, 0.05);
    // The sum of two equal sources loses nothing, so nothing is filled.
    EXPECT_EQ (filledAtHalf, 0);
    EXPECT_EQ (filledAtFull, 0);
}

TEST (BandCorrection, InvertedSidechainIsFilledNearFullBandMagnitude)
{
    PreparedEngine engine;
    const size_t length = engine.seconds (1.0);
    const auto tone = sine (rate, 60.0, 0.25f, length);
    const auto input = Stereo::mono (tone);
    const auto sidechain = Stereo::mono (scaled (tone, -1.0f));

    const auto output = engine.run (input, sidechain);
    const size_t from = engine.seconds (0.5);
    const auto& p = engine.processor;
    const size_t toneBand = 40; // 60 Hz

    // Track plus the other source: without correction they cancel to
    // nothing; with it the band comes back at least at the tone's own level,
    // equally in both channels.
    const auto mixLeft = plus (output.left, delayed (sidechain.left, lookahead));
    const auto mixRight = plus (output.right, delayed (sidechain.right, lookahead));
    EXPECT_GT (rms (mixLeft, from, length), 0.9 * rms (tone, from, length));
    EXPECT_LT (maxAbsDifference (mixLeft, mixRight, from, length), 1.0e-6);

    EXPECT_LT (p.sumBandLevels[toneBand], 1.0e-3f * p.inputBandLevels[toneBand]);
    EXPECT_GT (p.fillBandLevels[toneBand], 0.4f * p.inputBandLevels[toneBand]);
    EXPECT_GT (p.filledBandSamples.load(), 0);
}

//==============================================================================
struct ModeCase
{
    const char* name;
    const char* modeId; // nullptr: Greater Wins (both other rules off)
    bool leaderIsSidechain;
    size_t inputStart;  // samples; 0 starts both sources together
    double hz;
    bool inputWins;
};

void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

class ConflictRules : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (ConflictRules, DecideWhoseWaveformFillsTheBand)
{
    const auto& c = GetParam();
    PreparedEngine engine;
    if (c.modeId != nullptr)
        engine.set (c.modeId, 1.0f);
    engine.set (ParamIDs::leader, c.leaderIsSidechain ? 1.0f : 0.0f);

    const size_t length = engine.seconds (2.0);
    const auto pair = antiPhasePair (c.hz, length, c.inputStart);
    const auto output = engine.run (pair.input, pair.sidechain);
    const size_t from = engine.seconds (1.0);

    const double c0 = polarityAgainstInput (output, pair.input, from, length);
    if (c.inputWins)
        EXPECT_GT (c0, 0.5);
    else
        EXPECT_LT (c0, -0.5);
}

INSTANTIATE_TEST_SUITE_P (
    BandCorrection, ConflictRules,
    ::testing::Values (
        ModeCase { "GreaterWinsPicksTheLouderInputOverAQuietLeader", nullptr, true, 960, 50.0, true },
        ModeCase { "LeaderAlwaysPicksTheQuietLeader", ParamIDs::modeLeaderAlways, true, 960, 50.0, false },
        ModeCase { "LeaderAlwaysPicksTheInputLeader", ParamIDs::modeLeaderAlways, false, 960, 50.0, true },
        ModeCase { "TrajectoryPicksTheLouderOfTwoRisingSources", ParamIDs::modeTrajectory, true, 960, 50.0, true },
        ModeCase { "AlignedOnsetsLetTheLeaderWinInGreaterWins", nullptr, true, 0, 50.0, false },
        ModeCase { "OnsetsTenMsApartCountAsAligned", nullptr, true, 240, 100.0, false },
        ModeCase { "OnsetsThirteenMsApartDoNot", nullptr, true, 384, 62.5, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
