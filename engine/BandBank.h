#pragma once

#include "engine/BandState.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

/** The band bank's per-sample arithmetic and its set-up helpers. Everything
    here is single precision, with pi and 2 pi as the float constants below, so
    that every build and every bank (main and summing) tracks identically. */
namespace BandBank
{
inline constexpr float pi = 3.1415927f;
inline constexpr float twoPi = 6.2831855f;

/** A crossing whose first sample is this small is treated as noise around
    zero: the phase keeps running from the previous crossing. */
inline constexpr float crossingFloor = 1.0e-5f;

/** Band-pass quality of every band: 0.5 Hz wide at 20 Hz, 4 Hz at 160 Hz. */
inline constexpr float bandQ = 40.0f;

/** Envelope time constants of the band trackers, in seconds. */
inline constexpr float envelopeAttackSeconds = 0.002f;
inline constexpr float envelopeReleaseSeconds = 0.08f;

/** Lookahead of the engine (and so its latency), in seconds. */
inline constexpr double lookaheadSeconds = 0.005;

/** Advances the zero-crossing phase tracker by one band-passed sample: the
    phase restarts at 0 on a rising and at pi on a falling crossing, and runs
    on by the band's phase increment in between, staying within [0, 2 pi]. */
inline void trackBandPhase (BandState& state, float x) noexcept
{
    const float magnitude = std::abs (x);

    if (x >= 0.0f && state.lastSample < 0.0f && magnitude > crossingFloor)
    {
        state.lastSample = x;
        state.phase = 0.0f;
        return;
    }

    if (x < 0.0f && state.lastSample >= 0.0f && magnitude > crossingFloor)
    {
        state.lastSample = x;
        state.phase = pi;
        return;
    }

    state.phase += state.phaseIncrement;

    if (state.phase > twoPi)
        state.phase -= twoPi;

    state.lastSample = x;
}

/** One step of the attack/release follower of a band's magnitude. */
inline void stepEnvelope (BandState& state, float magnitude, float attack, float release) noexcept
{
    const float c = magnitude > state.envelope ? attack : release;
    state.envelope = state.envelope * (1.0f - c) + c * magnitude;
}

/** Filters one sample into the band and updates the band's tracker and
    envelope; returns the band-passed sample. */
inline float stepBand (juce::dsp::IIR::Filter<float>& filter, BandState& state, float x,
                       float attack, float release) noexcept
{
    const float y = filter.processSample (x);
    trackBandPhase (state, y);
    stepEnvelope (state, std::abs (y), attack, release);
    return y;
}

/** Band centres from startHz up to endHz in steps of stepHz. The step is
    accumulated (not recomputed from the index), and a band that the
    accumulation lands up to 0.01 Hz above endHz is still kept. */
std::vector<float> makeBandFrequencies (float startHz, float endHz, float stepHz);

/** Rounds to the nearest integer, a tie going to the even neighbour,
    whatever the floating-point rounding mode of the calling thread. */
double roundHalfToEven (double value) noexcept;

/** The 5 ms lookahead in whole samples: 220 at 44.1 kHz, 240 at 48 kHz. */
int lookaheadSamplesFor (double sampleRate) noexcept;
} // namespace BandBank
