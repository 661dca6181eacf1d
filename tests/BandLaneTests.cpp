#include "engine/BandKernelEntries.h"
#include "engine/BandLanes.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "tests/KickBassMaterial.h"
#include "tests/ParameterSetting.h"
#include "tests/SummingTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

// The wide band kernels against the one-lane kernel, on every instruction set
// this processor has: a band's filter, tracker and envelope must hold the
// same bits whatever the lane width; the output, whose per-sample sums over a
// group of bands are added in another order, must stay within a hair of it.
namespace BandLanes
{
void PrintTo (Target target, std::ostream* os) { *os << nameOf (target); }
} // namespace BandLanes

namespace
{
using BandLanes::Target;

// Blocks of 64 samples for the bit-for-bit runs: thousands, so that every band
// rings up and dies down many times. The sanitized build plays a tenth of
// them, enough to reach every kernel path under its checks.
#ifdef SORVANTIS_SANITIZED
constexpr int bitExactBlocks = 200;
#else
constexpr int bitExactBlocks = 2000;
#endif

/** Forces one target for the life of the object. */
struct ScopedTarget
{
    explicit ScopedTarget (Target target) { EXPECT_TRUE (BandLanes::useTarget (target)); }
    ~ScopedTarget() { BandLanes::useBestTarget(); }
};

struct Run
{
    std::vector<float> outputLeft, outputRight;
    std::vector<std::vector<float>> bankArrays; // every bank's s1, s2, lastSample, phase, envelope
    std::vector<float> meters;
};

struct Scenario
{
    double sampleRate;
    int blockSize;
    int blocks;
    const char* mode;
    bool busy;
};

/** Plays the kick/bass material through a main processor on the given target.
    Target End moves between two values that cut groups of 4, 8 and 16 bands in
    their middle, so bands stop and resume in partly processed groups; Target
    Start does the same at the low end. */
Run playMain (Target target, const Scenario& s)
{
    ScopedTarget scoped (target);
    SorvantisProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor.setBusesLayout (layout));

    setParameter (processor, ParamIDs::modeLeaderAlways, std::strcmp (s.mode, "leaderAlways") == 0 ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::modeGreaterWins, std::strcmp (s.mode, "greaterWins") == 0 ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::modeTrajectory, std::strcmp (s.mode, "trajectory") == 0 ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::hpf, 37.0f);
    setParameter (processor, ParamIDs::threshold, -60.0f);

    if (s.busy)
    {
        setParameter (processor, ParamIDs::more, 0.3f);
        setParameter (processor, ParamIDs::tighten, 0.5f);
        setParameter (processor, ParamIDs::saturation, 0.4f);
    }

    processor.setRateAndBufferSizeDetails (s.sampleRate, s.blockSize);
    processor.prepareToPlay (s.sampleRate, s.blockSize);

    const int length = s.blocks * s.blockSize;
    const auto material = makeKickBassMaterial (s.sampleRate, length);
    juce::AudioBuffer<float> buffer (4, s.blockSize);
    juce::MidiBuffer midi;
    Run run;

    for (int block = 0; block < s.blocks; ++block)
    {
        setParameter (processor, ParamIDs::sweep, (block / 50) % 2 == 0 ? 103.0f : 150.0f);

        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, material, ch, block * s.blockSize, s.blockSize);

        processor.processBlock (buffer, midi);
        run.outputLeft.insert (run.outputLeft.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + s.blockSize);
        run.outputRight.insert (run.outputRight.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + s.blockSize);
    }

    const int numBands = processor.mainBands.numBands();

    for (int bank = 0; bank < processor.mainBands.numBanks(); ++bank)
    {
        const auto arrays = processor.mainBands.bank (bank);

        for (const float* values : { arrays.s1, arrays.s2, arrays.lastSample, arrays.phase, arrays.envelope })
            run.bankArrays.emplace_back (values, values + numBands);
    }

    for (const auto* meter : { &processor.inputBandLevels, &processor.sidechainBandLevels, &processor.sumBandLevels })
        run.meters.insert (run.meters.end(), meter->begin(), meter->end());

    return run;
}

/** Plays kick/bass material through a summing processor on the given target:
    the given number of priority tracks (the kick on even, the bass on odd
    priorities, every third one inverted) and their sum as the Master track,
    sent through the bridge. Target End moves as in playMain. */
Run playSumming (Target target, double sampleRate, int blockSize, int blocks, int priorities)
{
    ScopedTarget scoped (target);
    SummingTest::SummingRig rig (blockSize, sampleRate);
    rig.set (ParamIDs::hpf, 37.0f);
    rig.set (ParamIDs::threshold, -60.0f);
    rig.set (ParamIDs::more, 0.3f);
    rig.set (ParamIDs::tighten, 0.5f);
    rig.set (ParamIDs::saturation, 0.4f);

    const int length = blocks * blockSize;
    const auto material = makeKickBassMaterial (sampleRate, length);
    SummingTest::Stereo master { SummingTest::Signal ((size_t) length, 0.0f), SummingTest::Signal ((size_t) length, 0.0f) };

    for (int k = 0; k < priorities; ++k)
    {
        const int source = k % 2 == 0 ? 0 : 2;
        const float gain = (k % 3 == 2 ? -1.0f : 1.0f) * (1.0f - 0.08f * (float) k);
        SummingTest::Stereo track { SummingTest::Signal ((size_t) length), SummingTest::Signal ((size_t) length) };

        for (int i = 0; i < length; ++i)
        {
            track.left[(size_t) i] = gain * material.getSample (source, i);
            track.right[(size_t) i] = gain * material.getSample (source + 1, i);
            master.left[(size_t) i] += track.left[(size_t) i];
            master.right[(size_t) i] += track.right[(size_t) i];
        }

        rig.addSend (SummingTest::priorityGroup (k + 1), track);
    }

    rig.addSend (bridgeMasterGroup, master);
    Run run;

    for (int block = 0; block < blocks; ++block)
    {
        rig.set (ParamIDs::sweep, (block / 50) % 2 == 0 ? 103.0f : 150.0f);
        const auto output = rig.playBlock (blockSize);
        run.outputLeft.insert (run.outputLeft.end(), output.getReadPointer (0), output.getReadPointer (0) + blockSize);
        run.outputRight.insert (run.outputRight.end(), output.getReadPointer (1), output.getReadPointer (1) + blockSize);
    }

    const auto& bands = rig.processor.priorityBands;

    for (int bank = 0; bank < bands.numBanks(); ++bank)
    {
        const auto arrays = bands.bank (bank);

        for (const float* values : { arrays.s1, arrays.s2, arrays.lastSample, arrays.phase, arrays.envelope })
            run.bankArrays.emplace_back (values, values + bands.numBands());
    }

    for (const auto& levels : rig.processor.priorityBandLevels)
        run.meters.insert (run.meters.end(), levels.begin(), levels.end());

    run.meters.insert (run.meters.end(), rig.processor.sumBandLevels.begin(), rig.processor.sumBandLevels.end());
    return run;
}

void expectSameBankBits (const Run& wide, const Run& reference)
{
    ASSERT_EQ (wide.bankArrays.size(), reference.bankArrays.size());

    for (size_t array = 0; array < reference.bankArrays.size(); ++array)
        for (size_t b = 0; b < reference.bankArrays[array].size(); ++b)
            ASSERT_EQ (std::memcmp (&wide.bankArrays[array][b], &reference.bankArrays[array][b], sizeof (float)), 0)
                << "bank array " << array << ", band " << b << ": " << wide.bankArrays[array][b]
                << " against " << reference.bankArrays[array][b];

    EXPECT_EQ (wide.meters, reference.meters);
}

class WideKernels : public ::testing::TestWithParam<Target>
{
protected:
    void SetUp() override
    {
        if (! BandLanes::isSupported (GetParam()))
            GTEST_SKIP() << BandLanes::nameOf (GetParam()) << " is not available on this processor";
    }
};

double peakOf (const std::vector<float>& a)
{
    double peak = 0.0;
    for (float x : a)
        peak = std::max (peak, (double) std::abs (x));
    return peak;
}

double worstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

TEST_P (WideKernels, KeepEveryBandStateToTheBitAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const Scenario scenario { rate, 64, bitExactBlocks, "trajectory", true };
        expectSameBankBits (playMain (GetParam(), scenario), playMain (Target::oneLane, scenario));
    }
}

TEST_P (WideKernels, KeepEveryPriorityBandStateToTheBitAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        expectSameBankBits (playSumming (GetParam(), rate, 64, bitExactBlocks, 5),
                            playSumming (Target::oneLane, rate, 64, bitExactBlocks, 5));
    }
}

TEST_P (WideKernels, GiveTheOneLaneOutputInEveryConflictRule)
{
    for (const char* mode : { "leaderAlways", "greaterWins", "trajectory" })
    {
        SCOPED_TRACE (mode);
        const Scenario scenario { 48000.0, 512, 200, mode, true };
        const auto reference = playMain (Target::oneLane, scenario);
        const auto wide = playMain (GetParam(), scenario);
        const double tolerance = 1.0e-5 * peakOf (reference.outputLeft);

        ASSERT_GT (peakOf (reference.outputLeft), 0.1);
        EXPECT_LE (worstDifference (wide.outputLeft, reference.outputLeft), tolerance);
        EXPECT_LE (worstDifference (wide.outputRight, reference.outputRight), tolerance);
    }
}

TEST_P (WideKernels, GiveTheOneLaneSummingOutputWithTwoAndEightPriorities)
{
    for (int priorities : { 2, 8 })
    {
        SCOPED_TRACE (priorities);
        const auto reference = playSumming (Target::oneLane, 48000.0, 512, 200, priorities);
        const auto wide = playSumming (GetParam(), 48000.0, 512, 200, priorities);
        const double tolerance = 1.0e-5 * peakOf (reference.outputLeft);

        ASSERT_GT (peakOf (reference.outputLeft), 0.01);
        EXPECT_LE (worstDifference (wide.outputLeft, reference.outputLeft), tolerance);
        EXPECT_LE (worstDifference (wide.outputRight, reference.outputRight), tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P (BandLanes, WideKernels, ::testing::Values (Target::sse2, Target::avx2, Target::avx512),
                          [] (const auto& testInfo) { return std::string (BandLanes::nameOf (testInfo.param)); });

TEST (BandLanes, TheWidestTargetThisProcessorHasIsTheDefault)
{
    BandLanes::useBestTarget();
    const auto active = BandLanes::activeTarget();
    EXPECT_TRUE (BandLanes::isSupported (active));

    for (auto wider : { Target::avx512, Target::avx2, Target::sse2 })
    {
        if (wider == active)
            break;

        EXPECT_FALSE (BandLanes::isSupported (wider)) << BandLanes::nameOf (wider) << " is there but unused";
    }
}

//==============================================================================
// Every target must run the kernels built for its own instruction set: one
// built for a wider set crashes a processor that lacks it. The kernels' sums
// tell them apart on a block made for it: sixteen bands whose only
// contribution is Tighten through a pass-through filter, each adding its band
// weight to samples that hold 1.0. The weights are multiples of 2^-24, half
// the last bit of 1.0, so what rounding leaves of them depends on how many
// bands a kernel adds together before it adds them to the sample: its width.
namespace
{
struct LaneArray
{
    alignas (BandLanes::alignmentBytes) float at[BandLanes::maxLanes] {};
};

class KernelProbe
{
public:
    static constexpr int numSamples = 3;

    KernelProbe()
    {
        // 2^-24 times these: 0, 2, 4 and 3 last bits of 1.0 survive in groups of 1, 4, 8 and 16 bands.
        const int halfBits[BandLanes::maxLanes] = { 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0 };

        for (int b = 0; b < BandLanes::maxLanes; ++b)
        {
            passThrough.at[b] = 1.0f;
            weights.at[b] = std::ldexp ((float) halfBits[b], -24);

            // Every band's envelope is 1 from the first sample on: not quiet.
            for (auto& bank : banks)
                bank[4].at[b] = 1.0f;
        }
    }

    /** Output samples, left then right, after the main band work. */
    std::vector<float> runMain (int (*kernel) (const BandLanes::MainBandWork&) noexcept)
    {
        BandLanes::MainBandWork w;
        static_cast<BandLanes::BandStage&> (w) = stage();
        w.dryLeft = silence.data();
        w.dryRight = silence.data();
        w.sidechainLeft = minusOne.data(); // leader input: Tighten takes the sidechain's band, inverted
        w.sidechainForRight = minusOne.data();
        w.tightenGate = gateOpen.data();
        w.input = bank (0);
        w.sidechain = bank (1);
        w.sumLeft = bank (2);
        w.sumRight = bank (3);
        w.outputLeft = outputLeft.data();
        w.outputRight = outputRight.data();
        w.inputLevels = levels[0].at;
        w.sidechainLevels = levels[1].at;
        w.sumLevels = levels[2].at;
        w.fillLevels = levels[3].at;

        kernel (w);
        return outputs();
    }

    /** Output samples after the summing band work. */
    std::vector<float> runPriority (int (*kernel) (const BandLanes::PriorityBandWork&) noexcept)
    {
        BandLanes::PriorityBandWork w;
        static_cast<BandLanes::BandStage&> (w) = stage();
        w.active[0] = true; // priority 1 alone, inverted by Tighten

        for (int k = 0; k < BandLanes::maxPriorities; ++k)
        {
            w.tracks[k] = minusOne.data();
            w.tightenGates[k] = gateOpen.data();
            w.priorities[k] = bank (k);
            w.priorityLevels[k] = levels[k].at;
        }

        w.mix = bank (BandLanes::maxPriorities);
        w.output = outputLeft.data();
        w.mixLevels = levels[8].at;
        w.fillLevels = levels[9].at;

        kernel (w);
        return outputs();
    }

private:
    BandLanes::BandStage stage()
    {
        BandLanes::BandStage s;
        s.numSamples = numSamples;
        s.startBand = 0;
        s.endBand = BandLanes::maxLanes;
        s.thresholdGain = 1.0e30f; // no band leads: neither fill nor More
        s.tightenAmount = 1.0f;
        s.weights = weights.at;
        s.coefficients = { passThrough.at, zero.at, zero.at, zero.at, zero.at, zero.at };
        s.envelope = { 1.0f, 1.0f };
        return s;
    }

    BandLanes::Bank bank (int index)
    {
        auto& arrays = banks[(size_t) index];
        return { arrays[0].at, arrays[1].at, arrays[2].at, arrays[3].at, arrays[4].at };
    }

    std::vector<float> outputs() const
    {
        auto all = outputLeft;
        all.insert (all.end(), outputRight.begin(), outputRight.end());
        return all;
    }

    LaneArray passThrough, zero, weights;
    std::array<std::array<LaneArray, 5>, BandLanes::maxPriorities + 1> banks {}; // s1, s2, lastSample, phase, envelope
    std::array<LaneArray, 10> levels {};
    std::vector<float> silence = std::vector<float> (numSamples, 0.0f);
    std::vector<float> minusOne = std::vector<float> (numSamples, -1.0f);
    std::vector<float> gateOpen = std::vector<float> (numSamples, 1.0f);
    std::vector<float> outputLeft = std::vector<float> (numSamples, 1.0f);
    std::vector<float> outputRight = std::vector<float> (numSamples, 1.0f);
};

struct KernelEntries
{
    Target target;
    int (*main) (const BandLanes::MainBandWork&) noexcept;
    int (*priority) (const BandLanes::PriorityBandWork&) noexcept;
};

const KernelEntries kernelsOfEachTarget[] = {
    { Target::oneLane, BandLanes::runMainBandsOneLane, BandLanes::runPriorityBandsOneLane },
    { Target::sse2, BandLanes::runMainBandsSse2, BandLanes::runPriorityBandsSse2 },
    { Target::avx2, BandLanes::runMainBandsAvx2, BandLanes::runPriorityBandsAvx2 },
    { Target::avx512, BandLanes::runMainBandsAvx512, BandLanes::runPriorityBandsAvx512 },
};
} // namespace

TEST (BandLanes, EveryTargetRunsTheKernelsBuiltForItsOwnInstructionSet)
{
    for (const auto& own : kernelsOfEachTarget)
    {
        if (! BandLanes::isSupported (own.target))
            continue;

        SCOPED_TRACE (BandLanes::nameOf (own.target));
        ScopedTarget scoped (own.target);
        const auto dispatchedMain = KernelProbe().runMain (BandLanes::runMainBands);
        const auto dispatchedPriority = KernelProbe().runPriority (BandLanes::runPriorityBands);

        for (const auto& kernels : kernelsOfEachTarget)
        {
            if (! BandLanes::isSupported (kernels.target))
                continue;

            const bool ownKernels = kernels.target == own.target;
            EXPECT_EQ (KernelProbe().runMain (kernels.main) == dispatchedMain, ownKernels)
                << "main band work against the kernel of " << BandLanes::nameOf (kernels.target);
            EXPECT_EQ (KernelProbe().runPriority (kernels.priority) == dispatchedPriority, ownKernels)
                << "summing band work against the kernel of " << BandLanes::nameOf (kernels.target);
        }
    }
}
