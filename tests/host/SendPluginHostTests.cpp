#include "tests/host/PluginHost.h"
#include "tests/TestPlayHead.h"

#include "bridge/PVBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int latency = 2 * blockSize;

/** Runs blocks of noise through the plug-in at consecutive timeline positions. The
    noise is seeded per process and per run, so the samples it publishes can be told
    apart from anything other plug-ins or parallel test runs of this user publish. */
struct HostRecording
{
    std::vector<std::vector<float>> input, output;
    juce::int64 endPosition = 0;

    void run (juce::AudioPluginInstance& plugin, TestPlayHead& playHead, int channels, int blocks,
              juce::int64 firstPosition)
    {
        juce::Random random (juce::Time::currentTimeMillis() ^ ((juce::int64) getpid() << 20));
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        input.assign ((size_t) channels, {});
        output.assign ((size_t) channels, {});

        for (int block = 0; block < blocks; ++block)
        {
            playHead.timeInSamples = firstPosition + (juce::int64) block * blockSize;

            for (int ch = 0; ch < channels; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

                input[(size_t) ch].insert (input[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
            }

            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                output[(size_t) ch].insert (output[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }

        endPosition = firstPosition + (juce::int64) blocks * blockSize;
    }
};

class SendPluginInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = PluginHost::load (SORVANTIS_SEND_VST3, sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&playHead);

        // The plug-in in the bundle publishes into the user's section, which in
        // a test process lies in its private runtime folder (TestProgram.cpp), so
        // the test looks there through a view of its own. It only reads, and
        // only the slot that holds its own noise.
        section = openBridgeMapping (bridgeSectionNameForCurrentUser());
        ASSERT_NE (section.view, nullptr);
    }

    void TearDown() override
    {
        plugin.reset();
        // Unmap only: the loaded module keeps its own view of the section.
        closeBridgeMapping (section);
    }

    void selectGroup (int groupIndex)
    {
        auto* group = plugin->getParameters()[0];
        group->setValueNotifyingHost ((float) groupIndex / 8.0f);
    }

    /** The owned slot whose ring holds exactly the recorded input below the recording's end. */
    const BridgeSlot* findSlotHolding (const HostRecording& recording) const
    {
        const auto& left = recording.input.front();
        const auto& right = recording.input.back();
        const auto firstPosition = recording.endPosition - (juce::int64) left.size();

        for (int s = 0; s < bridgeSlotCount; ++s)
        {
            const auto& slot = section.slots()[s];

            if (slot.ownerToken.load() == 0 || slot.endPosition.load() != recording.endPosition)
                continue;

            bool matches = true;

            for (size_t i = 0; i < left.size() && matches; ++i)
            {
                const auto ringIndex = (size_t) ((firstPosition + (juce::int64) i) & bridgeRingMask);
                matches = slot.leftRing[ringIndex] == left[i] && slot.rightRing[ringIndex] == right[i];
            }

            if (matches)
                return &slot;
        }

        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    TestPlayHead playHead;
    BridgeMapping section;
};

TEST_F (SendPluginInHost, ShowsItsNameVendorAndGroupChoice)
{
    EXPECT_EQ (plugin->getName(), "Sorvantis Polyvane Send");

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.manufacturerName, "Quenderby");
    EXPECT_EQ (description.version, "2.1.0");
    EXPECT_TRUE (description.category.contains ("Tools")) << description.category;

    auto* group = plugin->getParameters()[0];
    EXPECT_EQ (group->getName (64), "Priority");
    EXPECT_EQ (group->getNumSteps(), 9);
    EXPECT_EQ (group->getText (0.0f, 64), "Priority 1");
    EXPECT_EQ (group->getText (0.25f, 64), "Priority 3");
    EXPECT_EQ (group->getText (1.0f, 64), "Master");
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (SendPluginInHost, ItsWindowOpensAndClosesWhileAudioRuns)
{
    plugin->prepareToPlay (sampleRate, blockSize);

    // The host's audio thread keeps processing while its message thread opens
    // and closes the window, as when a user clicks the plug-in open and shut
    // during playback.
    std::atomic<bool> keepProcessing { true };
    std::atomic<int> blocksProcessed { 0 };
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (keepProcessing.load())
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            playHead.timeInSamples += blockSize;
            blocksProcessed.fetch_add (1);
        }
    });

    for (int opening = 0; opening < 12; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
        ASSERT_NE (window, nullptr) << "opening " << opening;
        EXPECT_EQ (window->getWidth(), 480) << "opening " << opening;
        EXPECT_EQ (window->getHeight(), 240) << "opening " << opening;

        // Let the window's queued messages run before it goes again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        if (opening % 3 == 1)
            selectGroup (opening % 9);

        window.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr) << "opening " << opening;
    }

    // A stalled audio thread never gets further; on a busy machine it may only
    // need longer than a few milliseconds to be scheduled again.
    const int blocksBefore = blocksProcessed.load();
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (blocksProcessed.load() <= blocksBefore && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    keepProcessing = false;
    audioThread.join();

    EXPECT_GT (blocksProcessed.load(), blocksBefore) << "the audio thread stalled";
    plugin->releaseResources();
}

struct HostStreamCase
{
    const char* description;
    juce::AudioChannelSet layout;
    int groupIndex;
};

void PrintTo (const HostStreamCase& c, std::ostream* os) { *os << c.description; }

class SendPluginStream : public SendPluginInHost, public ::testing::WithParamInterface<HostStreamCase>
{
};

TEST_P (SendPluginStream, PublishesItsInputAndOutputsItLateByTheReportedLatency)
{
    const auto& c = GetParam();
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = c.layout;
    layout.outputBuses.getReference (0) = c.layout;
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    selectGroup (c.groupIndex);
    plugin->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (PluginHost::latencyOnceReported (*plugin, latency), latency);

    const int channels = c.layout.size();
    HostRecording recording;
    recording.run (*plugin, playHead, channels, 6, 48000);

    // The slot holds the undelayed input (channel 0 on both sides for mono).
    const auto* slot = findSlotHolding (recording);
    ASSERT_NE (slot, nullptr) << "no owned slot holds this run's input";
    EXPECT_EQ (slot->groupIndex.load(), c.groupIndex);
    EXPECT_EQ (slot->sampleRate.load(), (float) sampleRate);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto& in = recording.input[(size_t) ch];
        const auto& out = recording.output[(size_t) ch];

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i < (size_t) latency ? 0.0f : in[i - (size_t) latency]) << "channel " << ch << " sample " << i;
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (SendPlugin, SendPluginStream,
                          ::testing::Values (HostStreamCase { "stereo on Master", juce::AudioChannelSet::stereo(), 8 },
                                             HostStreamCase { "mono on Priority 3", juce::AudioChannelSet::mono(), 2 }));

TEST_F (SendPluginInHost, TheHostsBypassDelaysByTheLatencyAndPublishesNothing)
{
    plugin->prepareToPlay (sampleRate, blockSize);
    ASSERT_EQ (PluginHost::latencyOnceReported (*plugin, latency), latency);

    HostRecording published;
    published.run (*plugin, playHead, 2, 3, 192000);

    // The wrapper's own bypass parameter makes it call processBlockBypassed.
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValue (1.0f);
    HostRecording bypassed;
    bypassed.run (*plugin, playHead, 2, 4, published.endPosition);

    // The slot still ends where publishing stopped.
    EXPECT_NE (findSlotHolding (published), nullptr) << "the bypassed blocks were published";

    // The first blocks late by the latency still come from before the bypass.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& before = published.input[(size_t) ch];
        const auto& in = bypassed.input[(size_t) ch];
        const auto& out = bypassed.output[(size_t) ch];

        for (size_t i = 0; i < out.size(); ++i)
        {
            const auto expected = i < (size_t) latency ? before[before.size() - (size_t) latency + i]
                                                       : in[i - (size_t) latency];
            ASSERT_EQ (out[i], expected) << "channel " << ch << " sample " << i;
        }
    }

    plugin->releaseResources();
}

struct RestoredStateCase
{
    const char* description;
    const char* root;
    int expectedGroup;
};

void PrintTo (const RestoredStateCase& c, std::ostream* os) { *os << c.description; }

class SendPluginState : public SendPluginInHost, public ::testing::WithParamInterface<RestoredStateCase>
{
protected:
    /** What a host hands back to the plug-in: the plug-in's own state block, as
        the framework's VST3 host keeps it for the component. */
    static juce::MemoryBlock hostStateWithRoot (const char* root, int groupIndex)
    {
        juce::XmlElement pluginState (root);
        auto* param = pluginState.createNewChildElement ("PARAM");
        param->setAttribute ("id", "group");
        param->setAttribute ("value", groupIndex);

        juce::MemoryBlock pluginBlock;
        juce::AudioProcessor::copyXmlToBinary (pluginState, pluginBlock);

        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (pluginBlock.toBase64Encoding());

        juce::MemoryBlock hostBlock;
        juce::AudioProcessor::copyXmlToBinary (hostState, hostBlock);
        return hostBlock;
    }
};

TEST_P (SendPluginState, OnlyItsOwnRootChangesTheGroupItPublishes)
{
    const auto& c = GetParam();
    const auto state = hostStateWithRoot (c.root, bridgeMasterGroup);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    plugin->prepareToPlay (sampleRate, blockSize);
    HostRecording recording;
    recording.run (*plugin, playHead, 2, 2, 96000);

    const auto* slot = findSlotHolding (recording);
    ASSERT_NE (slot, nullptr) << "no owned slot holds this run's input";
    EXPECT_EQ (slot->groupIndex.load(), c.expectedGroup);

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (SendPlugin, SendPluginState,
                          ::testing::Values (RestoredStateCase { "its own root", "SorvantisSend", bridgeMasterGroup },
                                             RestoredStateCase { "the main plug-in's root", "PARAMETERS", 0 }));
} // namespace
