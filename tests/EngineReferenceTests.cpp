/*
 * Runs a freshly prepared processor over fixed kick/bass material under several parameter settings
 * and compares one 64-bit hash of its output and final meters with a recorded value. runReference
 * sets up the stereo sidechain bus and the parameters, prepares the processor, feeds whole blocks,
 * and hashes the main output of each block and then the meters. The test forces the one-lane
 * target for the run and restores the best target afterwards.
 */
#include "engine/BandLanes.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "tests/EngineTestSupport.h"
#include "tests/KickBassMaterial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// The engine's output on fixed kick/bass material, recorded as 64-bit hashes
// of every output sample and of the meters after the last block. Any change
// in the arithmetic of the band work, however small, changes a hash; so do a
// swapped step or a wrong constant anywhere in the block.
namespace
{
struct ReferenceCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    float targetEndHz, targetStartHz;
    const char* mode; // "leaderAlways", "greaterWins" or "trajectory"
    bool leaderIsSidechain;
    bool busy; // More, Tighten and Saturation working
    float thresholdDb;
    bool nullTest;
    float dryWet;
    float outputDb;
    std::uint64_t expectedHash;
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// Each call builds its own processor, so no filter or meter state carries over from one case to
// the next.
std::uint64_t runReference (const ReferenceCase& c)
{
    SorvantisProcessor processor;
    auto layout = processor.getBusesLayout();
    // With bus 1 stereo, the four-channel buffer carries the sidechain in channels 2 and 3.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor.setBusesLayout (layout));

    setParameter (processor, ParamIDs::sweep, c.targetEndHz);
    setParameter (processor, ParamIDs::hpf, c.targetStartHz);
    // A mode parameter is 1 only when the string matches exactly, so an unknown mode name leaves
    // all three at 0.
    setParameter (processor, ParamIDs::modeLeaderAlways, std::strcmp (c.mode, "leaderAlways") == 0 ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::modeGreaterWins, std::strcmp (c.mode, "greaterWins") == 0 ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::modeTrajectory, std::strcmp (c.mode, "trajectory") == 0 ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::leader, c.leaderIsSidechain ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::threshold, c.thresholdDb);
    setParameter (processor, ParamIDs::nullTest, c.nullTest ? 1.0f : 0.0f);
    setParameter (processor, ParamIDs::dryWet, c.dryWet);
    setParameter (processor, ParamIDs::output, c.outputDb);

    // Without busy, More, Tighten and Saturation keep their default values.
    if (c.busy)
    {
        setParameter (processor, ParamIDs::more, 0.3f);
        setParameter (processor, ParamIDs::tighten, 0.5f);
        setParameter (processor, ParamIDs::saturation, 0.4f);
    }

    // Rate and block size are set before prepareToPlay, in the same order as PreparedEngine.
    processor.setRateAndBufferSizeDetails (c.sampleRate, c.blockSize);
    processor.prepareToPlay (c.sampleRate, c.blockSize);

    // Two seconds rounded down to whole blocks, so every block is full and copyFrom never reads
    // past the material: at 96 kHz with 1024-sample blocks, 192000 / 1024 = 187, giving 191488
    // samples.
    const int length = (int) (2.0 * c.sampleRate) / c.blockSize * c.blockSize;
    const auto material = makeKickBassMaterial (c.sampleRate, length);
    juce::AudioBuffer<float> buffer (4, c.blockSize);
    juce::MidiBuffer midi;
    EngineTest::Fnv1a hash;

    for (int start = 0; start < length; start += c.blockSize)
    {
        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, material, ch, start, c.blockSize);

        processor.processBlock (buffer, midi);

        // Only the two main channels are hashed; the sidechain channels of the buffer are left
        // out.
        for (int ch = 0; ch < 2; ++ch)
            hash.add (buffer.getReadPointer (ch), sizeof (float) * (size_t) c.blockSize);
    }

    // The meters go in after the last block, in this fixed order; swapping two of them changes the
    // hash.
    for (const auto* meter : { &processor.inputBandLevels, &processor.sidechainBandLevels, &processor.sumBandLevels,
                               &processor.fillBandLevels, &processor.bandPhaseDifferences })
        hash.add (*meter);

    const int filled = processor.filledBandSamples.load();
    hash.add (&filled, sizeof (filled));
    return hash.hash;
}

class EngineReference : public ::testing::TestWithParam<ReferenceCase>
{
};
} // namespace

TEST_P (EngineReference, OneLaneOutputAndMetersMatchTheRecording)
{
    const auto& c = GetParam();
    // Pinning one lane makes the hash independent of which lane target the machine would pick; if
    // it can't be selected, the test stops.
    ASSERT_TRUE (BandLanes::useTarget (BandLanes::Target::oneLane));
    const auto hash = runReference (c);
    // Later tests run with the normal target choice again.
    BandLanes::useBestTarget();

    // With this variable set, each case prints its name and hash in the form of the table's
    // literals, for re-recording.
    if (std::getenv ("SORVANTIS_PRINT_REFERENCE") != nullptr)
        std::printf ("%s 0x%016llxull\n", c.name, (unsigned long long) hash);

    EXPECT_EQ (hash, c.expectedHash);
}

// Target Start and End values that cut groups of 4, 8 and 16 bands in their
// middle (band index = frequency - 20 Hz), at three sample rates.
INSTANTIATE_TEST_SUITE_P (
    Engine, EngineReference,
    ::testing::Values (
        ReferenceCase { "allBandsDefault48k", 48000.0, 512, 160, 20, "greaterWins", false, false, -40, false, 1.0f, 0, 0xf58c3d1d41667180ull },
        ReferenceCase { "allBandsBusy48k", 48000.0, 512, 160, 20, "greaterWins", false, true, -40, false, 1.0f, 0, 0xc63d3856c62f7352ull },
        ReferenceCase { "leaderAlwaysBusy48k", 48000.0, 512, 120, 37, "leaderAlways", true, true, -40, false, 1.0f, 0, 0xddcdb196529985baull },
        ReferenceCase { "trajectoryBusy48k", 48000.0, 256, 103, 20, "trajectory", false, true, -50, false, 1.0f, 0, 0x5d42a882e17c9da9ull },
        ReferenceCase { "trajectoryDefault44k", 44100.0, 441, 150, 26, "trajectory", true, false, -40, false, 1.0f, 0, 0x1da030bde2e747cfull },
        ReferenceCase { "greaterWinsBusy96k", 96000.0, 1024, 131, 45, "greaterWins", true, true, -60, false, 1.0f, -3, 0x80e2b4c629fccfa9ull },
        ReferenceCase { "nullTestDryWet48k", 48000.0, 512, 141, 29, "greaterWins", false, true, -40, true, 0.7f, 2.5f, 0xc78fbf8da81ac6caull }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
