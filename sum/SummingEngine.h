#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class SorvantisProcessor;

/** The summing plug-in's additions to preparation: trims and enable switches,
    the priority and mix band banks, the per-priority delay lines, the bridge
    buffers, the trim-suggestion state and the read offset (its latency). Runs
    after the shared preparation, which has built the band list. */
void prepareSummingEngine (SorvantisProcessor& processor, double sampleRate, int maximumBlockSize);

/** The summing plug-in's whole block: reads the bridge behind the host's
    timeline, builds the priority tracks, resolves them against each other and
    outputs only the correction. */
void processSummingBlock (SorvantisProcessor& processor, juce::AudioBuffer<float>& buffer);
