#pragma once

#include <cstdint>

/** The band bank in structure-of-arrays form: one array per coefficient and
    per state variable, one entry per band, so that neighbouring bands sit side
    by side in the lanes of a SIMD register and a group of bands steps with one
    instruction per operation. Plain pointers and plain values only: the SIMD
    kernels that read these records are compiled once per instruction set and
    see nothing of the framework. */
namespace BandLanes
{
/** The widest register the kernels use (AVX-512: 16 floats). Every per-band
    array is padded to a multiple of it and aligned to its size, so that any
    kernel may load whole groups. */
inline constexpr int maxLanes = 16;
inline constexpr int alignmentBytes = maxLanes * (int) sizeof (float);

constexpr int paddedCount (int numBands) noexcept
{
    return (numBands + maxLanes - 1) / maxLanes * maxLanes;
}

/** Per band: the second-order band-pass (transposed direct form II, the
    coefficients normalised by a0) that every bank of the band shares, and the
    tracker's phase advance per sample. */
struct Coefficients
{
    const float* b0 = nullptr;
    const float* b1 = nullptr;
    const float* b2 = nullptr;
    const float* a1 = nullptr;
    const float* a2 = nullptr;
    const float* phaseIncrement = nullptr;
};

/** Per band, one bank's filter state and tracker. */
struct Bank
{
    float* s1 = nullptr;
    float* s2 = nullptr;
    float* lastSample = nullptr;
    float* phase = nullptr;
    float* envelope = nullptr;
};

/** Envelope follower coefficients shared by every band. */
struct Envelope
{
    float attack = 0.0f;
    float release = 0.0f;
};

/** Rule that decides which source wins a band where input and sidechain
    would cancel. */
enum class Conflict : std::int32_t
{
    leaderAlways,
    greaterWins,
    trajectory
};

/** What the band stages of both engines take for one block alike. */
struct BandStage
{
    int numSamples = 0;
    int startBand = 0; // contributions from this band on
    int endBand = 0;   // bands below this index are processed

    float moreAmount = 0.0f;
    float thresholdGain = 0.0f;
    float saturationAmount = 0.0f;
    float outputGain = 1.0f;
    float tightenAmount = 0.0f;

    const float* weights = nullptr; // roll-off weight per band, padded
    Coefficients coefficients;
    Envelope envelope;
};

/** Everything the main engine's band stage needs for one block. */
struct MainBandWork : BandStage
{
    bool hasSidechain = false;
    bool leaderIsSidechain = false;
    bool aligned = false;
    Conflict conflict = Conflict::greaterWins;

    const float* dryLeft = nullptr;
    const float* dryRight = nullptr;
    const float* sidechainLeft = nullptr;
    const float* sidechainForRight = nullptr; // the sidechain's left channel again when it is mono
    const float* tightenGate = nullptr;

    Bank input, sidechain, sumLeft, sumRight;

    float* outputLeft = nullptr;
    float* outputRight = nullptr;

    // Per processed band, padded: the envelopes after the block's last sample
    // and the mean magnitude of the channel 0 fill.
    float* inputLevels = nullptr;
    float* sidechainLevels = nullptr;
    float* sumLevels = nullptr;
    float* fillLevels = nullptr;
};

/** The summing engine's priority tracks (index k is priority k + 1). */
inline constexpr int maxPriorities = 8;

/** Everything the summing engine's band stage needs for one block. Every
    contribution goes into both output channels alike, so the stage adds into
    one channel and the caller copies it into the other. */
struct PriorityBandWork : BandStage
{
    bool active[maxPriorities] {};

    const float* tracks[maxPriorities] {};       // the trimmed mono tracks of the block
    const float* tightenGates[maxPriorities] {}; // per sample, per priority

    Bank priorities[maxPriorities];
    Bank mix; // the band of the active tracks' sum

    float* output = nullptr;

    // Per processed band, padded: each priority's envelope after the block's
    // last sample (0 while it takes no part), the mix band's, and the mean
    // magnitude of the fill after the output gain.
    float* priorityLevels[maxPriorities] {};
    float* mixLevels = nullptr;
    float* fillLevels = nullptr;
};

/** The instruction sets the band work is built for. oneLane runs one band at a
    time in plain single precision, exactly like a band-by-band loop. */
enum class Target : std::int32_t
{
    oneLane,
    sse2,
    avx2,
    avx512
};

const char* nameOf (Target) noexcept;

/** Whether this processor can run the target. */
bool isSupported (Target) noexcept;

/** The target in use: the widest one this processor supports, unless a test
    or a benchmark chose another with useTarget. */
Target activeTarget() noexcept;

/** Runs the band work on the given target from now on (the next call of a
    kernel); a target the processor cannot run is refused. Not for use while
    audio runs on another thread. */
bool useTarget (Target) noexcept;

/** Back to the widest supported target. */
void useBestTarget() noexcept;

/** The main engine's band stage on the active target; returns the number of
    band samples in which channel 0 received fill. */
int runMainBands (const MainBandWork&) noexcept;

/** The summing engine's band stage on the active target; returns the number
    of band samples that received fill. */
int runPriorityBands (const PriorityBandWork&) noexcept;
} // namespace BandLanes
