/*
 * Loads the built main plug-in through the test host and checks what a host sees: its name, its
 * description, its parameters in order, its buses and its latency. Further tests check which
 * sidechain layouts it accepts, that processing gives finite output, and that an editor can be
 * opened and closed repeatedly while another thread processes audio. playConflict mixes a low tone
 * with an anti-phase sidechain at a given Dry/Wet and measures RMS levels over the second half.
 * Those levels check that the low band comes back when wet and that the plug-in acts as a pure
 * delay when dry. A final test checks that the delay stays exact across blocks of changing length.
 */
#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The position in this list is the parameter index, so index 10 is "Dry/Wet", which later tests
// set directly.
const char* const expectedParameterNames[] = {
    "Bypass", "Leader SC Right", "Leader Always", "Greater Wins", "Trajectory", "Null Test",
    "Threshold", "Target End", "More", "Output", "Dry/Wet", "Saturation", "Target Start",
    "Tighten", "Tighten Window", "SC Trim",
};

class MainPluginInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = PluginHost::load (SORVANTIS_MAIN_VST3, sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (MainPluginInHost, ShowsItsNameVendorAndParameters)
{
    EXPECT_EQ (plugin->getName(), "Sorvantis");

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.manufacturerName, "Quenderby");
    EXPECT_EQ (description.version, "2.1.0");
    EXPECT_FALSE (description.isInstrument);

    // The plug-in's own parameters come first, in order. The VST3 wrapper then
    // appends its host-bypass parameter, because "Bypass" above is an ordinary
    // parameter and not the host's bypass switch.
    const auto& params = plugin->getParameters();
    const int ownCount = (int) std::size (expectedParameterNames);
    ASSERT_EQ (params.size(), ownCount + 1);

    for (int i = 0; i < ownCount; ++i)
        EXPECT_EQ (params[i]->getName (64), expectedParameterNames[i]) << "parameter " << i;
}

TEST_F (MainPluginInHost, ReportsItsBusesAndLatency)
{
    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Main");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getChannelCountOfBus (true, 0), 2);
    EXPECT_EQ (plugin->getChannelCountOfBus (false, 0), 2);

    plugin->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (plugin->getLatencySamples(), 240);
    plugin->releaseResources();
}

TEST_F (MainPluginInHost, AcceptsStereoSidechainAndRefusesMonoSidechain)
{
    auto layout = plugin->getBusesLayout();

    // A mono sidechain must be refused. Stereo and disabled must both be accepted, with 2 and 0
    // channels.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->setBusesLayout (layout));

    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    EXPECT_EQ (plugin->getChannelCountOfBus (true, 1), 2);

    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    EXPECT_EQ (plugin->getChannelCountOfBus (true, 1), 0);
}

TEST_F (MainPluginInHost, ProcessesBlocksWithTheSidechainEnabled)
{
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    plugin->prepareToPlay (sampleRate, blockSize);
    const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    // Two main input channels plus two sidechain channels.
    ASSERT_EQ (channels, 4);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (block * blockSize + i)));

        plugin->processBlock (buffer, midi);

        // Only the first two channels are checked, because they are the output bus.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    plugin->releaseResources();
}

TEST_F (MainPluginInHost, OpensAndClosesItsEditorWhileAudioRuns)
{
    ASSERT_TRUE (plugin->hasEditor());

    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    plugin->prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> processedBlocks { 0 };

    // Keeps processing until running is cleared, while the main thread opens and closes editors.
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;
        int block = 0;

        while (running.load())
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.004f * (float) (block * blockSize + i) * (float) (ch + 1)));

            plugin->processBlock (buffer, midi);
            ++block;
            processedBlocks.store (block);
        }
    });

    const auto waitForBlocks = [&] (int count)
    {
        // The target is relative to the current count, so each call waits for new blocks.
        const auto target = processedBlocks.load() + count;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (processedBlocks.load() < target && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);

        return processedBlocks.load() >= target;
    };

    int openedEditors = 0;

    for (int round = 0; round < 12; ++round)
    {
        // Owned by the unique_ptr, so each round ends by destroying the editor: 12 open and close
        // cycles in all.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        // Breaking here leaves openedEditors below 12, so the final check fails.
        if (editor == nullptr)
            break;

        ++openedEditors;
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_TRUE (waitForBlocks (3)) << "audio stalls while the editor is open";

        // Long enough for the editor's timer to copy the meters a few times.
        juce::Thread::sleep (round % 3 == 0 ? 60 : 5);
    }

    running.store (false);
    audioThread.join();
    plugin->releaseResources();

    EXPECT_EQ (openedEditors, 12);
}

namespace
{
double rmsOf (const std::vector<float>& s, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        sum += (double) s[i] * s[i];
    // from must be below s.size(), or the division is by zero.
    return std::sqrt (sum / (double) (s.size() - from));
}

/** Plays a kick-like tone on the track and a bass in anti-phase on the
    sidechain through the plug-in, and returns the level of what the listener
    hears in the second half: the plug-in's output plus the other source,
    delayed by the latency the host compensates. */
struct MixResult
{
    int latency = 0;
    double trackLevel = 0.0, rawLevel = 0.0, mixLevel = 0.0;
};

MixResult playConflict (float dryWet)
{
    constexpr double rate = 44100.0;
    constexpr int block = 441;
    MixResult result;

    auto plugin = PluginHost::load (SORVANTIS_MAIN_VST3, rate, block);
    if (plugin == nullptr)
        return result;

    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    // Set before prepareToPlay, so processing starts at this value.
    plugin->getParameters()[10]->setValue (dryWet); // "Dry/Wet", 0 to 1
    plugin->prepareToPlay (rate, block);

    result.latency = PluginHost::latencyOnceReported (*plugin, 220);

    // 200 blocks of 441 samples at 44100 Hz give 88200 samples.
    const int blocks = 200; // two seconds
    const size_t length = (size_t) (blocks * block);
    std::vector<float> track (length), other (length), rawSum (length), mixed (length);
    for (size_t i = 0; i < length; ++i)
    {
        track[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * (double) i / rate);
        // other is -0.8 times track, so their raw sum is 0.2 times track. A 0.3-peak sine has an
        // RMS near 0.212, and the raw sum near 0.042.
        other[i] = -0.8f * track[i];
        rawSum[i] = track[i] + other[i];
    }

    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        const size_t start = (size_t) (b * block);
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, track[start + (size_t) i]);
            buffer.setSample (1, i, track[start + (size_t) i]);
            buffer.setSample (2, i, other[start + (size_t) i]);
            buffer.setSample (3, i, other[start + (size_t) i]);
        }

        plugin->processBlock (buffer, midi);

        for (int i = 0; i < block; ++i)
        {
            const auto at = start + (size_t) i;
            // The listener hears the other source delayed by the same latency, as host delay
            // compensation would do.
            const float compensatedOther = at >= (size_t) result.latency ? other[at - (size_t) result.latency] : 0.0f;
            mixed[at] = buffer.getSample (0, i) + compensatedOther;
        }
    }

    plugin->releaseResources();

    // Measures from sample 44100 onward, skipping the start-up.
    const size_t settled = length / 2;
    result.trackLevel = rmsOf (track, settled);
    result.rawLevel = rmsOf (rawSum, settled);
    result.mixLevel = rmsOf (mixed, settled);
    return result;
}
} // namespace

TEST (MainPluginHostAudio, ReportsTheRoundedLookaheadAt44100Hz)
{
    EXPECT_EQ (playConflict (1.0f).latency, 220); // 220.5 rounded to even
}

TEST (MainPluginHostAudio, RestoresALowBandThatTheSidechainWouldCancel)
{
    const auto dry = playConflict (0.0f);
    const auto wet = playConflict (1.0f);

    // Mixed raw the two leave only a fifth of the track's low end; fully dry
    // the plug-in is only a compensated delay, so nothing changes.
    ASSERT_LT (dry.rawLevel, 0.25 * dry.trackLevel);
    // The tolerance is 1% of the track level.
    EXPECT_NEAR (dry.mixLevel, dry.rawLevel, 0.01 * dry.trackLevel);

    // Fully wet, most of what the raw sum lost comes back.
    EXPECT_GT (wet.mixLevel - wet.rawLevel, 0.6 * (wet.trackLevel - wet.rawLevel));
    // A ceiling of four times the track level rejects a runaway boost.
    EXPECT_LT (wet.mixLevel, 4.0 * wet.trackLevel);
}

TEST (MainPluginHostAudio, PassesTheTrackUnbrokenThroughBlocksOfChangingLength)
{
    // Hosts split their cycles at loop ends, locate points and automation
    // events. At Dry/Wet 0 the plug-in is a delay of exactly its latency,
    // whatever the blocks' lengths: a cleared block or a restarted lookahead
    // would show at once.
    auto plugin = PluginHost::load (SORVANTIS_MAIN_VST3, sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    plugin->getParameters()[10]->setValue (0.0f); // "Dry/Wet", 0 to 1
    plugin->prepareToPlay (sampleRate, blockSize);
    const int latency = PluginHost::latencyOnceReported (*plugin, 240);
    ASSERT_EQ (latency, 240);

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> input, output;

    for (int round = 0; round < 4; ++round)
    {
        // Each length stays within the prepared 512. One round covers 2878 samples, and four
        // rounds cover 11512.
        for (const int n : { 512, 480, 512, 100, 412, 512, 333, 17 })
        {
            // avoidReallocating keeps the buffer's storage, so shrinking and regrowing stays
            // within its 512-sample capacity.
            buffer.setSize (4, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                // t runs on across blocks, so the sine has no break at any block boundary.
                const auto t = (double) (input.size() + (size_t) i);
                const float track = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t / sampleRate);
                buffer.setSample (0, i, track);
                buffer.setSample (1, i, track);
                buffer.setSample (2, i, -0.8f * track);
                buffer.setSample (3, i, -0.8f * track);
            }

            input.insert (input.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            plugin->processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
    }

    plugin->releaseResources();

    // Exact equality: a cleared block or a restarted lookahead would change samples and fail here.
    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], i < (size_t) latency ? 0.0f : input[i - (size_t) latency]) << "sample " << i;
}
