// Built with the compiler flags of its instruction set (see plugins/CMakeLists.txt).
#include "engine/BandBank.h"
#include "engine/BandKernelEntries.h"

#include <algorithm>
#include <cmath>
#include <xsimd/xsimd.hpp>

namespace BandLanes::Avx512Kernels
{
#include "engine/BandKernel.inl"

using Lanes = xsimd::batch<float, xsimd::avx512f>;
static_assert (Lanes::size <= (size_t) maxLanes);
} // namespace BandLanes::Avx512Kernels

int BandLanes::runMainBandsAvx512 (const MainBandWork& work) noexcept
{
    return Avx512Kernels::mainBands<Avx512Kernels::Lanes> (work);
}

int BandLanes::runPriorityBandsAvx512 (const PriorityBandWork& work) noexcept
{
    return Avx512Kernels::priorityBands<Avx512Kernels::Lanes> (work);
}
