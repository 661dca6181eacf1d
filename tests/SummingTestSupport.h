#pragma once

#include "bridge/PVBridge.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "sum/SumParameters.h"
#include "tests/EngineTestSupport.h"
#include "tests/TestPlayHead.h"

#include <gtest/gtest.h>

#include <vector>

/** A summing processor fed by sends through the bridge, for engine tests.
    Every test program that links SummingTestSupport.cpp works in a bridge
    section of its own, never in the one this user's real plug-ins share. */
namespace SummingTest
{
using EngineTest::Signal;
using EngineTest::Stereo;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** How far behind the timeline the summing processor reads: two of its
    largest blocks. Its output at timeline t corrects the tracks at t - readLag. */
constexpr int readLag = 2 * blockSize;

/** Bridge group of priority p (1..8); the Master track is bridgeMasterGroup. */
constexpr int priorityGroup (int priority) { return priority - 1; }

/** A summing processor prepared the way a host prepares it, and the sends
    that feed it. Each block, every send publishes its track at the block's
    timeline position (as a send plug-in does), then the summing processor runs
    at the same position. */
class SummingRig
{
public:
    explicit SummingRig (int maximumBlock = blockSize, double sampleRate = rate);
    ~SummingRig();

    void set (const juce::String& id, float value);

    /** A send on the bridge group that publishes the track (timeline sample t
        is track sample t; silence outside it). Its slot's rings start out
        zero, as in a new section, unless keepRing asks for what an earlier
        owner left there. */
    void addSend (int group, const Stereo& track, bool keepRing = false);

    /** Frees every send's slot, as destroyed send instances do. */
    void removeSends();

    /** Plays one block of n samples at the current position and advances the
        position by n while the transport plays. The host buffer carries
        hostInput on both channels. */
    juce::AudioBuffer<float> playBlock (int n, float hostInput = 0.0f);

    /** Plays blocks of the prepared size, or of the given lengths taken in
        turn and repeated, from the current position until the timeline
        reaches length, and returns the output indexed by timeline position,
        like the tracks (samples before the start stay 0). */
    Stereo run (size_t length, const std::vector<int>& lengths = {});

    SorvantisProcessor processor { SorvantisProcessor::Variant::summing };
    TestPlayHead playHead;
    double sampleRate;
    int maximumBlock;

private:
    struct Send
    {
        int slot;
        int group;
        Stereo track;
    };

    void publish (const Send& send, int n, juce::int64 position);

    std::vector<Send> sends;
};

/** The mono track as the summing engine hears it: (left + right) / 2. */
Signal monoOf (const Stereo& track);

/** True when every sample of the block is exactly zero. */
bool isSilent (const juce::AudioBuffer<float>& buffer);
} // namespace SummingTest
