#include "sum/SummingBlock.h"

#include "bridge/PVBridge.h"
#include "engine/EngineCommon.h"
#include "sum/SumParameters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numPriorities = SorvantisProcessor::numPriorities;
constexpr int numGroups = numPriorities + 1;
static_assert (bridgeMasterGroup == numPriorities, "the Master track follows the eight priorities");

// The smoothed trim sums take this share of each new block, so a suggestion
// settles over a few dozen blocks instead of jumping with every beat.
constexpr float trimSmoothingWeight = 0.08f;
static_assert (1.0f - trimSmoothingWeight == 0.92f, "the older sums keep exactly 0.92 in single precision");

// A priority whose smoothed energy is this small has nothing to match.
constexpr float trimEnergyFloor = 1.0e-6f;

// The smallest matching gain considered (-60 dB): opposite phase or a silent
// Master track then suggests the knob's minimum instead of minus infinity.
constexpr float smallestTrimGain = 0.001f;

// The range of the trim knobs, in dB.
constexpr float trimLimitDb = 48.0f;

// The largest sample magnitude taken from the bridge (+60 dBFS): far above
// any real audio, yet small enough that a priority's filters ring down from it
// within a fraction of a second and the trim sums cannot overflow.
constexpr float bridgeSampleLimit = 1000.0f;

/** Whatever a send publishes enters the engine finite and within the limit:
    a non-finite sample would stick in a priority's filters until the next
    preparation, and a huge finite one (a send's faulty upstream) would hold
    the output at its guard for seconds and overflow the trim sums. */
void limitBridgeSamples (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = juce::jlimit (-bridgeSampleLimit, bridgeSampleLimit, EngineCommon::finiteOrZero (samples[i]));
}

/** The trim in dB at which the priority's untrimmed track best matches the
    Master track: the least-squares gain of the smoothed block sums. */
void updateTrimSuggestion (SorvantisProcessor& p, int k, bool masterPresent, bool active, double cross, double energy)
{
    auto& crossSmoothed = p.trimCrossSmoothed[k];
    auto& energySmoothed = p.trimEnergySmoothed[k];

    if (! masterPresent)
    {
        crossSmoothed = 0.0f;
        energySmoothed = 0.0f;
        p.trimSuggestions[k].store (SorvantisProcessor::noTrimSuggestion);
        return;
    }

    crossSmoothed = crossSmoothed * (1.0f - trimSmoothingWeight) + (float) cross * trimSmoothingWeight;
    energySmoothed = energySmoothed * (1.0f - trimSmoothingWeight) + (float) energy * trimSmoothingWeight;

    if (! (active && energySmoothed > trimEnergyFloor))
    {
        p.trimSuggestions[k].store (SorvantisProcessor::noTrimSuggestion);
        return;
    }

    const float gain = std::max (smallestTrimGain, crossSmoothed / energySmoothed);
    const float decibels = 20.0f * std::log10 (gain);
    p.trimSuggestions[k].store (juce::jlimit (-trimLimitDb, trimLimitDb, decibels));
}
} // namespace

juce::int64 bridgeReadPosition (const SorvantisProcessor& p)
{
    auto* playHead = p.getPlayHead();

    if (playHead == nullptr)
        return -1;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return -1;

    const auto timeInSamples = position->getTimeInSamples();

    if (! timeInSamples.hasValue() || ! position->getIsPlaying() || *timeInSamples < 0)
        return -1;

    return *timeInSamples - p.bridgeReadOffset;
}

PriorityTracks gatherPriorityTracks (SorvantisProcessor& p, int n, juce::int64 position)
{
    PriorityTracks tracks;

    float* left[numGroups];
    float* right[numGroups];

    for (int k = 0; k < numPriorities; ++k)
    {
        left[k] = p.bridgeLeft[k].data();
        right[k] = p.bridgeRight[k].data();
    }

    left[bridgeMasterGroup] = p.masterLeft.data();
    right[bridgeMasterGroup] = p.masterRight.data();

    readBridgeBlock (left, right, tracks.present.data(), numGroups, n, position);

    for (int g = 0; g < numGroups; ++g)
    {
        if (tracks.present[(size_t) g])
        {
            limitBridgeSamples (left[g], n);
            limitBridgeSamples (right[g], n);
        }
    }

    const bool masterPresent = tracks.present[bridgeMasterGroup];
    const float* masterLeft = p.masterLeft.data();
    const float* masterRight = p.masterRight.data();

    for (int k = 0; k < numPriorities; ++k)
    {
        // Priorities 1 and 2 have no switch: they take part whenever a send
        // delivers them.
        bool active = tracks.present[(size_t) k];

        if (k >= SumParamIDs::firstSwitchablePriority - 1 && p.enableParams[k] != nullptr
            && p.enableParams[k]->load() < 0.5f)
            active = false;

        tracks.active[(size_t) k] = active;

        const float gain = EngineCommon::gainOf (p.trimParams[k]);

        // Every priority runs through its delay line, taking part or not, so
        // that a priority switched on again continues from its own past.
        auto& delay = p.priorityDelays[k];
        float* mono = p.priorityMono.getWritePointer (k);
        const float* trackLeft = left[k];
        const float* trackRight = right[k];
        double cross = 0.0;
        double energy = 0.0;

        for (int m = 0; m < n; ++m)
        {
            const float x = (trackRight[m] + trackLeft[m]) * 0.5f;

            // The suggestion compares the untrimmed track with the Master.
            if (masterPresent)
            {
                const float masterMono = (masterRight[m] + masterLeft[m]) * 0.5f;
                cross += (double) masterMono * (double) x;
                energy += (double) x * (double) x;
            }

            delay.pushSample (0, x * gain);
            mono[m] = delay.popSample (0);
        }

        if (active)
            tracks.totalLevel += p.priorityMono.getRMSLevel (k, 0, n);

        updateTrimSuggestion (p, k, masterPresent, active, cross, energy);
    }

    return tracks;
}
