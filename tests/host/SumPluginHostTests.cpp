#include "tests/host/PluginHost.h"
#include "tests/TestPlayHead.h"

#include "bridge/PVBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int latency = 2 * blockSize; // of the sends and of the summing plug-in alike
constexpr double twoPi = 6.283185307179586;

// Bridge groups as the sends' "Priority" choice numbers them.
constexpr int priority1 = 0;
constexpr int priority2 = 1;
constexpr int masterGroup = 8;

/** A session as a host runs it: send instances on their tracks and one summing
    instance on the master bus, all driven by one play head. */
class SumPluginSessionInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Far out on the timeline: whatever else publishes into the bundles'
        // section (other tests, other plug-ins of this user) cannot cover the
        // windows this session reads.
        playHead.timeInSamples = startPosition;

        sum = PluginHost::load (SORVANTIS_SUM_VST3, sampleRate, blockSize);
        ASSERT_NE (sum, nullptr);
        sum->setPlayHead (&playHead);
    }

    void TearDown() override
    {
        sends.clear();
        sum.reset();
    }

    /** Loads a send instance on the group; its track is given per block to play. */
    void addSend (int groupIndex)
    {
        auto send = PluginHost::load (SORVANTIS_SEND_VST3, sampleRate, blockSize);
        ASSERT_NE (send, nullptr);
        send->setPlayHead (&playHead);
        send->getParameters()[0]->setValueNotifyingHost ((float) groupIndex / 8.0f);
        send->prepareToPlay (sampleRate, blockSize);
        sends.push_back (std::move (send));
    }

    /** One block of the session: every send processes its track's block, then
        the summing instance processes its own (its input carries nothing of
        use). Returns the master bus: the sends' outputs plus the summing
        instance's, left channel. */
    std::vector<float> playBlock (const std::vector<std::vector<float>>& tracks, size_t offset)
    {
        juce::MidiBuffer midi;
        std::vector<float> master ((size_t) blockSize, 0.0f);

        for (size_t s = 0; s < sends.size(); ++s)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, offset + (size_t) i < tracks[s].size() ? tracks[s][offset + (size_t) i] : 0.0f);

            sends[s]->processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
                master[(size_t) i] += buffer.getSample (0, i);
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        sum->processBlock (buffer, midi);
        lastSumOutput.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);

        for (int i = 0; i < blockSize; ++i)
            master[(size_t) i] += buffer.getSample (0, i);

        if (playHead.playing)
            playHead.timeInSamples += blockSize;

        return master;
    }

    static std::vector<float> tone (double hz, float amplitude, size_t length)
    {
        std::vector<float> s (length);
        for (size_t i = 0; i < length; ++i)
            s[i] = amplitude * (float) std::sin (twoPi * hz * (double) i / sampleRate);
        return s;
    }

    static double rms (const std::vector<float>& s, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) s[i] * s[i];
        return std::sqrt (sum / (double) (to - from));
    }

    std::unique_ptr<juce::AudioPluginInstance> sum;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> sends;
    TestPlayHead playHead;
    static constexpr juce::int64 startPosition = (juce::int64) 1 << 33;
    std::vector<float> lastSumOutput;
};

bool isSilent (const std::vector<float>& samples)
{
    for (auto x : samples)
        if (x != 0.0f)
            return false;
    return true;
}
} // namespace

TEST_F (SumPluginSessionInHost, ShowsItsNameVendorAndParametersAndReportsTwoBlocksOfLatency)
{
    EXPECT_EQ (sum->getName(), "Sorvantis Polyvane Sum");

    const auto description = sum->getPluginDescription();
    EXPECT_EQ (description.manufacturerName, "Quenderby");
    EXPECT_EQ (description.version, "2.1.0");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;

    // Its own 29, then the wrapper's host-bypass parameter.
    const auto& params = sum->getParameters();
    ASSERT_EQ (params.size(), 30);
    EXPECT_EQ (params[0]->getName (64), "Bypass");
    EXPECT_EQ (params[15]->getName (64), "Trim 1");
    EXPECT_EQ (params[28]->getName (64), "Enable 8");

    ASSERT_EQ (sum->getBusCount (true), 1);
    ASSERT_EQ (sum->getBusCount (false), 1);

    EXPECT_EQ (sum->getLatencySamples(), 0);
    sum->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (PluginHost::latencyOnceReported (*sum, latency), latency);
    sum->releaseResources();
}

TEST_F (SumPluginSessionInHost, RestoresTheCancelledLowEndAtTheMasterAndFallsSilentWhenStopped)
{
    addSend (priority1);
    addSend (priority2);
    addSend (masterGroup);
    ASSERT_FALSE (HasFatalFailure());
    sum->prepareToPlay (sampleRate, blockSize);

    const size_t length = 96 * (size_t) blockSize; // about a second
    const auto kick = tone (60.0, 0.25f, length);
    std::vector<float> bass (kick);
    for (auto& x : bass)
        x = -x;
    const std::vector<std::vector<float>> tracks { kick, bass, kick };

    std::vector<float> master;
    std::vector<float> correction;

    for (size_t offset = 0; offset < length; offset += blockSize)
    {
        const auto block = playBlock (tracks, offset);
        master.insert (master.end(), block.begin(), block.end());
        correction.insert (correction.end(), lastSumOutput.begin(), lastSumOutput.end());
    }

    // The tracks alone cancel at the master; the correction brings their low
    // end back, in the first priority's phase, as late as the sends delay them.
    const size_t from = length / 2;
    EXPECT_GT (rms (master, from, length), 0.9 * rms (kick, from, length))
        << "nothing restored: did every send get a bridge slot?";

    double alignment = 0.0;
    for (size_t i = from; i < length; ++i)
        alignment += (double) correction[i] * kick[i - (size_t) latency];
    EXPECT_GT (alignment, 0.0);

    // Stopped, the summing instance reads nothing; after its eight blocks of
    // tails it falls silent.
    playHead.playing = false;

    for (int block = 0; block < 8; ++block)
        playBlock (tracks, length);

    for (int block = 0; block < 4; ++block)
    {
        playBlock (tracks, length);
        EXPECT_TRUE (isSilent (lastSumOutput)) << "stopped block " << 9 + block;
    }
}
