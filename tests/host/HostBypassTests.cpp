/*
 * Loads each plug-in bundle through the test host and turns on the wrapper's own bypass parameter.
 * It then checks that eight blocks of random input come out unchanged, delayed by exactly the
 * reported latency. The case table gives each bundle its block size and expected latency.
 */
#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct BypassedBundleCase
{
    const char* description;
    const char* bundle;
    int maximumBlock;
    int latency;
};

void PrintTo (const BypassedBundleCase& c, std::ostream* os) { *os << c.description; }

class HostBypassInTheHost : public ::testing::TestWithParam<BypassedBundleCase>
{
};
} // namespace

// The wrapper's own bypass parameter (the plug-ins' "bypass" is an ordinary
// parameter) makes the wrapper call processBlockBypassed.
TEST_P (HostBypassInTheHost, PassesTheTrackExactlyAsLateAsTheLatencyReported)
{
    const auto& c = GetParam();
    auto plugin = PluginHost::load (c.bundle, sampleRate, c.maximumBlock);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (sampleRate, c.maximumBlock);
    ASSERT_EQ (PluginHost::latencyOnceReported (*plugin, c.latency), c.latency);

    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValue (1.0f);

    const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    ASSERT_EQ (channels, 2);
    juce::AudioBuffer<float> buffer (channels, c.maximumBlock);
    juce::MidiBuffer midi;
    // A fixed seed makes the noise the same on every run.
    juce::Random random (42);
    std::vector<float> input[2], output[2];

    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < c.maximumBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            // The input is recorded before processBlock overwrites the buffer in place.
            input[ch].insert (input[ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + c.maximumBlock);
        }

        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            output[ch].insert (output[ch].end(), buffer.getReadPointer (ch),
                               buffer.getReadPointer (ch) + c.maximumBlock);
    }

    // With latency 240 and 512-sample blocks, output samples 0..239 must be exactly 0 and output
    // sample 240 must equal input sample 0. The comparison is exact, so any rounding fails the
    // test.
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < output[ch].size(); ++i)
            ASSERT_EQ (output[ch][i], i < (size_t) c.latency ? 0.0f : input[ch][i - (size_t) c.latency])
                << "channel " << ch << " sample " << i;

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (
    HostBypass, HostBypassInTheHost,
    ::testing::Values (BypassedBundleCase { "the main plug-in", SORVANTIS_MAIN_VST3, 512, 240 },
                       BypassedBundleCase { "the summing plug-in", SORVANTIS_SUM_VST3, 256, 512 }));
