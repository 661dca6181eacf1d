#pragma once

#include "engine/BandState.h"

#include <cmath>
#include <vector>

/** The band bank's constants, its one-band steps and its set-up helpers.
    Everything here is single precision, with pi and 2 pi as the float
    constants below, so that every build and every bank (main and summing)
    tracks identically. The per-sample work of whole banks is in the band
    kernels (BandLanes). */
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
    on by the band's phase increment in between, staying within [0, 2 pi].
    The band kernels run exactly this step on every band. */
void trackBandPhase (BandState& state, float x) noexcept;

/** One step of the attack/release follower of a band's magnitude. */
void stepEnvelope (BandState& state, float magnitude, float attack, float release) noexcept;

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
