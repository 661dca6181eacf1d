#include "engine/BandLanes.h"
#include "tests/KickBassMaterial.h"
#include "tests/SummingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

// The summing engine's output on fixed kick/bass material fed through the
// bridge, recorded as 64-bit hashes of every output sample and of the meters
// and trim suggestions after the last block. Any change in the arithmetic of
// the band work, however small, changes a hash; so does a swapped step or a
// wrong constant anywhere in the block.
namespace
{
using namespace SummingTest;

struct SummingReferenceCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    int priorities;
    float targetEndHz, targetStartHz;
    bool busy; // More, Tighten and Saturation working
    std::uint64_t expectedHash;
};

void PrintTo (const SummingReferenceCase& c, std::ostream* os) { *os << c.name; }

/** Priority k's track: the kick on even, the bass on odd priorities, each at
    its own level and every third one inverted, so that the priorities fight. */
Stereo priorityTrack (const juce::AudioBuffer<float>& material, int k)
{
    const int source = k % 2 == 0 ? 0 : 2;
    const float gain = (k % 3 == 2 ? -1.0f : 1.0f) * (1.0f - 0.08f * (float) k);
    return EngineTest::channelPair (material, source, gain);
}

std::uint64_t runSummingReference (const SummingReferenceCase& c)
{
    SummingRig rig (c.blockSize, c.sampleRate);
    rig.set (ParamIDs::sweep, c.targetEndHz);
    rig.set (ParamIDs::hpf, c.targetStartHz);
    rig.set (ParamIDs::threshold, -60.0f);

    if (c.busy)
    {
        rig.set (ParamIDs::more, 0.3f);
        rig.set (ParamIDs::tighten, 0.5f);
        rig.set (ParamIDs::saturation, 0.4f);
    }

    const int length = (int) (1.5 * c.sampleRate) / c.blockSize * c.blockSize;
    const auto material = makeKickBassMaterial (c.sampleRate, length);
    Stereo master { Signal ((size_t) length, 0.0f), Signal ((size_t) length, 0.0f) };

    for (int k = 0; k < c.priorities; ++k)
    {
        const auto track = priorityTrack (material, k);
        rig.addSend (priorityGroup (k + 1), track);
        master = { EngineTest::plus (master.left, track.left), EngineTest::plus (master.right, track.right) };
    }

    rig.addSend (bridgeMasterGroup, master);
    const auto output = rig.run ((size_t) length);

    EngineTest::Fnv1a hash;
    hash.add (output.left.data(), output.left.size() * sizeof (float));
    hash.add (output.right.data(), output.right.size() * sizeof (float));

    const auto& p = rig.processor;

    for (const auto* meter : { &p.inputBandLevels, &p.sidechainBandLevels, &p.sumBandLevels, &p.fillBandLevels })
        hash.add (meter->data(), meter->size() * sizeof (float));

    for (const auto& levels : p.priorityBandLevels)
        hash.add (levels.data(), levels.size() * sizeof (float));

    for (const auto& suggestion : p.trimSuggestions)
    {
        const float value = suggestion.load();
        hash.add (&value, sizeof (value));
    }

    const int filled = p.filledBandSamples.load();
    hash.add (&filled, sizeof (filled));
    return hash.hash;
}

class SummingReference : public ::testing::TestWithParam<SummingReferenceCase>
{
};
} // namespace

TEST_P (SummingReference, OneLaneOutputMetersAndSuggestionsMatchTheRecording)
{
    const auto& c = GetParam();
    ASSERT_TRUE (BandLanes::useTarget (BandLanes::Target::oneLane));
    const auto hash = runSummingReference (c);
    BandLanes::useBestTarget();

    if (std::getenv ("SORVANTIS_PRINT_REFERENCE") != nullptr)
        std::printf ("%s 0x%016llxull\n", c.name, (unsigned long long) hash);

    EXPECT_EQ (hash, c.expectedHash);
}

// Target Start and End values that cut groups of 4, 8 and 16 bands in their
// middle (band index = frequency - 20 Hz), at three sample rates.
INSTANTIATE_TEST_SUITE_P (
    Summing, SummingReference,
    ::testing::Values (
        SummingReferenceCase { "twoPrioritiesAllBands48k", 48000.0, 512, 2, 160, 20, false, 0x37fbccde11f88f19ull },
        SummingReferenceCase { "twoPrioritiesBusy48k", 48000.0, 512, 2, 120, 37, true, 0x20ad4c19ff55aca2ull },
        SummingReferenceCase { "eightPrioritiesBusy48k", 48000.0, 256, 8, 150, 20, true, 0x5f81871d7aa64d64ull },
        SummingReferenceCase { "fivePrioritiesBusy44k", 44100.0, 441, 5, 103, 29, true, 0xc85d17b0ddfe5671ull },
        SummingReferenceCase { "eightPrioritiesDefault96k", 96000.0, 1024, 8, 131, 45, false, 0xa92a9623b13a7252ull }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
