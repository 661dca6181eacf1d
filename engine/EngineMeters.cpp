#include "engine/EngineBlock.h"

#include "engine/BandBank.h"
#include "engine/SorvantisProcessor.h"

namespace
{
// A band this quiet has no meaningful phase to compare.
constexpr float quietTrackerLevel = 1.0e-5f;
} // namespace

void publishMeters (SorvantisProcessor& p, const BlockSettings& s, int filledSamples)
{
    // Fills first, then the total: a reader may pair a new fill count with
    // the previous total for one poll, which the read-out tolerates.
    p.filledBandSamples.exchange (filledSamples);
    p.totalBandSamples.exchange (s.numSamples * s.numBands);

    const auto numBands = (size_t) s.numBands;

    if (numBands == 0 || p.bandPhaseDifferences.size() != numBands)
        return;

    for (size_t b = 0; b < numBands; ++b)
    {
        const auto& input = p.inputBandStates[b];
        const auto& sidechain = p.sidechainBandStates[b];

        if (! (input.envelope > quietTrackerLevel && sidechain.envelope > quietTrackerLevel))
        {
            p.bandPhaseDifferences[b] = 0.0f;
            continue;
        }

        float d = input.phase - sidechain.phase;

        while (d > BandBank::pi)
            d -= BandBank::twoPi;

        while (d < -BandBank::pi)
            d += BandBank::twoPi;

        p.bandPhaseDifferences[b] = d / BandBank::pi;
    }
}
