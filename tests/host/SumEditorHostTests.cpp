#include "tests/host/PluginHost.h"
#include "tests/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int openings = 24;
constexpr float toneHz = 55.0f;

/** Send group values as the send's choice parameter takes them (9 choices). */
float groupValue (int groupIndex) { return (float) groupIndex / 8.0f; }
} // namespace

TEST (SumPluginInHost, ItsWindowOpensAndClosesManyTimesWhileAudioRuns)
{
    auto sum = PluginHost::load (SORVANTIS_SUM_VST3, sampleRate, blockSize);
    ASSERT_NE (sum, nullptr);
    ASSERT_TRUE (sum->hasEditor());

    // Two sends in one host, on priorities 1 and 2, with a tone in opposite
    // phase: the kind of conflict the summing engine reports per priority, so
    // the window's timer copies live meters while it opens and closes.
    auto priority1 = PluginHost::load (SORVANTIS_SEND_VST3, sampleRate, blockSize);
    auto priority2 = PluginHost::load (SORVANTIS_SEND_VST3, sampleRate, blockSize);
    ASSERT_NE (priority1, nullptr);
    ASSERT_NE (priority2, nullptr);
    priority1->getParameters()[0]->setValueNotifyingHost (groupValue (0));
    priority2->getParameters()[0]->setValueNotifyingHost (groupValue (1));

    TestPlayHead playHead;

    for (auto* plugin : { sum.get(), priority1.get(), priority2.get() })
    {
        plugin->setPlayHead (&playHead);
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    std::atomic<bool> running { true };
    std::atomic<int> processedBlocks { 0 };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> track1 (2, blockSize), track2 (2, blockSize), bus (2, blockSize);
        juce::MidiBuffer midi;
        int block = 0;

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (float) (block * blockSize + i) / (float) sampleRate;
                const auto tone = 0.4f * std::sin (juce::MathConstants<float>::twoPi * toneHz * t);

                for (int ch = 0; ch < 2; ++ch)
                {
                    track1.setSample (ch, i, tone);
                    track2.setSample (ch, i, -0.8f * tone);
                }
            }

            priority1->processBlock (track1, midi);
            priority2->processBlock (track2, midi);
            bus.clear();
            sum->processBlock (bus, midi);

            playHead.timeInSamples += blockSize;
            ++block;
            processedBlocks.store (block);
        }
    });

    int openedWindows = 0;

    for (int opening = 0; opening < openings; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (sum->createEditorIfNeeded());
        ASSERT_NE (window, nullptr) << "opening " << opening;
        ++openedWindows;
        EXPECT_EQ (window->getWidth(), 845) << "opening " << opening;
        EXPECT_EQ (window->getHeight(), 540) << "opening " << opening;

        // Now and then long enough for the window's timer to copy the meters
        // and repaint a few times; otherwise close it again at once.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (opening % 4 == 0 ? 80 : 5);

        window.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (sum->getActiveEditor(), nullptr) << "opening " << opening;
    }

    // A stalled audio thread never gets further; on a busy machine it may only
    // need longer than a few milliseconds to be scheduled again.
    const int blocksBefore = processedBlocks.load();
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (processedBlocks.load() <= blocksBefore && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    running.store (false);
    audioThread.join();

    EXPECT_GT (processedBlocks.load(), blocksBefore) << "the audio thread stalled";
    EXPECT_EQ (openedWindows, openings);

    for (auto* plugin : { sum.get(), priority1.get(), priority2.get() })
        plugin->releaseResources();
}
