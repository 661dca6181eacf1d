/*
 * Loads the first plug-in class a VST3 bundle declares and waits for a plug-in to report a
 * latency. Each problem becomes a non-fatal test failure, so the caller gets a null instance or a
 * mismatching latency rather than an aborted test.
 */
#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

namespace PluginHost
{
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundlePath, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);

    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in class found in " << bundlePath;
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate " << bundlePath << ": " << error;

    return instance;
}

int latencyOnceReported (juce::AudioPluginInstance& plugin, int expected)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    // Stops at the first match or after five seconds; the caller compares the returned value
    // itself.
    while (plugin.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return plugin.getLatencySamples();
}
} // namespace PluginHost
