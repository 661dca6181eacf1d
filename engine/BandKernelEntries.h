#pragma once

#include "engine/BandLanes.h"

// The kernels as each instruction set's translation unit builds them. Only
// the dispatcher calls these, after checking that the processor has the
// instruction set.
namespace BandLanes
{
int runMainBandsOneLane (const MainBandWork&) noexcept;
int runMainBandsSse2 (const MainBandWork&) noexcept;
int runMainBandsAvx2 (const MainBandWork&) noexcept;
int runMainBandsAvx512 (const MainBandWork&) noexcept;

int runPriorityBandsOneLane (const PriorityBandWork&) noexcept;
int runPriorityBandsSse2 (const PriorityBandWork&) noexcept;
int runPriorityBandsAvx2 (const PriorityBandWork&) noexcept;
int runPriorityBandsAvx512 (const PriorityBandWork&) noexcept;
} // namespace BandLanes
