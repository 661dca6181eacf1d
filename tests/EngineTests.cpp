#include "engine/EngineBlock.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int lookahead = 240; // 5 ms at 48 kHz

/** A kick-and-bass style conflict: the sidechain carries a low tone from the
    start, the input the same tone inverted and 25 % louder from inputStart
    on. With inputStart a whole number of half-periods the input is a scaled,
    shifted copy of the sidechain, so both onset detectors see the same shape
    and their onsets lie inputStart + lookahead apart (the input's detector
    follows the delayed input). */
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
        // The input starts 20 ms after the sidechain: onsets 25 ms apart, so
        // the rule decides.
        ModeCase { "GreaterWinsPicksTheLouderInputOverAQuietLeader", nullptr, true, 960, 50.0, true },
        ModeCase { "LeaderAlwaysPicksTheQuietLeader", ParamIDs::modeLeaderAlways, true, 960, 50.0, false },
        ModeCase { "LeaderAlwaysPicksTheInputLeader", ParamIDs::modeLeaderAlways, false, 960, 50.0, true },
        ModeCase { "TrajectoryPicksTheLouderOfTwoRisingSources", ParamIDs::modeTrajectory, true, 960, 50.0, true },
        // Onsets 5 ms apart (the lookahead only), 10 ms and 13 ms apart.
        ModeCase { "AlignedOnsetsLetTheLeaderWinInGreaterWins", nullptr, true, 0, 50.0, false },
        ModeCase { "OnsetsTenMsApartCountAsAligned", nullptr, true, 240, 100.0, false },
        ModeCase { "OnsetsThirteenMsApartDoNot", nullptr, true, 384, 62.5, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct TieCase
{
    const char* name;
    CorrectionMode mode;
    bool leaderIsSidechain;
    float input, sidechain;
    bool inputRising, sidechainRising;
    BandWinner expected;
};

void PrintTo (const TieCase& c, std::ostream* os) { *os << c.name; }

class ConflictTies : public ::testing::TestWithParam<TieCase>
{
};

TEST_P (ConflictTies, AreBrokenByEachRulesOwnPreference)
{
    const auto& c = GetParam();
    EXPECT_EQ (chooseConflictWinner (c.mode, c.leaderIsSidechain, c.input, c.sidechain, c.inputRising, c.sidechainRising),
               c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    BandCorrection, ConflictTies,
    ::testing::Values (
        TieCase { "GreaterWinsTieGoesToInputLeader", CorrectionMode::greaterWins, false, 0.3f, -0.3f, false, false, BandWinner::input },
        TieCase { "GreaterWinsTieGoesToSidechainLeader", CorrectionMode::greaterWins, true, 0.3f, -0.3f, false, false, BandWinner::sidechain },
        TieCase { "GreaterWinsIgnoresLeaderWhenLouder", CorrectionMode::greaterWins, true, 0.31f, -0.3f, false, true, BandWinner::input },
        TieCase { "TrajectoryTieWithNeitherRisingGoesToInput", CorrectionMode::trajectory, true, -0.3f, 0.3f, false, false, BandWinner::input },
        TieCase { "TrajectoryTieWithBothRisingGoesToInput", CorrectionMode::trajectory, true, 0.3f, -0.3f, true, true, BandWinner::input },
        TieCase { "TrajectoryBothRisingLouderSidechain", CorrectionMode::trajectory, false, 0.2f, -0.3f, true, true, BandWinner::sidechain },
        // With neither or both rising the louder source wins, leader or not.
        TieCase { "TrajectoryBothRisingLouderInput", CorrectionMode::trajectory, true, 0.3f, -0.2f, true, true, BandWinner::input },
        TieCase { "TrajectoryNeitherRisingLouderSidechain", CorrectionMode::trajectory, false, -0.2f, 0.3f, false, false, BandWinner::sidechain },
        TieCase { "TrajectoryNeitherRisingLouderInput", CorrectionMode::trajectory, true, -0.3f, 0.2f, false, false, BandWinner::input },
        TieCase { "TrajectoryRisingSidechainBeatsLouderInput", CorrectionMode::trajectory, false, 0.9f, -0.1f, false, true, BandWinner::sidechain },
        TieCase { "TrajectoryRisingInputBeatsLouderSidechain", CorrectionMode::trajectory, true, 0.1f, -0.9f, true, false, BandWinner::input },
        TieCase { "LeaderAlwaysKeepsQuietSidechainLeader", CorrectionMode::leaderAlways, true, 0.9f, -0.1f, true, false, BandWinner::sidechain }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (BandCorrection, TargetStartAboveTargetEndAddsNothingButStillAnalyses)
{
    PreparedEngine engine;
    engine.set (ParamIDs::hpf, 100.0f);
    engine.set (ParamIDs::sweep, 60.0f);
    engine.set (ParamIDs::more, 0.5f);
    const size_t length = engine.seconds (0.5);
    const auto tone = sine (rate, 50.0, 0.25f, length);

    const auto output = engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, -1.0f)));
    const auto& p = engine.processor;

    EXPECT_LT (maxAbsDifference (output.left, delayed (tone, lookahead), 0, length), 1.0e-5);
    EXPECT_EQ (p.filledBandSamples.load(), 0);
    EXPECT_GT (p.inputBandLevels[30], 0.1f);  // 50 Hz analysed
    EXPECT_GT (p.inputBandLevels[40], 0.0f);  // 60 Hz is the last band processed
    EXPECT_EQ (p.inputBandLevels[41], 0.0f);  // 61 Hz and up are not touched
    EXPECT_EQ (p.totalBandSamples.load(), 512 * 141);
}

struct ThresholdCase
{
    const char* name;
    float amplitude;
    float thresholdDb;
    bool fills;
};

void PrintTo (const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class ThresholdGate : public ::testing::TestWithParam<ThresholdCase>
{
};

TEST_P (ThresholdGate, LetsOnlyWinnersAboveItFill)
{
    const auto& c = GetParam();
    PreparedEngine engine;
    engine.set (ParamIDs::threshold, c.thresholdDb);
    const size_t length = engine.seconds (0.5);
    const auto tone = sine (rate, 60.0, c.amplitude, length);

    engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, -1.0f)));

    EXPECT_EQ (engine.processor.filledBandSamples.load() > 0, c.fills);
}

INSTANTIATE_TEST_SUITE_P (
    BandCorrection, ThresholdGate,
    ::testing::Values (
        ThresholdCase { "QuietBandBelowMinus80dB", 5.0e-5f, -80.0f, false },
        ThresholdCase { "ModestBandAboveMinus80dB", 5.0e-3f, -80.0f, true },
        ThresholdCase { "LoudBandAboveMinus40dB", 0.25f, -40.0f, true },
        ThresholdCase { "LoudBandBelowZerodB", 0.25f, 0.0f, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
/** RMS of the tighten term over one 10 ms period of the 100 Hz sidechain
    tone, centred msAfter after the input's transient (in output time). */
double gateAt (const Signal& added, size_t onset, double msAfter)
{
    const auto centre = onset + (size_t) std::lround (msAfter * 48.0);
    return rms (added, centre - 240, centre + 240);
}

struct TightenRun
{
    Signal added;
    size_t onset;
};

/** A steady 100 Hz sidechain and an input that is silent until a short
    high click; with fill and More held off by a 0 dB threshold, the only
    thing added is the Tighten term. */
TightenRun runTighten (bool leaderIsSidechain, float windowMs, float outputDb = 0.0f)
{
    PreparedEngine engine;
    engine.set (ParamIDs::tighten, 1.0f);
    engine.set (ParamIDs::output, outputDb);
    // Written raw, so that windows below the parameter's range reach the engine.
    engine.processor.apvts.getRawParameterValue (ParamIDs::tightenWindow)->store (windowMs);
    engine.set (ParamIDs::threshold, 0.0f);
    engine.set (ParamIDs::leader, leaderIsSidechain ? 1.0f : 0.0f);

    const size_t length = engine.seconds (1.0);
    const size_t click = engine.seconds (0.6) + 100;
    auto input = silence (length);
    const auto burst = sine (rate, 3000.0, 0.5f, length);
    for (size_t i = click; i < click + 96; ++i)
        input[i] = burst[i];

    const auto inputs = Stereo::mono (input);
    const auto output = engine.run (inputs, Stereo::mono (sine (rate, 100.0, 0.3f, length)));
    return { correction (output, inputs), click + (size_t) lookahead };
}
} // namespace

TEST (Tighten, CancelsTheSidechainRightAfterAnInputTransient)
{
    const auto run = runTighten (false, 20.0f);
    const double open = gateAt (run.added, run.onset, 10.0);

    // Closed before the transient, open at once after it (the onset holds the
    // gate for as long as the click stands out, the crossover adds its delay).
    EXPECT_LT (gateAt (run.added, run.onset, -10.0), 1.0e-3 * open);
    EXPECT_GT (gateAt (run.added, run.onset, 0.0), 0.1 * open);
    EXPECT_GT (open, 0.2);
}

struct ReleaseCase
{
    float windowMs;
    double ratioOver20Ms; // gate 40 ms after the transient against 20 ms after
};

class TightenRelease : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P (TightenRelease, DecaysOverTheTightenWindow)
{
    const auto run = runTighten (false, GetParam().windowMs);
    const double ratio = gateAt (run.added, run.onset, 40.0) / gateAt (run.added, run.onset, 20.0);

    EXPECT_NEAR (ratio, GetParam().ratioOver20Ms, 0.03);
}

INSTANTIATE_TEST_SUITE_P (Tighten, TightenRelease,
                          ::testing::Values (ReleaseCase { 20.0f, 0.3679 },  // e^-1
                                             ReleaseCase { 40.0f, 0.6065 })); // e^-0.5

TEST (Tighten, WindowsBelowTwoMillisecondsActAsTwo)
{
    const auto shortest = runTighten (false, 2.0f);
    const auto below = runTighten (false, 0.5f);

    EXPECT_EQ (maxAbsDifference (shortest.added, below.added, 0, shortest.added.size()), 0.0);
    EXPECT_GT (gateAt (shortest.added, shortest.onset, 5.0), 0.05);
}

TEST (Tighten, IsNotScaledByOutput)
{
    const auto plain = runTighten (false, 20.0f, 0.0f);
    const auto louder = runTighten (false, 20.0f, 12.0f);

    ASSERT_GT (gateAt (plain.added, plain.onset, 10.0), 0.2);
    EXPECT_EQ (maxAbsDifference (louder.added, plain.added, 0, plain.added.size()), 0.0);
}

struct LevelStepCase
{
    const char* name;
    float ratio; // input level after the step against before it
    bool opensTheGate;
};

void PrintTo (const LevelStepCase& c, std::ostream* os) { *os << c.name; }

class OnsetDetection : public ::testing::TestWithParam<LevelStepCase>
{
};

TEST_P (OnsetDetection, TakesALevelStepOfMoreThanTwoAndAHalfTimes)
{
    // A settled input level steps up; an onset of the input (the leader)
    // opens the tighten gate against the steady sidechain tone. The threshold
    // of 0 dB keeps fill and More out of the output.
    PreparedEngine engine;
    engine.set (ParamIDs::tighten, 1.0f);
    engine.set (ParamIDs::threshold, 0.0f);

    const size_t step = engine.seconds (0.8), length = step + engine.seconds (0.2);
    Signal input (length, 0.1f);
    std::fill (input.begin() + (long) step, input.end(), 0.1f * GetParam().ratio);
    const auto inputs = Stereo::mono (input);
    const auto output = engine.run (inputs, Stereo::mono (sine (rate, 100.0, 0.3f, length)));
    const auto added = correction (output, inputs);

    // The detector follows the delayed input, so the step reaches it a
    // lookahead later; the gate would be widest open in the 20 ms after that.
    const size_t seen = step + (size_t) lookahead;
    const double afterStep = rms (added, seen, seen + 960);
    const double beforeStep = rms (added, seen - 960, seen);

    EXPECT_LT (beforeStep, 1.0e-3);
    if (GetParam().opensTheGate)
        EXPECT_GT (afterStep, 0.05);
    else
        EXPECT_LT (afterStep, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (Tighten, OnsetDetection,
                          ::testing::Values (LevelStepCase { "StepOf2_2IsNoOnset", 2.2f, false },
                                             LevelStepCase { "StepOf3IsAnOnset", 3.0f, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Tighten, AnInputTransientDoesNotOpenTheGateWhenTheSidechainLeads)
{
    const auto run = runTighten (true, 20.0f);

    EXPECT_LT (gateAt (run.added, run.onset, 5.0), 1.0e-4);
}

//==============================================================================
TEST (EngineMeters, PhaseDifferencesReadZeroInPhaseAndOneInAntiPhase)
{
    const auto phaseAt60Hz = [] (float sidechainGain)
    {
        PreparedEngine engine;
        const size_t length = engine.seconds (0.5);
        const auto tone = sine (rate, 60.0, 0.25f, length);
        engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, sidechainGain)));
        return engine.processor.bandPhaseDifferences;
    };

    const auto inPhase = phaseAt60Hz (0.5f);
    const auto antiPhase = phaseAt60Hz (-0.5f);

    EXPECT_NEAR (inPhase[40], 0.0f, 0.02f);
    EXPECT_NEAR (std::abs (antiPhase[40]), 1.0f, 0.02f);
    // 160 Hz hears nothing of a 60 Hz tone and above Target End is not even
    // processed: exactly 0.
    EXPECT_EQ (antiPhase[140], 0.0f);
}

TEST (EngineMeters, CountersCoverEveryBandOfTheLastBlock)
{
    PreparedEngine engine (rate, 256, true);
    const size_t length = engine.seconds (0.3);
    const auto tone = sine (rate, 60.0, 0.25f, length);

    engine.run (Stereo::mono (tone), Stereo::mono (tone));
    EXPECT_EQ (engine.processor.filledBandSamples.load(), 0);
    EXPECT_EQ (engine.processor.totalBandSamples.load(), 256 * 141);
    for (int b = 0; b <= 100; ++b)
        EXPECT_EQ (engine.processor.fillBandLevels[(size_t) b], 0.0f);

    engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, -1.0f)));
    const int filled = engine.processor.filledBandSamples.load();
    EXPECT_GT (filled, 0);
    EXPECT_LE (filled, 256 * 101); // only bands up to Target End can fill
}

namespace
{
void restoreRollOff (SorvantisProcessor& processor, double cornerHz, double slope)
{
    auto xml = processor.apvts.copyState().createXml();
    xml->setAttribute ("rolloffFreq", cornerHz);
    xml->setAttribute ("rolloffSlope", slope);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
}
} // namespace

TEST (EngineMeters, SavedRollOffShapesTheBandWeights)
{
    PreparedEngine engine;
    restoreRollOff (engine.processor, 100.0, 2.0);

    engine.run (Stereo::mono (sine (rate, 60.0, 0.25f, 512)), {});
    const auto& weights = engine.processor.bandRolloffWeights;

    EXPECT_EQ (weights[80], 1.0f); // 100 Hz
    EXPECT_NEAR (weights[100], 0.6944f, 1.0e-3f); // (100/120)^2
    EXPECT_LT (weights[140], weights[100]);
}

TEST (BandCorrection, AMeaninglessSavedRollOffDoesNotSilenceThePlugin)
{
    PreparedEngine engine;
    restoreRollOff (engine.processor, -5.0, 2.5); // (-5/f)^2.5 has no real value
    const size_t length = engine.seconds (0.5);
    const auto tone = sine (rate, 60.0, 0.25f, length);

    const auto output = engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, -1.0f)));

    EXPECT_GT (engine.processor.filledBandSamples.load(), 0);
    EXPECT_GT (rms (output.left, length / 2, length), 0.5 * rms (tone, length / 2, length));
    for (float w : engine.processor.bandRolloffWeights)
        EXPECT_TRUE (std::isfinite (w));
}

struct RollOffWeightCase
{
    const char* name;
    double cornerHz, slope; // as a restored state carries them
    size_t band;
    float weight;
};

void PrintTo (const RollOffWeightCase& c, std::ostream* os) { *os << c.name; }

class RollOffWeights : public ::testing::TestWithParam<RollOffWeightCase>
{
};

TEST_P (RollOffWeights, NeverAmplifyWhateverTheSavedNumbers)
{
    const auto& c = GetParam();
    PreparedEngine engine;
    restoreRollOff (engine.processor, c.cornerHz, c.slope);

    engine.run (Stereo::mono (sine (rate, 60.0, 0.25f, 512)), {});

    EXPECT_EQ (engine.processor.bandRolloffWeights[c.band], c.weight);
    for (float w : engine.processor.bandRolloffWeights)
        ASSERT_LE (std::abs (w), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (
    BandCorrection, RollOffWeights,
    ::testing::Values (RollOffWeightCase { "NegativeSlopeJustBelowABand", 159.0, -5000.0, 140, 1.0f },
                       RollOffWeightCase { "NegativeCornerWithAnOddNegativeSlope", -159.0, -5001.0, 140, -1.0f },
                       RollOffWeightCase { "CornerBeyondTheFloatRange", 1.0e300, 1.0, 140, 1.0f },
                       RollOffWeightCase { "NegativeCornerBeyondTheFloatRange", -1.0e300, 1.0, 140, 1.0f },
                       RollOffWeightCase { "SlopeBeyondTheFloatRange", 100.0, 1.0e300, 100, 0.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (BandCorrection, ARollOffThatWouldAmplifyLeavesTheCorrectionAsWithoutRollOff)
{
    const auto playConflictAt160Hz = [] (double cornerHz, double slope)
    {
        PreparedEngine engine;
        engine.set (ParamIDs::sweep, 160.0f);
        restoreRollOff (engine.processor, cornerHz, slope);
        const size_t length = engine.seconds (0.5);
        const auto tone = sine (rate, 160.0, 0.25f, length);
        return engine.run (Stereo::mono (tone), Stereo::mono (scaled (tone, -1.0f))).left;
    };

    const auto neutral = playConflictAt160Hz (10000.0, 1.0);
    const auto amplifying = playConflictAt160Hz (159.0, -5000.0);

    EXPECT_EQ (maxAbsDifference (amplifying, neutral, 0, neutral.size()), 0.0);
    EXPECT_LT (rms (neutral, neutral.size() / 2, neutral.size()), 1.0);
}
