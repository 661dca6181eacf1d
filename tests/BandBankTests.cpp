/*
 * Tests of the band bank and of preparation. They cover the band list the frequency helper builds,
 * that preparation fills each bank's coefficients and trackers from it, the lookahead latency per
 * sample rate and that the applied delay matches the reported one, the envelope's time constants,
 * the phase tracker's zero-crossing rules, and what a second preparation resets and what it keeps.
 * Each parameterised suite uses a small case struct with a PrintTo, so failure messages name the
 * case rather than dumping its bytes.
 */
#include "engine/BandBank.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace EngineTest;

TEST (BandBank, DefaultBandListRunsFrom20To160HzInOneHertzSteps)
{
    // 20 to 160 Hz inclusive in 1 Hz steps gives 160 − 20 + 1 = 141 bands. Band b must equal
    // exactly 20 + b, so no drift over the 140 additions is allowed.
    const auto bands = BandBank::makeBandFrequencies (20.0f, 160.0f, 1.0f);

    ASSERT_EQ (bands.size(), 141u);
    for (size_t b = 0; b < bands.size(); ++b)
        EXPECT_EQ (bands[b], 20.0f + (float) b) << "band " << b;
}

TEST (BandBank, LastBandSurvivesASmallOvershootOfTheEnd)
{
    // The accumulated 160 lands 0.005 Hz above the end and is still kept; a
    // band 0.015 Hz above it is not.
    EXPECT_EQ (BandBank::makeBandFrequencies (20.0f, 159.995f, 1.0f).size(), 141u);
    // Between them the two cases bound the overshoot the builder tolerates past the end: at least
    // 0.005 Hz, under 0.015 Hz.
    EXPECT_EQ (BandBank::makeBandFrequencies (20.0f, 159.985f, 1.0f).size(), 140u);
}

TEST (BandBank, PreparationBuildsEveryBankForEveryBand)
{
    PreparedEngine engine;
    const auto& p = engine.processor;

    // The default engine's band list is the default range above, and the main banks are built over
    // all 141 bands.
    ASSERT_EQ (p.bandFrequencies.size(), 141u);
    ASSERT_EQ (p.mainBands.numBands(), 141);
    ASSERT_EQ (p.mainBands.numBanks(), (int) SorvantisProcessor::numMainBanks);

    // One coefficient set per band, the framework's band-pass at the band's
    // centre; each of the four banks keeps its own tracker.
    const auto coefficients = p.mainBands.coefficients();

    for (int b = 0; b < 141; ++b)
    {
        // The comparison is exact, so preparation must make the same framework call at 48 kHz with
        // Q 40, not an equivalent formula.
        const auto design = juce::dsp::IIR::Coefficients<float>::makeBandPass (48000.0, p.bandFrequencies[(size_t) b], 40.0f);
        const float* expected = design->getRawCoefficients();
        // Raw coefficients come normalised as b0, b1, b2, a1, a2, so indices 3 and 4 are the
        // feedback terms.
        EXPECT_EQ (coefficients.b0[b], expected[0]) << "band " << b;
        EXPECT_EQ (coefficients.b1[b], expected[1]) << "band " << b;
        EXPECT_EQ (coefficients.b2[b], expected[2]) << "band " << b;
        EXPECT_EQ (coefficients.a1[b], expected[3]) << "band " << b;
        EXPECT_EQ (coefficients.a2[b], expected[4]) << "band " << b;

        for (int bank = 0; bank < SorvantisProcessor::numMainBanks; ++bank)
        {
            const auto tracker = p.mainBands.tracker (bank, b);
            EXPECT_EQ (tracker.frequency, p.bandFrequencies[(size_t) b]);
            // The tracker advances 2π·f/fs per sample. For band 40, at 60 Hz, that is 2π·60/48000
            // ≈ 0.00785 rad.
            EXPECT_EQ (tracker.phaseIncrement, p.bandFrequencies[(size_t) b] * BandBank::twoPi / 48000.0f);
        }
    }

    // Guards against every band sharing one coefficient set: the 20 Hz and 21 Hz bands must differ
    // in feedback.
    EXPECT_NE (coefficients.a1[0], coefficients.a1[1]);
}

// A sample rate and the lookahead, in samples, expected at it; this is also the latency the
// plug-in must report.
struct RateCase
{
    double sampleRate;
    int latency;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

class LookaheadPerSampleRate : public ::testing::TestWithParam<RateCase>
{
};

// The lookahead is 0.005 × rate rounded half to even. A plain round-half-up would fail at 44100
// Hz, where 220.5 must become 220.
TEST_P (LookaheadPerSampleRate, IsFiveMillisecondsRoundedHalfToEven)
{
    const auto rate = GetParam().sampleRate;
    PreparedEngine engine (rate, 256, false);
    EXPECT_EQ (engine.processor.lookaheadSamples, GetParam().latency);
    EXPECT_EQ (engine.processor.getLatencySamples(), GetParam().latency);

    // The delay the plug-in applies is the one it reports.
    const size_t length = engine.seconds (0.1);
    const auto input = Stereo::mono (sine (rate, 1000.0, 0.5f, length));
    const auto output = engine.run (input, {});
    // The left output must equal the 1 kHz input shifted by exactly the latency, within 1e-5. So
    // with these settings the path is a pure delay.
    EXPECT_LT (maxAbsDifference (output.left, delayed (input.left, GetParam().latency), 0, length), 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (BandBank, LookaheadPerSampleRate,
                          ::testing::Values (RateCase { 44100.0, 220 }, // 220.5 rounds to even, down
                                             RateCase { 44300.0, 222 }, // 221.5 rounds to even, up
                                             RateCase { 44140.0, 221 }, // 220.7 rounds to the nearest, up
                                             RateCase { 48000.0, 240 },
                                             RateCase { 88200.0, 441 },
                                             RateCase { 96000.0, 480 },
                                             RateCase { 22050.0, 110 })); // 110.25

// The same check with blocks of 512 and over 0.2 s, with the 44.1 kHz latency of 220 written out
// rather than taken from the table.
TEST (BandBank, ThePluginReportsTheDelayItApplies)
{
    PreparedEngine engine (44100.0, 512, false);
    const size_t length = engine.seconds (0.2);
    const auto input = Stereo::mono (sine (44100.0, 1000.0, 0.5f, length));

    const auto output = engine.run (input, {});

    EXPECT_LT (maxAbsDifference (output.left, delayed (input.left, 220), 0, length), 1.0e-5);
}

//==============================================================================
struct EnvelopeStepCase
{
    const char* name;
    double sampleRate;
    float from, to;        // magnitude before and after the step
    double afterMs;        // one time constant
};

void PrintTo (const EnvelopeStepCase& c, std::ostream* os) { *os << c.name; }

class BandEnvelopeStep : public ::testing::TestWithParam<EnvelopeStepCase>
{
};

TEST_P (BandEnvelopeStep, CoversOneMinusOneOverEOfTheStepInOneTimeConstant)
{
    const auto& c = GetParam();
    PreparedEngine engine (c.sampleRate, 256);
    const auto& p = engine.processor;

    BandState state;
    state.envelope = c.from;
    // One time constant in samples, rounded: 2 ms at 48 kHz is 96 steps, and 80 ms at 44.1 kHz is
    // 3528.
    const auto steps = (int) std::lround (c.afterMs * 0.001 * c.sampleRate);

    for (int i = 0; i < steps; ++i)
        BandBank::stepEnvelope (state, c.to, p.envelopeAttack, p.envelopeRelease);

    // This is the fraction of the step covered, whatever its size or direction. For example, a
    // release from 0.8 that ends at 0.8·e⁻¹ ≈ 0.294 gives (0.294 − 0.8)/(0 − 0.8) ≈ 0.632.
    const double covered = (state.envelope - c.from) / (c.to - c.from);
    // 1 − 1/e ≈ 0.632, as a one-pole follower reaches after one time constant; the tolerance is
    // 0.002.
    EXPECT_NEAR (covered, 1.0 - std::exp (-1.0), 0.002);
}

INSTANTIATE_TEST_SUITE_P (
    BandBank, BandEnvelopeStep,
    ::testing::Values (EnvelopeStepCase { "AttackOf2MsAt48kHz", 48000.0, 0.0f, 1.0f, 2.0 },
                       EnvelopeStepCase { "AttackOf2MsAt96kHz", 96000.0, 0.0f, 0.5f, 2.0 },
                       EnvelopeStepCase { "ReleaseOf80MsAt48kHz", 48000.0, 1.0f, 0.0f, 80.0 },
                       EnvelopeStepCase { "ReleaseOf80MsAt44100Hz", 44100.0, 0.8f, 0.0f, 80.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct CrossingCase
{
    const char* name;
    float lastSample, phase, x;
    float expectedPhase; // before any wrap
    float expectedLastSample;
};

void PrintTo (const CrossingCase& c, std::ostream* os) { *os << c.name; }

class PhaseTrackerStep : public ::testing::TestWithParam<CrossingCase>
{
};

TEST_P (PhaseTrackerStep, FollowsTheCrossingRules)
{
    const auto& c = GetParam();
    BandState state;
    // A fixed increment makes a plain advance visible: a phase of 2.0 becomes 2.01.
    state.phaseIncrement = 0.01f;
    state.lastSample = c.lastSample;
    state.phase = c.phase;

    BandBank::trackBandPhase (state, c.x);

    EXPECT_NEAR (state.phase, c.expectedPhase, 1.0e-5f);
    EXPECT_EQ (state.lastSample, c.expectedLastSample);
}

// A change from negative to non-negative restarts the phase at 0, and from positive to negative
// jumps it to π, but only when the new sample's magnitude exceeds the 1e-5 floor. Otherwise the
// phase just advances, and lastSample always becomes x. A rise to exactly 0 is a sign change below
// the floor. 6.28 + 0.01 passes 2π and wraps once.
INSTANTIATE_TEST_SUITE_P (
    BandBank, PhaseTrackerStep,
    ::testing::Values (
        CrossingCase { "RisingCrossingRestartsAtZero", -0.1f, 2.0f, 0.2f, 0.0f, 0.2f },
        CrossingCase { "FallingCrossingJumpsToPi", 0.1f, 2.0f, -0.2f, BandBank::pi, -0.2f },
        CrossingCase { "TinyRisingCrossingOnlyAdvances", -0.1f, 2.0f, 1.0e-5f, 2.01f, 1.0e-5f },
        CrossingCase { "TinyFallingCrossingOnlyAdvances", 0.1f, 2.0f, -1.0e-5f, 2.01f, -1.0e-5f },
        // The floor is 1e-5: twice that is a crossing.
        CrossingCase { "RisingCrossingJustAboveTheFloorRestarts", -0.1f, 2.0f, 2.0e-5f, 0.0f, 2.0e-5f },
        CrossingCase { "FallingCrossingJustAboveTheFloorJumpsToPi", 0.1f, 2.0f, -2.0e-5f, BandBank::pi, -2.0e-5f },
        // Only the crossing's first sample is held against the floor.
        CrossingCase { "ATinySampleBeforeTheCrossingDoesNotHideIt", -5.0e-6f, 2.0f, 0.2f, 0.0f, 0.2f },
        CrossingCase { "ZeroCountsAsNonNegative", -0.1f, 2.0f, 0.0f, 2.01f, 0.0f },
        CrossingCase { "NoSignChangeAdvances", 0.1f, 2.0f, 0.3f, 2.01f, 0.3f },
        CrossingCase { "PhaseAboveTwoPiWrapsOnce", 0.1f, 6.28f, 0.3f, 6.29f - BandBank::twoPi, 0.3f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (BandBank, ACrossingHiddenBehindATinySampleIsNeverRecognised)
{
    BandState state;
    state.phaseIncrement = 0.01f;
    state.lastSample = -0.2f;
    state.phase = 1.0f;

    // −0.2 to 5e-6 is a crossing below the floor, so the phase only advances to 1.01. Neither 5e-6
    // to 0.3 nor 0.3 to 0.5 changes sign, so the phase ends at 1.03: the crossing is lost, not
    // deferred.
    for (float x : { 5.0e-6f, 0.3f, 0.5f })
        BandBank::trackBandPhase (state, x);

    EXPECT_FLOAT_EQ (state.phase, 1.03f);
}

TEST (BandBank, PhaseStaysWithinZeroAndTwoPiOnARealBand)
{
    PreparedEngine engine;
    auto& p = engine.processor;
    juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeBandPass (48000.0, 60.0, 40.0f));
    auto state = p.mainBands.tracker (SorvantisProcessor::inputBank, 40);
    // The band-pass feeds band 40, at 60 Hz, a beating mix of 60 and 61.3 Hz, so the tracked
    // signal's level and phase wander.
    const auto tone = plus (sine (48000.0, 60.0, 0.3f, 20000), sine (48000.0, 61.3, 0.2f, 20000));
    int crossings = 0;

    for (float x : tone)
    {
        const float before = state.phase;
        const float y = filter.processSample (x);
        BandBank::trackBandPhase (state, y);
        BandBank::stepEnvelope (state, std::abs (y), p.envelopeAttack, p.envelopeRelease);
        ASSERT_GE (state.phase, 0.0f);
        ASSERT_LE (state.phase, BandBank::twoPi);
        // A drop in phase marks a reset to 0, a jump down to π or a wrap. The 20000 samples hold
        // 25 periods at 60 Hz, so more than 20 drops show the tracker follows the band.
        crossings += state.phase < before ? 1 : 0;
    }

    EXPECT_GT (crossings, 20); // 25 periods of the tone
    EXPECT_GT (state.envelope, 0.1f);
}

//==============================================================================
TEST (Preparation, DisplayVectorsKeepTheirStorageAndSignalWhenBandsAreReady)
{
    SorvantisProcessor processor;
    // Addresses are taken before preparation. Equal addresses afterwards, with 141 entries, show
    // the vectors already had room at construction and preparation only refills them.
    const auto* levelsBefore = processor.sumBandLevels.data();
    const auto* weightsBefore = processor.bandRolloffWeights.data();
    const auto* phasesBefore = processor.bandPhaseDifferences.data();

    EXPECT_FALSE (processor.bandsPrepared.load());
    EXPECT_TRUE (processor.bandFrequencies.empty());

    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    EXPECT_TRUE (processor.bandsPrepared.load());
    EXPECT_EQ (processor.sumBandLevels.size(), 141u);
    EXPECT_EQ (processor.sumBandLevels.data(), levelsBefore);
    EXPECT_EQ (processor.bandRolloffWeights.data(), weightsBefore);
    EXPECT_EQ (processor.bandPhaseDifferences.data(), phasesBefore);
    // Before any block has run, every roll-off weight reads 1, so no band is attenuated.
    for (float w : processor.bandRolloffWeights)
        EXPECT_EQ (w, 1.0f);
}

TEST (Preparation, RebuildsTrackersButKeepsDisplayedValuesAndActivity)
{
    PreparedEngine engine;
    auto& p = engine.processor;
    const size_t length = engine.seconds (0.3);
    const auto tone = Stereo::mono (sine (48000.0, 60.0, 0.25f, length));
    // 0.3 s of a 60 Hz tone, with half its inverse as the second signal, leaves band 40 with a
    // shown level and the engine active.
    engine.run (tone, Stereo::mono (scaled (tone.left, -0.5f)));

    const float shownLevel = p.inputBandLevels[40];
    const float a1Before = p.mainBands.coefficients().a1[40];
    ASSERT_GT (shownLevel, 0.1f);
    ASSERT_TRUE (p.processingActive);

    // Preparing again at the same rate and block size yields equal coefficients and zeroed
    // trackers and filter states. The shown levels and processingActive stay, the two onset
    // markers end equal, and samplePosition returns to 0.
    engine.prepare (48000.0, 512);

    EXPECT_EQ (p.inputBandLevels[40], shownLevel);
    EXPECT_EQ (p.mainBands.coefficients().a1[40], a1Before);
    for (int bank = 0; bank < SorvantisProcessor::numMainBanks; ++bank)
    {
        for (int b = 0; b < p.mainBands.numBands(); ++b)
        {
            const auto state = p.mainBands.tracker (bank, b);
            EXPECT_EQ (state.phase, 0.0f);
            EXPECT_EQ (state.lastSample, 0.0f);
            EXPECT_EQ (state.envelope, 0.0f);
            EXPECT_EQ (p.mainBands.filterState (bank, b, 0), 0.0f);
            EXPECT_EQ (p.mainBands.filterState (bank, b, 1), 0.0f);
        }
    }

    EXPECT_TRUE (p.processingActive);
    EXPECT_EQ (p.lastInputOnset, p.lastSidechainOnset);
    EXPECT_EQ (p.samplePosition, 0);
}
