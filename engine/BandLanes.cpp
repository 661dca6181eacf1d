#include "engine/BandKernelEntries.h"

#include <atomic>
#include <initializer_list>

// Which instruction set runs the band work: the widest this processor has,
// checked once, unless a test or a benchmark asks for another.
namespace BandLanes
{
namespace
{
Target widestSupported() noexcept
{
    for (auto target : { Target::avx512, Target::avx2, Target::sse2 })
        if (isSupported (target))
            return target;

    return Target::oneLane;
}

std::atomic<Target>& chosenTarget() noexcept
{
    static std::atomic<Target> target { widestSupported() };
    return target;
}
} // namespace

const char* nameOf (Target target) noexcept
{
    switch (target)
    {
        case Target::oneLane: return "oneLane";
        case Target::sse2: return "sse2";
        case Target::avx2: return "avx2";
        case Target::avx512: return "avx512";
    }

    return "unknown";
}

bool isSupported (Target target) noexcept
{
    // The compiler's run-time check also asks the operating system whether
    // it saves the wide registers. Initialising it is cheap and makes the
    // check safe however early a host loads and asks us.
    __builtin_cpu_init();

    switch (target)
    {
        case Target::oneLane: return true;
        case Target::sse2: return __builtin_cpu_supports ("sse2");
        case Target::avx2: return __builtin_cpu_supports ("avx2");
        case Target::avx512: return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
    }

    return false;
}

Target activeTarget() noexcept
{
    return chosenTarget().load (std::memory_order_relaxed);
}

bool useTarget (Target target) noexcept
{
    if (! isSupported (target))
        return false;

    chosenTarget().store (target, std::memory_order_relaxed);
    return true;
}

void useBestTarget() noexcept
{
    chosenTarget().store (widestSupported(), std::memory_order_relaxed);
}

int runMainBands (const MainBandWork& work) noexcept
{
    switch (activeTarget())
    {
        case Target::avx512: return runMainBandsAvx512 (work);
        case Target::avx2: return runMainBandsAvx2 (work);
        case Target::sse2: return runMainBandsSse2 (work);
        case Target::oneLane: break;
    }

    return runMainBandsOneLane (work);
}

int runPriorityBands (const PriorityBandWork& work) noexcept
{
    switch (activeTarget())
    {
        case Target::avx512: return runPriorityBandsAvx512 (work);
        case Target::avx2: return runPriorityBandsAvx2 (work);
        case Target::sse2: return runPriorityBandsSse2 (work);
        case Target::oneLane: break;
    }

    return runPriorityBandsOneLane (work);
}
} // namespace BandLanes
