/*
 * Fills one work record for the band engine from the processor's per-priority tracks, tighten
 * gates, band banks and level scratch areas, and runs it through BandLanes::runPriorityBands. The
 * engine writes its sum into the left channel only, so the right channel is then copied from it.
 * Afterwards the per-band levels of bands 0 up to endBand are copied into the meters that the
 * editor reads.
 */
#include "sum/SummingBlock.h"

#include "engine/BandLanes.h"

#include <algorithm>

int correctPriorityBands (SorvantisProcessor& p, const BlockSettings& s, const PriorityFlags& active,
                          float* outputLeft, float* outputRight)
{
    constexpr int numPriorities = SorvantisProcessor::numPriorities;
    auto& bands = p.priorityBands;

    BandLanes::PriorityBandWork w;
    // Assigning through the base reference sets only the BandStage part of w; the
    // priority-specific fields are filled in below.
    static_cast<BandLanes::BandStage&> (w) = bandStageOf (p, s, bands, SorvantisProcessor::priorityWeightScratch);

    for (int k = 0; k < numPriorities; ++k)
    {
        w.active[k] = active[(size_t) k];
        w.tracks[k] = p.priorityMono.getReadPointer (k);
        w.tightenGates[k] = p.priorityTightenGates[k].data();
        w.priorities[k] = bands.bank (k);
        w.priorityLevels[k] = bands.scratch (SorvantisProcessor::firstPriorityLevelScratch + k);
    }

    w.mix = bands.bank (SorvantisProcessor::priorityMixBank);
    w.output = outputLeft;
    w.mixLevels = bands.scratch (SorvantisProcessor::priorityMixLevelScratch);
    w.fillLevels = bands.scratch (SorvantisProcessor::priorityFillLevelScratch);

    const int filledSamples = BandLanes::runPriorityBands (w);

    // Every term goes into both channels alike.
    std::copy_n (outputLeft, s.numSamples, outputRight);

    // The meters of the processed bands; the others keep their last values.
    // The main display's input and sidechain rows show priorities 1 and 2.
    const auto processed = (size_t) s.endBand;

    // Only the first endBand entries are copied. With endBand 20, for example, bands 20 and above
    // keep their old meter values.
    for (int k = 0; k < numPriorities; ++k)
        std::copy_n (w.priorityLevels[k], processed, p.priorityBandLevels[k].begin());

    std::copy_n (w.priorityLevels[0], processed, p.inputBandLevels.begin());
    std::copy_n (w.priorityLevels[1], processed, p.sidechainBandLevels.begin());
    std::copy_n (w.mixLevels, processed, p.sumBandLevels.begin());
    std::copy_n (w.fillLevels, processed, p.fillBandLevels.begin());

    return filledSamples;
}
