#include "tests/SummingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace SummingTest;
using namespace EngineTest;

namespace
{
/** The master bus: the tracks as they arrive there (delayed like the
    summing processor's output) plus that output. */
Signal masterBus (const std::vector<Signal>& monoTracks, const Signal& correction)
{
    Signal sum (correction);

    for (const auto& track : monoTracks)
        sum = plus (sum, delayed (track, readLag));

    return sum;
}

/** How the correction lines up with a track's low band, as the track would
    pass the default crossover: +1 in phase, -1 inverted. */
double polarityAgainst (const Signal& correction, const Signal& track, size_t from, size_t to)
{
    return correlation (correction, lowPassed (delayed (track, readLag), rate, 120.0f), from, to);
}

Signal noise (size_t length, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    Signal s (length);
    for (auto& x : s)
        x = uniform (random);
    return s;
}

//==============================================================================
TEST (SummingEngine, ASinglePriorityGivesSilence)
{
    SummingRig rig;
    rig.set (ParamIDs::more, 0.5f);
    rig.set (ParamIDs::tighten, 1.0f);
    const size_t length = 48000;
    rig.addSend (priorityGroup (1), { sine (rate, 60.0, 0.3f, length), sine (rate, 45.0, 0.2f, length) });

    const auto output = rig.run (length);

    // Its band and the band of the mix hear the same samples through the same
    // filters, so nothing is ever lost, and nobody is below it to tighten.
    EXPECT_EQ (rms (output.left, 0, length), 0.0);
    EXPECT_EQ (rms (output.right, 0, length), 0.0);
    EXPECT_EQ (rig.processor.filledBandSamples.load(), 0);
    EXPECT_GT (rig.processor.inputBandLevels[40], 0.05f);
}

//==============================================================================
struct PairCase
{
    const char* name;
    float priority1Amplitude;
    float priority2Amplitude; // negative: opposite phase to priority 1
    double expectedPolarity;  // of the correction against priority 1; 0: no correction
};

void PrintTo (const PairCase& c, std::ostream* os) { *os << c.name; }

class TwoPriorities : public ::testing::TestWithParam<PairCase>
{
};

TEST_P (TwoPriorities, AreCorrectedWithTheLeadingPrioritysWaveform)
{
    const auto& c = GetParam();
    SummingRig rig;
    const size_t length = 2 * 48000;
    const auto tone = sine (rate, 60.0, 1.0f, length);
    const auto track1 = scaled (tone, c.priority1Amplitude);
    const auto track2 = scaled (tone, c.priority2Amplitude);
    rig.addSend (priorityGroup (1), Stereo::mono (track1));
    rig.addSend (priorityGroup (2), Stereo::mono (track2));

    const auto output = rig.run (length);
    const size_t from = 48000;

    EXPECT_LT (maxAbsDifference (output.left, output.right, 0, length), 1.0e-7);

    if (c.expectedPolarity == 0.0)
    {
        EXPECT_LT (rms (output.left, from, length), 0.02 * rms (track1, from, length));
        return;
    }

    EXPECT_NEAR (polarityAgainst (output.left, tone, from, length), c.expectedPolarity, 0.1);
    EXPECT_GT (rig.processor.filledBandSamples.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    SummingEngine, TwoPriorities,
    ::testing::Values (PairCase { "OppositePhaseFillsWithPriority1sPolarity", 0.25f, -0.25f, 1.0 },
                       PairCase { "InPhaseGiveAlmostNone", 0.25f, 0.15f, 0.0 },
                       // -40 dB threshold: priority 1's band stays below it.
                       PairCase { "Priority2LeadsWhenPriority1IsBelowTheThreshold", 0.004f, -0.3f, -1.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (SummingEngine, TracksInOppositePhaseAreRestoredAtTheMasterBus)
{
    SummingRig rig;
    const size_t length = 2 * 48000;
    const auto tone = sine (rate, 60.0, 0.25f, length);
    const auto inverted = scaled (tone, -1.0f);
    rig.addSend (priorityGroup (1), Stereo::mono (tone));
    rig.addSend (priorityGroup (2), Stereo::mono (inverted));

    const auto output = rig.run (length);
    const size_t from = 48000;

    // Without the correction the master bus would carry nothing at all.
    const auto master = masterBus ({ tone, inverted }, output.left);
    EXPECT_GT (rms (master, from, length), 0.9 * rms (tone, from, length));

    const auto& p = rig.processor;
    EXPECT_LT (p.sumBandLevels[40], 1.0e-3f * p.inputBandLevels[40]);
    EXPECT_GT (p.fillBandLevels[40], 0.4f * p.inputBandLevels[40]);
    EXPECT_EQ (p.priorityBandLevels[1][40], p.sidechainBandLevels[40]);
    EXPECT_EQ (p.priorityBandLevels[2][40], 0.0f);
    EXPECT_EQ (p.totalBandSamples.load(), 141 * 512);
}

TEST (SummingEngine, MoreAddsPriority1WhenPriority2Leads)
{
    const size_t length = 2 * 48000;
    const auto tone = sine (rate, 60.0, 1.0f, length);
    const auto quiet1 = scaled (tone, 0.004f);
    const auto loud2 = scaled (tone, -0.3f);

    const auto outputWithMore = [&] (float more)
    {
        SummingRig rig;
        rig.set (ParamIDs::more, more);
        rig.addSend (priorityGroup (1), Stereo::mono (quiet1));
        rig.addSend (priorityGroup (2), Stereo::mono (loud2));
        return rig.run (length).left;
    };

    const auto without = outputWithMore (0.0f);
    const auto half = minus (outputWithMore (0.5f), without);
    const auto full = minus (outputWithMore (1.0f), without);
    const size_t from = 48000;

    // In phase with priority 1 (and so against the leading priority 2), at a
    // level that follows More.
    EXPECT_GT (polarityAgainst (half, tone, from, length), 0.95);
    EXPECT_GT (rms (half, from, length), 0.4 * rms (quiet1, from, length));
    EXPECT_NEAR (rms (full, from, length) / rms (half, from, length), 2.0, 0.01);
}

//==============================================================================
// More adds the priority that does not lead, in its own phase (so against the
// leader), whichever of the two leads; like the rest of the correction it
// follows Output.
struct MoreCase
{
    const char* name;
    float priority1Gain, priority2Gain; // against the tone
};

void PrintTo (const MoreCase& c, std::ostream* os) { *os << c.name; }

class SummingMore : public ::testing::TestWithParam<MoreCase>
{
};

TEST_P (SummingMore, AddsTheOtherPriorityAtALevelThatFollowsOutput)
{
    const auto& c = GetParam();
    const size_t length = 2 * 48000;
    const auto tone = sine (rate, 60.0, 1.0f, length);
    const auto follower = scaled (tone, std::abs (c.priority1Gain) < std::abs (c.priority2Gain) ? c.priority1Gain
                                                                                                : c.priority2Gain);

    const auto outputWith = [&] (float more, float outputDb)
    {
        SummingRig rig;
        rig.set (ParamIDs::more, more);
        rig.set (ParamIDs::output, outputDb);
        rig.addSend (priorityGroup (1), Stereo::mono (scaled (tone, c.priority1Gain)));
        rig.addSend (priorityGroup (2), Stereo::mono (scaled (tone, c.priority2Gain)));
        return rig.run (length).left;
    };

    const auto moreAt0dB = minus (outputWith (1.0f, 0.0f), outputWith (0.0f, 0.0f));
    const auto moreAt6dB = minus (outputWith (1.0f, 6.0f), outputWith (0.0f, 6.0f));
    const size_t from = 48000;

    EXPECT_GT (polarityAgainst (moreAt0dB, follower, from, length), 0.95);
    EXPECT_GT (rms (moreAt0dB, from, length), 0.4 * rms (follower, from, length));
    EXPECT_NEAR (rms (moreAt6dB, from, length) / rms (moreAt0dB, from, length), 1.9953, 0.02);
}

INSTANTIATE_TEST_SUITE_P (SummingEngine, SummingMore,
                          ::testing::Values (MoreCase { "Priority2Leads", 0.004f, -0.3f },
                                             MoreCase { "Priority1Leads", 0.3f, -0.004f }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct FillGainCase
{
    const char* name;
    float saturation;
    float outputDb;
    float priority2Gain;  // against priority 1
    double expectedRatio; // of the fill's level against a full cancellation, no saturation, 0 dB
};

void PrintTo (const FillGainCase& c, std::ostream* os) { *os << c.name; }

class SummingFillGain : public ::testing::TestWithParam<FillGainCase>
{
};

TEST_P (SummingFillGain, FollowsTheLossSaturationDriveAndOutput)
{
    const auto& c = GetParam();
    const size_t length = 48000;
    // Quiet enough that the soft clipper works in its linear range, where a
    // full restore drives it by 9 at full Saturation.
    const auto tone = sine (rate, 60.0, 0.0005f, length);

    const auto play = [&] (float saturation, float outputDb, float priority2Gain)
    {
        SummingRig rig;
        rig.set (ParamIDs::threshold, -80.0f);
        rig.set (ParamIDs::saturation, saturation);
        rig.set (ParamIDs::output, outputDb);
        rig.addSend (priorityGroup (1), Stereo::mono (tone));
        rig.addSend (priorityGroup (2), Stereo::mono (scaled (tone, priority2Gain)));
        return rig.run (length).left;
    };

    const auto plain = play (0.0f, 0.0f, -1.0f);
    const auto changed = play (c.saturation, c.outputDb, c.priority2Gain);
    EXPECT_NEAR (rms (changed, length / 2, length) / rms (plain, length / 2, length), c.expectedRatio, 0.01 * c.expectedRatio);
}

INSTANTIATE_TEST_SUITE_P (SummingEngine, SummingFillGain,
                          ::testing::Values (FillGainCase { "FullSaturation", 1.0f, 0.0f, -1.0f, 9.0 },
                                             FillGainCase { "HalfSaturation", 0.5f, 0.0f, -1.0f, 5.0 },
                                             FillGainCase { "OutputPlus6dB", 0.0f, 6.0f, -1.0f, 1.9953 },
                                             // The sum keeps a third of the two bands' level.
                                             FillGainCase { "HalfCancelledRestoresTwoThirds", 0.0f, 0.0f, -0.5f, 2.0 / 3.0 },
                                             // Saturation's drive grows with what the fill restores.
                                             FillGainCase { "HalfCancelledFullSaturation", 1.0f, 0.0f, -0.5f, 38.0 / 9.0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (SummingEngine, MoreIsOnlyForPriorities1And2)
{
    SummingRig rig;
    rig.set (ParamIDs::more, 1.0f);
    const size_t length = 48000;
    const auto tone = sine (rate, 60.0, 1.0f, length);
    const auto quiet1 = scaled (tone, 0.004f);

    // Priority 1 below the threshold, priority 3 leading, both in phase: no
    // band loses anything, and with priority 3 leading there is no More.
    rig.addSend (priorityGroup (1), Stereo::mono (quiet1));
    rig.addSend (priorityGroup (3), Stereo::mono (scaled (tone, 0.3f)));

    const auto output = rig.run (length);

    EXPECT_LT (rms (output.left, length / 2, length), 0.05 * rms (quiet1, length / 2, length));
}

//==============================================================================
TEST (SummingTighten, APriority3TransientTightensPriorities4To8ButNever1To3)
{
    const size_t length = 48000 + 9600;
    const size_t hit = 48000; // priority 3's transient, after the start has settled
    const auto steady1 = sine (rate, 45.0, 0.2f, length);
    const auto steady2 = sine (rate, 55.0, 0.2f, length);
    const auto steady4 = sine (rate, 90.0, 0.2f, length);
    Signal burst3 (length, 0.0f);
    for (size_t i = hit; i < length; ++i)
        burst3[i] = 0.5f * std::exp (-(float) (i - hit) / 2400.0f) * (float) std::sin (2.0 * pi * 70.0 * (double) (i - hit) / rate);

    const auto play = [&] (float tighten, std::vector<float>& worstGates, float outputDb = 0.0f)
    {
        SummingRig rig;
        rig.set (ParamIDs::tighten, tighten);
        rig.set (ParamIDs::output, outputDb);
        rig.addSend (priorityGroup (1), Stereo::mono (steady1));
        rig.addSend (priorityGroup (2), Stereo::mono (steady2));
        rig.addSend (priorityGroup (3), Stereo::mono (burst3));
        rig.addSend (priorityGroup (4), Stereo::mono (steady4));

        Signal out (length, 0.0f);
        worstGates.assign (8, 0.0f);

        while (rig.playHead.timeInSamples < (juce::int64) length)
        {
            const auto t = (size_t) rig.playHead.timeInSamples;
            const auto block = rig.playBlock (blockSize);
            const auto copied = std::min ((size_t) blockSize, length - t);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + copied, out.begin() + (long) t);

            // The blocks that hear the transient (they read readLag behind).
            if (t + blockSize > hit + readLag)
                for (int k = 0; k < 8; ++k)
                    for (int i = 0; i < blockSize; ++i)
                        worstGates[(size_t) k] = std::max (worstGates[(size_t) k], rig.processor.priorityTightenGates[k][(size_t) i]);
        }

        return out;
    };

    std::vector<float> gates, untouched;
    const auto tightened = play (1.0f, gates);
    const auto plain = play (0.0f, untouched);

    for (int k = 0; k < 3; ++k)
        EXPECT_LT (gates[(size_t) k], 1.0e-6f) << "priority " << k + 1;
    for (int k = 3; k < 8; ++k)
        EXPECT_GT (gates[(size_t) k], 0.9f) << "priority " << k + 1;
    for (auto gate : untouched)
        EXPECT_EQ (gate, 0.0f);

    // What Tighten adds after the transient is priority 4's band, inverted;
    // nothing of priorities 1 and 2.
    // (The gate's 1 ms rise and the crossover's delay take the first 5 ms.)
    const auto added = minus (tightened, plain);
    const size_t heard = hit + readLag;
    const size_t from = heard + 240;
    const size_t to = from + 960; // 20 ms, the Tighten Window
    EXPECT_LT (correlation (added, lowPassed (delayed (steady4, readLag), rate, 120.0f), from, to), -0.95);
    EXPECT_GT (rms (added, from, to), 0.5 * rms (steady4, from, to));
    EXPECT_LT (rms (added, heard - 4800, heard), 1.0e-6);

    // Output scales what the engine restores, not what Tighten takes away.
    const auto loudTightened = play (1.0f, gates, 12.0f);
    const auto loudPlain = play (0.0f, untouched, 12.0f);
    EXPECT_LT (maxAbsDifference (minus (loudTightened, loudPlain), added, 0, length), 1.0e-5);
}

//==============================================================================
struct LevelStepCase
{
    const char* name;
    float step;
    bool isTransient;
};

void PrintTo (const LevelStepCase& c, std::ostream* os) { *os << c.name; }

class SummingOnsets : public ::testing::TestWithParam<LevelStepCase>
{
};

TEST_P (SummingOnsets, AreJumpsWellAboveTheTracksRecentLevel)
{
    const auto& c = GetParam();
    SummingRig rig;
    rig.set (ParamIDs::tighten, 1.0f);

    // A steady level on priority 3 that steps up after a second; the steady
    // start's own transient has long decayed by then.
    const size_t length = 57344;
    const size_t stepAt = 48000;
    Signal level (length, 0.1f);
    std::fill (level.begin() + (long) stepAt, level.end(), 0.1f * c.step);
    rig.addSend (priorityGroup (3), Stereo::mono (level));
    rig.addSend (priorityGroup (4), Stereo::mono (sine (rate, 90.0, 0.2f, length)));

    float widestGate = 0.0f;

    while (rig.playHead.timeInSamples < (juce::int64) length)
    {
        const auto t = (size_t) rig.playHead.timeInSamples;
        rig.playBlock (blockSize);

        if (t + blockSize > stepAt + readLag)
            for (int i = 0; i < blockSize; ++i)
                widestGate = std::max (widestGate, rig.processor.priorityTightenGates[3][(size_t) i]);
    }

    if (c.isTransient)
        EXPECT_GT (widestGate, 0.9f);
    else
        EXPECT_LT (widestGate, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (SummingTighten, SummingOnsets,
                          ::testing::Values (LevelStepCase { "AStepOf2point2IsNone", 2.2f, false },
                                             LevelStepCase { "AStepOf3IsOne", 3.0f, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (SummingTighten, TheGateClosesOverTheTightenWindow)
{
    // Samples for which priority 4's gate stays above one half after a
    // transient of priority 3 (a step of its level from 0.1 to 0.3).
    const auto samplesHeldOpen = [] (float windowMs)
    {
        SummingRig rig;
        rig.set (ParamIDs::tighten, 1.0f);
        rig.set (ParamIDs::tightenWindow, windowMs);
        const size_t length = 57344;
        const size_t stepAt = 48000;
        Signal level (length, 0.1f);
        std::fill (level.begin() + (long) stepAt, level.end(), 0.3f);
        rig.addSend (priorityGroup (3), Stereo::mono (level));
        rig.addSend (priorityGroup (4), Stereo::mono (sine (rate, 90.0, 0.2f, length)));

        int held = 0;

        while (rig.playHead.timeInSamples < (juce::int64) length)
        {
            // Only the step: the level's start from silence is a transient too.
            const bool afterTheStart = rig.playHead.timeInSamples >= (juce::int64) stepAt;
            rig.playBlock (blockSize);

            for (int i = 0; i < blockSize && afterTheStart; ++i)
                held += rig.processor.priorityTightenGates[3][(size_t) i] > 0.5f ? 1 : 0;
        }

        return held;
    };

    // The hold value decays by e over the window, so it takes window * ln 2
    // longer to fall to one half; the onset itself lasts alike in both.
    const double expected = (60.0 - 20.0) * 0.001 * std::log (2.0) * rate;
    EXPECT_NEAR (samplesHeldOpen (60.0f) - samplesHeldOpen (20.0f), expected, 0.03 * expected);
}

//==============================================================================
TEST (SummingEngine, EveryPriorityShowsItsOwnBandLevel)
{
    // All eight priorities carry one tone in phase, priority k at k times
    // the level of priority 1; each band meter follows its own priority.
    SummingRig rig;
    const size_t length = 24576;
    const auto tone = sine (rate, 60.0, 0.02f, length);

    for (int priority = 1; priority <= 8; ++priority)
        rig.addSend (priorityGroup (priority), Stereo::mono (scaled (tone, (float) priority)));

    const auto expectLevelsInProportion = [&] (int prioritiesShown)
    {
        const auto& levels = rig.processor.priorityBandLevels;
        ASSERT_GT (levels[0][40], 0.005f);

        for (int k = 1; k < 8; ++k)
        {
            // The filters round differently at each level: a thousandth of slack.
            const float expected = k < prioritiesShown ? (float) (k + 1) * levels[0][40] : 0.0f;
            EXPECT_NEAR (levels[k][40], expected, 1.0e-3f * expected) << "priority " << k + 1;
        }
    };

    rig.run (length / 2);
    expectLevelsInProportion (8);

    // A priority switched off shows no level.
    rig.set (SumParamIDs::enable (8), 0.0f);
    rig.run (length);
    expectLevelsInProportion (7);
}

//==============================================================================
struct BandRangeCase
{
    const char* name;
    float targetStartHz, targetEndHz;
    int startBand, endBand;
};

void PrintTo (const BandRangeCase& c, std::ostream* os) { *os << c.name; }

class SummingBandRange : public ::testing::TestWithParam<BandRangeCase>
{
};

TEST_P (SummingBandRange, BandsUpToTargetEndAreMeteredAndFromTargetStartFilled)
{
    const auto& c = GetParam();
    SummingRig rig;
    rig.set (ParamIDs::hpf, c.targetStartHz);
    rig.set (ParamIDs::sweep, c.targetEndHz);
    rig.set (ParamIDs::threshold, -80.0f);
    const size_t length = 48000;
    const auto track = noise (length, 0.5f, 11);
    rig.addSend (priorityGroup (1), Stereo::mono (track));
    rig.addSend (priorityGroup (2), Stereo::mono (scaled (track, -0.8f)));

    rig.run (length);
    const auto& p = rig.processor;

    for (int b = 0; b < 141; ++b)
    {
        SCOPED_TRACE (b);
        ASSERT_EQ (p.priorityBandLevels[0][(size_t) b] > 0.0f, b < c.endBand);
        ASSERT_EQ (p.sumBandLevels[(size_t) b] > 0.0f, b < c.endBand);
        ASSERT_EQ (p.fillBandLevels[(size_t) b] > 0.0f, b >= c.startBand && b < c.endBand);
    }
}

INSTANTIATE_TEST_SUITE_P (
    SummingEngine, SummingBandRange,
    ::testing::Values (BandRangeCase { "Defaults", 20.0f, 120.0f, 0, 101 },
                       BandRangeCase { "TargetStart100", 100.0f, 120.0f, 80, 101 },
                       BandRangeCase { "FullRange", 20.0f, 160.0f, 0, 141 },
                       BandRangeCase { "StartAboveEnd", 100.0f, 60.0f, 80, 41 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct OutputStageCase
{
    const char* name;
    float dryWet;
    bool nullTest;
};

void PrintTo (const OutputStageCase& c, std::ostream* os) { *os << c.name; }

class SummingOutputStages : public ::testing::TestWithParam<OutputStageCase>
{
};

TEST_P (SummingOutputStages, ScaleTheCorrectionAndSubtractTheTrimmedActiveTracks)
{
    const auto& c = GetParam();
    const size_t length = 24576;
    const auto tone = sine (rate, 60.0, 1.0f, length);
    const Stereo track1 { scaled (tone, 0.3f), scaled (tone, 0.1f) };
    const auto track2 = Stereo::mono (scaled (tone, -0.2f));
    const auto disabled3 = Stereo::mono (sine (rate, 80.0, 0.3f, length));

    const auto play = [&] (float dryWet, bool nullTest)
    {
        SummingRig rig;
        rig.set (ParamIDs::dryWet, dryWet);
        rig.set (ParamIDs::nullTest, nullTest ? 1.0f : 0.0f);
        rig.set (SumParamIDs::trim (2), -6.0f);
        rig.set (SumParamIDs::enable (3), 0.0f);
        rig.addSend (priorityGroup (1), track1);
        rig.addSend (priorityGroup (2), track2);
        rig.addSend (priorityGroup (3), disabled3);
        return rig.run (length);
    };

    const auto correction = play (1.0f, false);
    const auto output = play (c.dryWet, c.nullTest);
    ASSERT_GT (rms (correction.left, length / 2, length), 0.01);

    const float trim2 = std::pow (10.0f, -6.0f * 0.05f);
    const auto tracks = plus (monoOf (track1), scaled (monoOf (track2), trim2));
    const auto expected = minus (scaled (correction.left, c.dryWet), scaled (delayed (tracks, readLag), c.nullTest ? 1.0f : 0.0f));

    EXPECT_LT (maxAbsDifference (output.left, expected, 0, length), 1.0e-6);
    EXPECT_LT (maxAbsDifference (output.right, expected, 0, length), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (SummingEngine, SummingOutputStages,
                          ::testing::Values (OutputStageCase { "NullTest", 1.0f, true },
                                             OutputStageCase { "DryWetHalf", 0.5f, false },
                                             OutputStageCase { "DryWetZeroSilencesAll", 0.0f, false },
                                             OutputStageCase { "DryWetZeroLeavesTheNullTest", 0.0f, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct RolloffCase
{
    const char* name;
    double cornerHz, slope;
    float weightAt110Hz;
    double minRatio, maxRatio; // of the correction's level against the default roll-off
};

void PrintTo (const RolloffCase& c, std::ostream* os) { *os << c.name; }

class SummingRolloff : public ::testing::TestWithParam<RolloffCase>
{
};

TEST_P (SummingRolloff, WeightsTheCorrectionLikeTheMainEngine)
{
    const auto& c = GetParam();
    const size_t length = 48000;
    const auto tone = sine (rate, 110.0, 0.25f, length);
    std::vector<float> weights;

    const auto play = [&] (double cornerHz, double slope)
    {
        SummingRig rig;
        juce::XmlElement state ("PARAMETERS");
        state.setAttribute ("rolloffFreq", cornerHz);
        state.setAttribute ("rolloffSlope", slope);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        rig.processor.setStateInformation (block.getData(), (int) block.getSize());

        rig.addSend (priorityGroup (1), Stereo::mono (tone));
        rig.addSend (priorityGroup (2), Stereo::mono (scaled (tone, -1.0f)));
        const auto output = rig.run (length).left;
        weights = rig.processor.bandRolloffWeights;
        return output;
    };

    const auto reference = play (10000.0, 1.0);
    const auto weighted = play (c.cornerHz, c.slope);

    EXPECT_EQ (weights[80], 1.0f); // 100 Hz
    EXPECT_FLOAT_EQ (weights[90], c.weightAt110Hz);

    // The tone reaches the bands around 110 Hz, weighted about alike, and
    // (more weakly) the unweighted ones up to 100 Hz.
    const double ratio = rms (weighted, length / 2, length) / rms (reference, length / 2, length);
    EXPECT_GE (ratio, c.minRatio);
    EXPECT_LE (ratio, c.maxRatio);
}

INSTANTIATE_TEST_SUITE_P (
    SummingEngine, SummingRolloff,
    ::testing::Values (RolloffCase { "CornerBelowTheBandAttenuates", 100.0, 2.0, (100.0f / 110.0f) * (100.0f / 110.0f), 0.8, 0.92 },
                       // pow of a negative corner to a fractional slope is NaN.
                       RolloffCase { "ANonFiniteWeightCountsAsOne", -50.0, 0.5, 1.0f, 1.0, 1.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (SummingEngine, LeaderAndModeParametersChangeNothing)
{
    const size_t length = 24576;
    const auto tone = sine (rate, 60.0, 0.3f, length);

    const auto play = [&] (bool changed)
    {
        SummingRig rig;
        rig.set (ParamIDs::more, 0.5f);
        rig.set (ParamIDs::tighten, 0.5f);

        if (changed)
        {
            rig.set (ParamIDs::leader, 1.0f);
            rig.set (ParamIDs::modeLeaderAlways, 1.0f);
            rig.set (ParamIDs::modeGreaterWins, 0.0f);
            rig.set (ParamIDs::modeTrajectory, 1.0f);
        }

        rig.addSend (priorityGroup (1), Stereo::mono (scaled (tone, 0.5f)));
        rig.addSend (priorityGroup (2), Stereo::mono (scaled (tone, -1.0f)));
        return rig.run (length).left;
    };

    const auto plain = play (false);
    ASSERT_GT (rms (plain, length / 2, length), 0.01);
    EXPECT_EQ (maxAbsDifference (play (true), plain, 0, length), 0.0);
}

//==============================================================================
struct SuggestionCase
{
    const char* name;
    float masterGain;       // Master track = priority 3's track times this
    bool masterPublished;
    bool priorityEnabled;
    float priorityTrimDb;
    float expectedDb;
};

void PrintTo (const SuggestionCase& c, std::ostream* os) { *os << c.name; }

class TrimSuggestions : public ::testing::TestWithParam<SuggestionCase>
{
};

TEST_P (TrimSuggestions, MatchThePriorityToTheMasterTrack)
{
    const auto& c = GetParam();
    SummingRig rig;
    rig.set (SumParamIDs::enable (3), c.priorityEnabled ? 1.0f : 0.0f);
    rig.set (SumParamIDs::trim (3), c.priorityTrimDb);

    const size_t length = 12288;
    const Stereo track { sine (rate, 70.0, 0.3f, length), noise (length, 0.2f, 3) };
    rig.addSend (priorityGroup (3), track);
    rig.addSend (priorityGroup (1), Stereo::mono (sine (rate, 50.0, 0.2f, length)));

    if (c.masterPublished)
        rig.addSend (bridgeMasterGroup, { scaled (track.left, c.masterGain), scaled (track.right, c.masterGain) });

    // The first block that reads the tracks, then a run of them.
    rig.run (readLag + blockSize);
    EXPECT_NEAR (rig.processor.trimSuggestions[2].load(), c.expectedDb, 0.01f) << "first block";

    rig.run (length);
    EXPECT_NEAR (rig.processor.trimSuggestions[2].load(), c.expectedDb, 0.01f) << "later";

    // Priorities that no send delivers get no suggestion.
    for (int k = 3; k < 8; ++k)
        EXPECT_EQ (rig.processor.trimSuggestions[k].load(), -1000.0f) << k;
}

/** Priority 3's track, a 70 Hz tone, and a Master track that matches it up
    to stepAt and is twice as loud from there on. */
void addTrackAndMasterThatDoubles (SummingRig& rig, size_t stepAt, size_t length)
{
    const auto track = sine (rate, 70.0, 0.3f, length);
    auto master = track;

    for (size_t i = stepAt; i < length; ++i)
        master[i] *= 2.0f;

    rig.addSend (priorityGroup (3), Stereo::mono (track));
    rig.addSend (bridgeMasterGroup, Stereo::mono (master));
}

TEST (SummingEngine, ATrimSuggestionSettlesOverAFewDozenBlocks)
{
    // The Master track doubles its level after 20 blocks: the suggestion
    // leaves 0 dB for +6.02 dB gradually, not with the first block after the
    // step, and has arrived well before a hundred blocks have passed.
    const size_t stepAt = 20 * blockSize;
    SummingRig rig;
    addTrackAndMasterThatDoubles (rig, stepAt, 160 * blockSize);

    // The rig runs up to a timeline position; its output there reads the
    // tracks readLag samples earlier.
    rig.run (readLag + stepAt);
    EXPECT_NEAR (rig.processor.trimSuggestions[2].load(), 0.0f, 0.01f) << "before the step";

    rig.run (readLag + stepAt + blockSize);
    const auto oneBlockLater = rig.processor.trimSuggestions[2].load();
    EXPECT_GT (oneBlockLater, 0.1f);
    EXPECT_LT (oneBlockLater, 1.0f);

    rig.run (readLag + stepAt + 101 * blockSize);
    EXPECT_NEAR (rig.processor.trimSuggestions[2].load(), 6.0206f, 0.02f) << "a hundred blocks later";
}

TEST (SummingEngine, ABlockWithoutTheMasterTrackStartsTheSuggestionAfresh)
{
    // The Master track matches the track until the transport stops for one
    // block, and is twice the track once it plays on.
    const size_t stepAt = 20 * blockSize;
    SummingRig rig;
    addTrackAndMasterThatDoubles (rig, stepAt, 40 * blockSize);

    rig.run (readLag + stepAt);
    ASSERT_NEAR (rig.processor.trimSuggestions[2].load(), 0.0f, 0.01f);

    rig.playHead.playing = false;
    rig.playBlock (blockSize);
    EXPECT_EQ (rig.processor.trimSuggestions[2].load(), -1000.0f);
    EXPECT_EQ (rig.processor.trimCrossSmoothed[2], 0.0f);
    EXPECT_EQ (rig.processor.trimEnergySmoothed[2], 0.0f);

    // Nothing of the match before the stop is left to smooth against: the
    // first block suggests what it hears alone.
    rig.playHead.playing = true;
    rig.run (readLag + stepAt + blockSize);
    EXPECT_NEAR (rig.processor.trimSuggestions[2].load(), 6.0206f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (
    SummingEngine, TrimSuggestions,
    ::testing::Values (SuggestionCase { "IdenticalMasterGivesZero", 1.0f, true, true, 0.0f, 0.0f },
                       SuggestionCase { "TwiceTheAmplitudeGivesPlus6", 2.0f, true, true, 0.0f, 6.0206f },
                       SuggestionCase { "TheTrimDoesNotChangeIt", 2.0f, true, true, -48.0f, 6.0206f },
                       SuggestionCase { "OppositePhaseGivesTheMinimum", -1.0f, true, true, 0.0f, -48.0f },
                       SuggestionCase { "ASilentMasterGivesTheMinimum", 0.0f, true, true, 0.0f, -48.0f },
                       // 300 times the track would be +49.5 dB, beyond the knob.
                       SuggestionCase { "AMasterFarAboveTheTrackGivesTheMaximum", 300.0f, true, true, 0.0f, 48.0f },
                       SuggestionCase { "WithoutMasterThereIsNone", 1.0f, false, true, 0.0f, -1000.0f },
                       SuggestionCase { "ADisabledPriorityHasNone", 1.0f, true, false, 0.0f, -1000.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
