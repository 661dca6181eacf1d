#pragma once

#include "engine/BandLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

class BandLaneStorage;
class SorvantisProcessor;

/** Rule that decides which source wins a band where input and sidechain
    would cancel. */
using CorrectionMode = BandLanes::Conflict;

/** Values the block frame reads once per block and hands to the stages. */
struct BlockSettings
{
    int numSamples = 0;
    int numBands = 0;
    int startBand = 0; // contributions only from this band on
    int endBand = 0;   // bands below this index are processed
    bool hasSidechain = false;
    bool sidechainStereo = false;
    bool leaderIsSidechain = false;
    bool nullTestOn = false;
    CorrectionMode correctionMode = CorrectionMode::greaterWins;
    float targetEndHz = 120.0f;
    float targetStartHz = 20.0f;
    float sidechainGain = 1.0f;
    float thresholdGain = 0.0f;
    float moreAmount = 0.0f;
    float saturationAmount = 0.0f;
    float outputGain = 1.0f;
    float tightenAmount = 0.0f;
    float tightenWindowMs = 20.0f;
};

/** Which source a band sample is rebuilt from. */
enum class BandWinner
{
    input,
    sidechain
};

/** The conflict rule for one band sample where input and sidechain have
    opposite signs, exactly as the band kernels apply it. On equal magnitudes
    Greater Wins keeps the leader, while Trajectory (with neither or both
    sources rising) keeps the input. */
BandWinner chooseConflictWinner (CorrectionMode mode, bool leaderIsSidechain,
                                 float inputSample, float sidechainSample,
                                 bool inputRising, bool sidechainRising) noexcept;

/** Follows both sources with fast and slow envelopes, marks onsets, fills the
    processor's per-sample tighten gate for this block and answers whether the
    latest onsets of input and sidechain lie within 12 ms of each other.
    delayedInputLeft is the delayed main input, sidechainLeft the sidechain as
    received (null without a sidechain). */
bool detectTransients (SorvantisProcessor& processor, const BlockSettings& settings,
                       const float* delayedInputLeft, const float* sidechainLeft);

/** Reads what both engines take from the shared parameters once per block:
    threshold, More, Saturation, Output, Target Start, Tighten and its window,
    and the null test. */
void readSharedBlockSettings (const SorvantisProcessor& processor, BlockSettings& settings);

/** The silence gate of both engines: moves the engine between awake and
    asleep after a block of the given level. After sound it stays awake for
    at least eight silent blocks and at least tailSamples silent samples, so
    that delayed tails come out. Returns whether the block is silent; wokeUp
    tells whether the engine was asleep before this block of sound. */
bool advanceSilenceGate (SorvantisProcessor& processor, float level, int numSamples, juce::int64 tailSamples,
                         bool& wokeUp);

/** The part of a band stage's work that both engines fill alike from the
    block's settings: the band range, the amounts, the bank's coefficients and
    the envelope times, and the roll-off weights, copied into the bank's
    padded scratch array weightScratch. */
BandLanes::BandStage bandStageOf (const SorvantisProcessor& processor, const BlockSettings& settings,
                                  const BandLaneStorage& bands, int weightScratch);

/** Runs the band trackers up to Target End and adds Tighten, More and fill
    into the two output channels; stores the per-band levels. Returns the
    number of band samples in which channel 0 received fill. */
int correctBands (SorvantisProcessor& processor, const BlockSettings& settings, bool aligned,
                  float* outputLeft, float* outputRight);

/** Publishes the block's fill counters and per-band phase differences. */
void publishMeters (SorvantisProcessor& processor, const BlockSettings& settings, int filledSamples);

/** The main engine's whole block: guards, lookahead, the stages above,
    crossover merge, dry/wet, null test and output guard. */
void processEngineBlock (SorvantisProcessor& processor, juce::AudioBuffer<float>& buffer);

/** The host's bypass of the main engine: the input passes delayed by the
    lookahead (the latency reported), through the engine's own delay lines,
    and the analysis starts afresh when processing resumes. */
void processEngineBlockBypassed (SorvantisProcessor& processor, juce::AudioBuffer<float>& buffer);
