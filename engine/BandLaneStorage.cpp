/*
 * Lays out a band bank as one float block: the coefficient arrays, then five state arrays per
 * bank, then the scratch arrays, each padded to the lane multiple. prepare sizes, aligns and fills
 * it. The accessors hand the kernels pointers into it and read single entries back. They rely on
 * prepare having run, and only restartBanks checks for that.
 */
#include "engine/BandLaneStorage.h"

#include "engine/BandBank.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>

void BandLaneStorage::prepare (const std::vector<float>& frequencies, double sampleRate, int numBanks, int numScratch)
{
    bands = (int) frequencies.size();
    padded = BandLanes::paddedCount (bands);
    banks = numBanks;
    scratchArrays = numScratch;

    // Everything starts at zero: filter states, trackers, envelopes, scratch,
    // and the coefficients of the padding bands.
    const auto totalArrays = (size_t) (coefficientArrays + arraysPerBank * banks + scratchArrays);
    constexpr auto alignmentFloats = (size_t) BandLanes::maxLanes;
    // The spare maxLanes floats let the start move up to the next boundary. For example, 10 bands
    // pad to 16, and 2 banks with 3 scratch arrays give 20 arrays of 16 plus 16, so 336 floats.
    memory.assign (totalArrays * (size_t) padded + alignmentFloats, 0.0f);

    const auto address = reinterpret_cast<std::uintptr_t> (memory.data());
    const auto misalignment = address % (std::uintptr_t) BandLanes::alignmentBytes;
    // If the data sits 8 bytes past a 64-byte boundary, the start moves (64 - 8) / 4 = 14 floats
    // in, which fits within the spare 16.
    aligned = memory.data() + (misalignment == 0 ? 0 : ((std::uintptr_t) BandLanes::alignmentBytes - misalignment) / sizeof (float));

    const auto fs = (float) sampleRate;

    for (int b = 0; b < bands; ++b)
    {
        // The framework's band-pass design, normalised by a0: b0, b1, b2, a1, a2.
        const auto design = juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, frequencies[(size_t) b], BandBank::bandQ);
        const float* raw = design->getRawCoefficients();

        // This relies on b0Array to a2Array being 0 to 4, in the order of the raw coefficients.
        for (int k = b0Array; k <= a2Array; ++k)
            array (k)[b] = raw[k];

        // The phase advance per sample is in radians: 20 Hz at 48 kHz gives about 0.00262.
        array (phaseIncrementArray)[b] = frequencies[(size_t) b] * BandBank::twoPi / fs;
        array (frequencyArray)[b] = frequencies[(size_t) b];
    }
}

void BandLaneStorage::restartBanks() noexcept
{
    if (aligned == nullptr)
        return;

    // Only the bank arrays are zeroed; the coefficients and the scratch arrays keep their
    // contents.
    std::fill (array (coefficientArrays), array (coefficientArrays + arraysPerBank * banks), 0.0f);
}

float* BandLaneStorage::array (int index) const noexcept
{
    return aligned + (size_t) index * (size_t) padded;
}

BandLanes::Coefficients BandLaneStorage::coefficients() const noexcept
{
    return { array (b0Array), array (b1Array), array (b2Array), array (a1Array), array (a2Array),
             array (phaseIncrementArray) };
}

BandLanes::Bank BandLaneStorage::bank (int index) const noexcept
{
    // Bank i starts at array 7 + 5i, so bank 2 spans arrays 17 to 21.
    const int first = coefficientArrays + arraysPerBank * index;
    return { array (first), array (first + 1), array (first + 2), array (first + 3), array (first + 4) };
}

float* BandLaneStorage::scratch (int index) const noexcept
{
    return array (coefficientArrays + arraysPerBank * banks + index);
}

BandState BandLaneStorage::tracker (int bankIndex, int band) const noexcept
{
    const auto b = bank (bankIndex);
    BandState state;
    state.frequency = array (frequencyArray)[band];
    state.phaseIncrement = array (phaseIncrementArray)[band];
    state.lastSample = b.lastSample[band];
    state.phase = b.phase[band];
    state.envelope = b.envelope[band];
    return state;
}

float BandLaneStorage::filterState (int bankIndex, int band, int variable) const noexcept
{
    const auto b = bank (bankIndex);
    // A variable of 0 selects s1, and any other value selects s2.
    return (variable == 0 ? b.s1 : b.s2)[band];
}
