/*
 * Builds the band kernels with plain float as the lane type, so each step handles one band, and
 * exposes them as the one-lane entry points. The one-band helpers below call into these same
 * kernels, so a band stepped alone and a band in any kernel follow identical steps.
 */
#include "engine/BandBank.h"
#include "engine/BandKernelEntries.h"
#include "engine/EngineBlock.h"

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
    // The leader flag is passed negated, so the kernel receives true when the input leads. The two
    // samples go in as magnitudes, so their signs never decide the winner.
    const bool inputWins = BandLanes::OneLaneKernels::conflictWinnerIsInputFor<float> (
        mode, ! leaderIsSidechain, std::abs (inputSample), std::abs (sidechainSample), inputRising, sidechainRising);
    return inputWins ? BandWinner::input : BandWinner::sidechain;
}
