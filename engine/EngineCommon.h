#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

class SorvantisProcessor;

/** What the main and the summing engine's blocks have in common: how they read
    parameters, keep bad samples out, guard their output, find their band range
    and weight the bands' roll-off. One definition, so the two plug-ins can never
    drift apart on these rules. */
namespace EngineCommon
{
/** A dB value at or below this becomes gain 0. */
inline constexpr float silentDecibels = -100.0f;

/** Output samples are limited to about +12 dBFS. */
inline constexpr float outputLimit = 4.0f;

inline float decibelsToGain (float decibels) noexcept
{
    return decibels > silentDecibels ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

/** The gain of a parameter in dB; a missing parameter leaves the signal as it is. */
inline float gainOf (const std::atomic<float>* decibelParameter) noexcept
{
    return decibelParameter != nullptr ? decibelsToGain (decibelParameter->load()) : 1.0f;
}

/** A raw value that is no number (a host can set a NaN, and a saved state can
    carry one) counts as a missing parameter: as a cutoff or a time constant it
    would leave the crossover or the tighten gate stuck on NaN, and the output
    silent, long after the host set a sane value again. */
inline float readOr (const std::atomic<float>* parameter, float fallback) noexcept
{
    if (parameter == nullptr)
        return fallback;

    const float value = parameter->load();
    return std::isfinite (value) ? value : fallback;
}

inline bool isOn (const std::atomic<float>* parameter) noexcept
{
    return parameter != nullptr && parameter->load() > 0.5f;
}

/** Non-finite samples would stick in the filters and delay lines downstream
    for good; they enter an engine as silence instead. */
inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** NaN and infinity (all exponent bits set) become 0, the rest is clamped. */
inline float guardOutput (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));

    if ((bits & 0x7f800000u) == 0x7f800000u)
        return 0.0f;

    return juce::jlimit (-outputLimit, outputLimit, x);
}

/** First band whose centre lies above hz (the first band not processed), or
    the band count when there is none. */
inline int firstBandAbove (const std::vector<float>& frequencies, float hz) noexcept
{
    for (size_t b = 0; b < frequencies.size(); ++b)
        if (frequencies[b] > hz)
            return (int) b;

    return (int) frequencies.size();
}

/** First band whose centre lies at or above hz (the first band that receives
    contributions), or the band count when there is none. */
inline int firstBandAtOrAbove (const std::vector<float>& frequencies, float hz) noexcept
{
    for (size_t b = 0; b < frequencies.size(); ++b)
        if (frequencies[b] >= hz)
            return (int) b;

    return (int) frequencies.size();
}

/** The transient detectors' followers and onset test, shared by the main
    engine's input and sidechain and the summing engine's priority tracks. */
namespace Onsets
{
/** Time constants in seconds: the fast and the slow follower of a signal's
    magnitude, the smoothing of a tighten gate, and the shortest hold decay
    (a Tighten Window below it counts as this). */
inline constexpr float fastSeconds = 0.002f;
inline constexpr float slowSeconds = 0.15f;
inline constexpr float gateSmoothingSeconds = 0.001f;
inline constexpr float shortestTightenWindowSeconds = 0.002f;

/** An onset is a fast follower this far above the slow one (plus a floor
    that keeps noise near silence from counting). */
inline constexpr float ratio = 2.5f;
inline constexpr float floorLevel = 1.0e-5f;

/** The share of the way to its input that a one-pole follower with this time
    constant covers per sample. */
inline float followerCoefficient (float sampleRate, float seconds) noexcept
{
    return 1.0f - std::exp (-1.0f / (sampleRate * seconds));
}

/** Per-sample decay of a tighten gate held over the Tighten Window. */
inline float holdDecay (float sampleRate, float tightenWindowMs) noexcept
{
    return std::exp (-1.0f / (sampleRate * juce::jmax (tightenWindowMs * 0.001f, shortestTightenWindowSeconds)));
}

inline bool isOnset (float fastFollower, float slowFollower) noexcept
{
    return fastFollower > (slowFollower + floorLevel) * ratio;
}
} // namespace Onsets
} // namespace EngineCommon

/** Recomputes the high-frequency roll-off weights from the saved corner and
    exponent; bands at or below the corner keep weight 1. */
void updateRolloffWeights (SorvantisProcessor& p);

/** Target End of this block ("sweep", 120 Hz when the parameter is missing);
    retunes the crossover low-passes when it differs from their cutoff (a NaN on
    either side counts as different). */
float followTargetEnd (SorvantisProcessor& p);
