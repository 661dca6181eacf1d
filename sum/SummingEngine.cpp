#include "sum/SummingEngine.h"

#include "bridge/PVBridge.h"
#include "engine/EngineCommon.h"
#include "engine/SorvantisProcessor.h"
#include "sum/SumParameters.h"
#include "sum/SummingBlock.h"

#include <chrono>
#include <system_error>

using namespace EngineCommon;

namespace
{
constexpr int numPriorities = SorvantisProcessor::numPriorities;

// The bridge is read this many of the host's largest blocks behind the
// timeline, so that every send has published the block before it is read.
constexpr int bridgeLagBlocks = 2;

// How often a summing plug-in frees the slots of ended sends: well inside a
// second, so a killed send's slot is never read for long.
constexpr auto sweepInterval = std::chrono::milliseconds (250);

/** Sizes the per-block buffers for blocks of n samples. */
void sizePriorityBuffers (SorvantisProcessor& p, int n)
{
    for (int k = 0; k < numPriorities; ++k)
    {
        p.bridgeLeft[k].resize ((size_t) n, 0.0f);
        p.bridgeRight[k].resize ((size_t) n, 0.0f);
        p.priorityTightenGates[k].resize ((size_t) n, 0.0f);
    }

    p.masterLeft.resize ((size_t) n, 0.0f);
    p.masterRight.resize ((size_t) n, 0.0f);

    if (p.priorityMono.getNumChannels() != numPriorities || p.priorityMono.getNumSamples() != n)
    {
        p.priorityMono.setSize (numPriorities, n);
        p.priorityMono.clear();
    }
}

/** The per-block buffers follow the longest block seen: they grow, never shrink. */
void growPriorityBuffers (SorvantisProcessor& p, int n)
{
    if ((size_t) n > p.bridgeLeft[0].size())
        sizePriorityBuffers (p, n);
}
} // namespace

EndedSendSweep::EndedSendSweep()
{
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: ended sends are still freed by every claim and
        // every preparation of a summing plug-in, only not while it plays.
    }
}

EndedSendSweep::~EndedSendSweep()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wakeUp.notify_one();

    if (thread.joinable())
        thread.join();
}

void EndedSendSweep::run()
{
    juce::Thread::setCurrentThreadName ("Sorvantis sweep");
    std::unique_lock<std::mutex> lock (mutex);

    while (! stopping)
    {
        // A sweep makes system calls and takes the bridge's locks: never
        // while holding the mutex that a stop has to take.
        lock.unlock();
        freeBridgeSlotsOfEndedOwners();
        lock.lock();

        wakeUp.wait_for (lock, sweepInterval, [this] { return stopping; });
    }
}

void prepareSummingEngine (SorvantisProcessor& p, double sampleRate, int maximumBlockSize)
{
    for (int k = 0; k < numPriorities; ++k)
        p.trimParams[k] = p.apvts.getRawParameterValue (SumParamIDs::trim (k + 1));

    for (int k = SumParamIDs::firstSwitchablePriority - 1; k < numPriorities; ++k)
        p.enableParams[k] = p.apvts.getRawParameterValue (SumParamIDs::enable (k + 1));

    // The bands of the shared band list, one coefficient set per band for the
    // nine banks; every filter and tracker starts from rest.
    p.priorityBands.prepare (p.bandFrequencies, sampleRate, SorvantisProcessor::numPriorityBanks,
                             SorvantisProcessor::numPriorityScratch);

    // Prepared without delay: each sample pushed comes straight out again.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlockSize, 1 };

    for (int k = 0; k < numPriorities; ++k)
    {
        auto& delay = p.priorityDelays[k];
        delay.setMaximumDelayInSamples (p.lookaheadSamples + 2);
        delay.prepare (spec);
        delay.setDelay (0.0f);

        p.trimEnergySmoothed[k] = 0.0f;
        p.trimCrossSmoothed[k] = 0.0f;
        p.trimSuggestions[k].exchange (SorvantisProcessor::noTrimSuggestion);

        p.priorityBandLevels[k].resize (p.bandFrequencies.size(), 0.0f);
    }

    sizePriorityBuffers (p, maximumBlockSize);
    p.priorityMono.clear();

    p.bridgeReadOffset = bridgeLagBlocks * maximumBlockSize;

    // Opening and mapping the bridge section takes a lock, system calls and,
    // while another process is still creating it, short waits: done here, so
    // that the first block's read finds it mapped. The reader goes through the
    // rings of every slot, also of sends that claim one later: all of the
    // section's pages are mapped into this process now, not by page faults on
    // the audio thread.
    const auto& bridge = getBridgeMapping();
    SharedSection::prefault (bridge.view, bridgeSectionBytes);

    // Sends whose process ended before this preparation are not read even
    // once; those that end later, within a sweep's interval.
    freeBridgeSlotsOfEndedOwners();

    if (p.endedSendSweep == nullptr)
        p.endedSendSweep = std::make_unique<EndedSendSweep>();
}

void processSummingBlock (SorvantisProcessor& p, juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // 1. Bypass, or nothing prepared yet: the host's block passes untouched.
    if (isOn (p.bypassParam) || p.bandFrequencies.empty())
        return;

    // A block without samples carries no audio (hosts use them to flush
    // parameter changes).
    if (n == 0)
        return;

    // 2. and 3. A block may have any length up to the host's announced
    // maximum, for which the buffers were sized at preparation; each one
    // carries on where the last left off. A longer block (a host breaking
    // its word) grows them once: the only allocation a block can cause.
    growPriorityBuffers (p, n);

    // 4. to 6. The priority tracks from the bridge, and the trim suggestions.
    const auto tracks = gatherPriorityTracks (p, n, bridgeReadPosition (p));

    // 7. Silence gate over the active priorities. The tracks reach the bands
    // undelayed, so eight silent blocks bring out their tails.
    bool wokeUp = false;
    const bool silent = advanceSilenceGate (p, tracks.totalLevel, n, 0, wokeUp);

    if (silent && ! p.processingActive)
    {
        buffer.clear();
        return;
    }

    BlockSettings s;
    s.numSamples = n;
    s.numBands = (int) p.bandFrequencies.size();

    // 8. Crossover follows Target End.
    s.targetEndHz = followTargetEnd (p);

    s.endBand = firstBandAbove (p.bandFrequencies, s.targetEndHz);

    // 9. The output carries only the correction: the input is discarded.
    auto output = p.getBusBuffer (buffer, false, 0);
    output.clear();
    float* out[2] = { output.getWritePointer (0), output.getWritePointer (1) };

    // 10. Parameter snapshot for the whole block.
    readSharedBlockSettings (p, s);
    const float mix = readOr (p.dryWetParam, 1.0f);

    // 11. Roll-off weights and the first band that receives contributions.
    updateRolloffWeights (p);
    s.startBand = firstBandAtOrAbove (p.bandFrequencies, s.targetStartHz);

    // 12. and 13. Tighten gates, then the priority bands.
    detectPriorityTransients (p, s, tracks.active);
    const int filledSamples = correctPriorityBands (p, s, tracks.active, out[0], out[1]);

    // 14. Counters for the editor's restore read-out.
    p.filledBandSamples.store (filledSamples);
    p.totalBandSamples.store (s.numBands * n);

    // 15. The correction, low-passed at Target End. There is no dry signal to
    // put back above it.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& lowPass = p.wetLowPass[ch];

        for (int i = 0; i < n; ++i)
            out[ch][i] = lowPass.processSample (0, out[ch][i]);
    }

    // 16. Dry/Wet scales the correction.
    if (mix < 1.0f)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                out[ch][i] *= mix;
    }

    // 17. Null test: the tracks subtracted, so that at the master bus, where
    // the tracks meet this output, only the correction is heard.
    if (s.nullTestOn)
    {
        for (int i = 0; i < n; ++i)
        {
            float tracksSum = 0.0f;

            for (int k = 0; k < numPriorities; ++k)
                if (tracks.active[(size_t) k])
                    tracksSum += p.priorityMono.getSample (k, i);

            out[0][i] -= tracksSum;
            out[1][i] -= tracksSum;
        }
    }

    // 18. Output guard.
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        auto* samples = output.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
            samples[i] = guardOutput (samples[i]);
    }
}
