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

    const auto input = p.mainBands.bank (SorvantisProcessor::inputBank);
    const auto sidechain = p.mainBands.bank (SorvantisProcessor::sidechainBank);

    for (size_t b = 0; b < numBands; ++b)
    {
        if (! (input.envelope[b] > quietTrackerLevel && sidechain.envelope[b] > quietTrackerLevel))
        {
            p.bandPhaseDifferences[b] = 0.0f;
            continue;
        }

        float d = input.phase[b] - sidechain.phase[b];

        while (d > BandBank::pi)
            d -= BandBank::twoPi;

        while (d < -BandBank::pi)
            d += BandBank::twoPi;

        p.bandPhaseDifferences[b] = d / BandBank::pi;
    }
}
