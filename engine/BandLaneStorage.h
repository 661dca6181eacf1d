#pragma once

#include "engine/BandLanes.h"
#include "engine/BandState.h"

#include <vector>

/** The memory of a band bank in structure-of-arrays form: the coefficients of
    every band (one set per band, shared by all its banks), the filter states
    and trackers of a number of banks, and scratch arrays of the band count
    for the kernels' per-band inputs and outputs. Every array is padded and
    aligned for the widest SIMD register (see BandLanes); padding bands have
    zero coefficients, so they stay silent. */
class BandLaneStorage
{
public:
    BandLaneStorage() = default;
    BandLaneStorage (const BandLaneStorage&) = delete; // the arrays point into its own memory
    BandLaneStorage& operator= (const BandLaneStorage&) = delete;

    /** One band-pass per band centre at the sample rate, numBanks banks with
        every state and tracker at rest, numScratch zeroed scratch arrays.
        Allocates; call only while no block runs. */
    void prepare (const std::vector<float>& frequencies, double sampleRate, int numBanks, int numScratch);

    /** Every bank's filters and trackers back at rest, as after prepare; the
        coefficients stay. Allocates nothing. */
    void restartBanks() noexcept;

    int numBands() const noexcept { return bands; }
    int numBanks() const noexcept { return banks; }

    BandLanes::Coefficients coefficients() const noexcept;
    BandLanes::Bank bank (int index) const noexcept;
    float* scratch (int index) const noexcept;

    /** One band's tracker in one bank, as a record. */
    BandState tracker (int bankIndex, int band) const noexcept;

    /** One band's filter state in one bank: the two state variables of the
        transposed direct form II. */
    float filterState (int bankIndex, int band, int variable) const noexcept;

private:
    float* array (int index) const noexcept;

    enum CoefficientArray
    {
        b0Array,
        b1Array,
        b2Array,
        a1Array,
        a2Array,
        phaseIncrementArray,
        frequencyArray,
        coefficientArrays
    };

    static constexpr int arraysPerBank = 5;

    std::vector<float> memory;
    float* aligned = nullptr;
    int bands = 0, padded = 0, banks = 0, scratchArrays = 0;
};
