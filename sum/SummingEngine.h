#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class SorvantisProcessor;

/** Frees the bridge slots of sends whose process has ended, a few times a
    second while it lives. A host that restarts a crashed plug-in process
    carries on playing: without this, the dead send's last stretch would be
    summed again whenever playback passed over it, next to the audio of the
    restarted send. A thread of its own, because freeing makes system calls,
    which the audio thread must not, and a host's message thread may be busy
    for long.

    The destructor wakes the thread and joins it, never cancels it: once it
    returns, no code of the plug-in runs on that thread any more, so a host may
    unload the library at once, and no sweep is cut off while it holds a slot's
    lock. */
class EndedSendSweep
{
public:
    EndedSendSweep();
    ~EndedSendSweep();

private:
    void run();

    std::mutex mutex;
    std::condition_variable wakeUp;
    bool stopping = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (EndedSendSweep)
};

/** The summing plug-in's additions to preparation: trims and enable switches,
    the priority and mix band banks, the per-priority delay lines, the bridge
    buffers, the trim-suggestion state and the read offset (its latency). Runs
    after the shared preparation, which has built the band list. */
void prepareSummingEngine (SorvantisProcessor& processor, double sampleRate, int maximumBlockSize);

/** The summing plug-in's whole block: reads the bridge behind the host's
    timeline, builds the priority tracks, resolves them against each other and
    outputs only the correction. */
void processSummingBlock (SorvantisProcessor& processor, juce::AudioBuffer<float>& buffer);
