#pragma once

#include "bridge/PVBridge.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

/** What the fuzz targets share: a bridge section of the process's own, the
    kinds of values a careless host or a broken upstream plug-in hands over,
    and the checks every output block must pass. */
namespace FuzzSupport
{
/** Makes the module's bridge section one that no plug-in and no other fuzz
    run shares, and removes its name at once: the mapping stays valid for this
    process, and nothing is left behind however the run ends. */
inline void useProcessOwnBridgeSection()
{
    const auto name = "/SorvantisPVBridgeFuzz." + std::to_string (geteuid()) + "." + std::to_string (getpid());
    SharedSection::remove (name);

    if (! setBridgeSectionName (name) || getBridgeMapping().view == nullptr)
    {
        std::fprintf (stderr, "cannot map a bridge section of this process's own\n");
        std::abort();
    }

    SharedSection::remove (name);
}

/** Stops the run with a message: libFuzzer keeps the input that got here. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

/** A sample value that real audio never carries but a broken upstream
    plug-in may: NaN, infinities, denormals, the largest floats, or any bit
    pattern at all. */
inline float wildSample (FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange (0, 7))
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return std::numeric_limits<float>::denorm_min() * (float) data.ConsumeIntegralInRange (1, 1000);
        case 4: return std::numeric_limits<float>::max();
        case 5: return -std::numeric_limits<float>::max();
        case 6: return data.ConsumeFloatingPointInRange (-1.0e30f, 1.0e30f);
        default: break;
    }

    const auto bits = data.ConsumeIntegral<std::uint32_t>();
    float value;
    static_assert (sizeof (value) == sizeof (bits));
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** A raw parameter value: inside the range, one of the values outside it
    that hosts or damaged states produce, or any float at all. */
inline float wildParameterValue (FuzzedDataProvider& data, float rangeStart, float rangeEnd)
{
    switch (data.ConsumeIntegralInRange (0, 3))
    {
        case 0: return data.ConsumeFloatingPointInRange (rangeStart, rangeEnd);
        case 1: return data.ConsumeBool() ? rangeStart - 1.0f : rangeEnd + 1.0f;
        case 2: return wildSample (data);
        default: return data.ConsumeFloatingPointInRange (-1.0e6f, 1.0e6f);
    }
}

/** The output limit of the main and summing plug-ins (about +12 dBFS). */
inline constexpr float outputLimit = 4.0f;

inline bool isFiniteAndLimited (const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]) || std::abs (samples[i]) > outputLimit)
            return false;

    return true;
}
} // namespace FuzzSupport
