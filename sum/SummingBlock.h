#pragma once

#include "engine/EngineBlock.h"
#include "engine/SorvantisProcessor.h"

#include <array>

/** The stages of the summing plug-in's block, in the order the block runs
    them. They share the main engine's block values (BlockSettings), of which
    the summing plug-in uses all but the sidechain, leader and mode fields. */

/** Per priority (index k is priority k + 1): whether it takes part in the block. */
using PriorityFlags = std::array<bool, SorvantisProcessor::numPriorities>;

/** What the bridge delivered for one block, once it is turned into priority tracks. */
struct PriorityTracks
{
    /** Per bridge group: at least one send covered the block. Groups 0..7 are
        the priorities, the last one is the Master track. */
    std::array<bool, SorvantisProcessor::numPriorities + 1> present {};

    /** Present and, for priorities 3 to 8, switched on. */
    PriorityFlags active {};

    /** Sum of the RMS levels of the active priorities' trimmed tracks: the
        level the silence gate judges. */
    float totalLevel = 0.0f;
};

/** Timeline position at which the bridge is read for this block: the host's
    position minus the read offset while the transport plays, -1 (nothing)
    while it stands, when the host gives no time in samples, and before the
    timeline has reached the read offset. */
juce::int64 bridgeReadPosition (const SorvantisProcessor& processor);

/** Reads the bridge at the given position, turns every priority's delivery
    into its trimmed mono track in the processor's priorityMono, decides which
    priorities take part and updates the trim suggestions from the Master
    track. Works on the first n samples of the processor's buffers. */
PriorityTracks gatherPriorityTracks (SorvantisProcessor& processor, int n, juce::int64 position);

/** Follows every priority track for onsets and fills the per-priority tighten
    gates of this block: a priority's gate opens at an onset of any higher
    priority and closes over the Tighten Window. With Tighten off every gate is
    closed and the followers stand still. */
void detectPriorityTransients (SorvantisProcessor& processor, const BlockSettings& settings,
                               const PriorityFlags& active);

/** Resolves the priority tracks against each other in every band up to Target
    End, adds Tighten, fill and More into the two output channels (which the
    caller has cleared) and stores the per-band meters. Returns the number of
    band samples that received fill. */
int correctPriorityBands (SorvantisProcessor& processor, const BlockSettings& settings, const PriorityFlags& active,
                          float* outputLeft, float* outputRight);
