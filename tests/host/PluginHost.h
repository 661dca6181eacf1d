#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads a built VST3 bundle the way a host does and drives it block by block. */
namespace PluginHost
{
/** Creates an instance of the first plug-in class in the bundle, or fails the
    calling test with the host's error message. */
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundlePath,
                                                 double sampleRate = 48000.0,
                                                 int blockSize = 512);

/** Hosts learn of a latency change through a message from the plug-in, so this
    runs the message loop until the expected latency has arrived (or five
    seconds have passed) and returns the latency the plug-in then reports. */
int latencyOnceReported (juce::AudioPluginInstance& plugin, int expected);
} // namespace PluginHost
