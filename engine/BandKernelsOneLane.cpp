#include "engine/BandBank.h"
#include "engine/BandKernelEntries.h"
#include "engine/EngineBlock.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <xsimd/xsimd.hpp>

namespace BandLanes::OneLaneKernels
{
#include "engine/BandKernel.inl"
} // namespace BandLanes::OneLaneKernels

int BandLanes::runMainBandsOneLane (const MainBandWork& work) noexcept
{
    return OneLaneKernels::mainBands<float> (work);
}

int BandLanes::runPriorityBandsOneLane (const PriorityBandWork& work) noexcept
{
    return OneLaneKernels::priorityBands<float> (work);
}

// The one-band steps are the one-lane kernels' own, so a band stepped on its
// own moves exactly like a band in any kernel.
void BandBank::trackBandPhase (BandState& state, float x) noexcept
{
    BandLanes::OneLaneKernels::trackPhase (state.phase, state.lastSample, state.phaseIncrement, x);
}

void BandBank::stepEnvelope (BandState& state, float magnitude, float attack, float release) noexcept
{
    BandLanes::OneLaneKernels::followEnvelope (state.envelope, magnitude, attack, release);
}

BandWinner chooseConflictWinner (CorrectionMode mode, bool leaderIsSidechain, float inputSample, float sidechainSample,
                                 bool inputRising, bool sidechainRising) noexcept
{
    const bool inputWins = BandLanes::OneLaneKernels::conflictWinnerIsInputFor<float> (
        mode, ! leaderIsSidechain, std::abs (inputSample), std::abs (sidechainSample), inputRising, sidechainRising);
    return inputWins ? BandWinner::input : BandWinner::sidechain;
}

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
