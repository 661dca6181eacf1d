// Built with the compiler flags of its instruction set (see plugins/CMakeLists.txt).
#include "engine/BandBank.h"
#include "engine/BandKernelEntries.h"

#include <algorithm>
#include <cmath>
#include <xsimd/xsimd.hpp>

namespace BandLanes::Avx2Kernels
{
#include "engine/BandKernel.inl"

using Lanes = xsimd::batch<float, xsimd::avx2>;
static_assert (Lanes::size <= (size_t) maxLanes);
} // namespace BandLanes::Avx2Kernels

int BandLanes::runMainBandsAvx2 (const MainBandWork& work) noexcept
{
    return Avx2Kernels::mainBands<Avx2Kernels::Lanes> (work);
}

int BandLanes::runPriorityBandsAvx2 (const PriorityBandWork& work) noexcept
{
    return Avx2Kernels::priorityBands<Avx2Kernels::Lanes> (work);
}
