// Built with the compiler flags of its instruction set (see plugins/CMakeLists.txt).
#include "engine/BandBank.h"
#include "engine/BandKernelEntries.h"

#include <algorithm>
#include <cmath>
#include <xsimd/xsimd.hpp>

namespace BandLanes::Sse2Kernels
{
#include "engine/BandKernel.inl"

using Lanes = xsimd::batch<float, xsimd::sse2>;
static_assert (Lanes::size <= (size_t) maxLanes);
} // namespace BandLanes::Sse2Kernels

int BandLanes::runMainBandsSse2 (const MainBandWork& work) noexcept
{
    return Sse2Kernels::mainBands<Sse2Kernels::Lanes> (work);
}

int BandLanes::runPriorityBandsSse2 (const PriorityBandWork& work) noexcept
{
    return Sse2Kernels::priorityBands<Sse2Kernels::Lanes> (work);
}
