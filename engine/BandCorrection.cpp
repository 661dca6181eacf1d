#include "engine/EngineBlock.h"

#include "engine/EngineCommon.h"
#include "engine/SorvantisProcessor.h"

#include <algorithm>
#include <cmath>

/** Recomputes the high-frequency roll-off weights from the saved corner and
    exponent; bands at or below the corner keep weight 1. */
void updateRolloffWeights (SorvantisProcessor& p)
{
    // A roll-off only ever attenuates. A negative slope (or a negative corner
    // with an odd slope) would turn the power into a gain: a corner of 159 Hz
    // with a slope of -5000 gives the 160 Hz band a weight near 4e13, which
    // drives the output into its limit.
    constexpr float largestWeight = 1.0f;

    const float cornerHz = p.rolloffFreq.load();
    const float slope = p.rolloffSlope.load();

    for (size_t b = 0; b < p.bandRolloffWeights.size(); ++b)
    {
        if (cornerHz >= p.bandEndHz)
        {
            p.bandRolloffWeights[b] = 1.0f;
            continue;
        }

        const float f = (float) b * p.bandStepHz + p.bandStartHz;
        const float weight = cornerHz >= f ? 1.0f : std::pow (cornerHz / f, slope);

        // A state with a meaningless corner or slope (a negative corner with
        // a fractional slope, say) must not poison the band with NaN or
        // infinity, which would silence the whole output until the next
        // preparation; such a band is left without roll-off.
        p.bandRolloffWeights[b] = std::isfinite (weight) ? juce::jlimit (-largestWeight, largestWeight, weight) : 1.0f;
    }
}

BandLanes::BandStage bandStageOf (const SorvantisProcessor& p, const BlockSettings& s,
                                  const BandLaneStorage& bands, int weightScratch)
{
    auto* weights = bands.scratch (weightScratch);
    std::copy (p.bandRolloffWeights.begin(), p.bandRolloffWeights.end(), weights);

    BandLanes::BandStage stage;
    stage.numSamples = s.numSamples;
    stage.startBand = s.startBand;
    stage.endBand = s.endBand;
    stage.moreAmount = s.moreAmount;
    stage.thresholdGain = s.thresholdGain;
    stage.saturationAmount = s.saturationAmount;
    stage.outputGain = s.outputGain;
    stage.tightenAmount = s.tightenAmount;
    stage.weights = weights;
    stage.coefficients = bands.coefficients();
    stage.envelope = { p.envelopeAttack, p.envelopeRelease };
    return stage;
}

int correctBands (SorvantisProcessor& p, const BlockSettings& s, bool aligned,
                  float* outputLeft, float* outputRight)
{
    updateRolloffWeights (p);

    auto& bands = p.mainBands;

    BandLanes::MainBandWork w;
    static_cast<BandLanes::BandStage&> (w) = bandStageOf (p, s, bands, SorvantisProcessor::weightScratch);
    w.hasSidechain = s.hasSidechain;
    w.leaderIsSidechain = s.leaderIsSidechain;
    w.aligned = aligned;
    w.conflict = s.correctionMode;

    w.dryLeft = p.delayedInput.getReadPointer (0);
    w.dryRight = p.delayedInput.getReadPointer (1);
    w.sidechainLeft = p.delayedSidechain.getReadPointer (0);
    w.sidechainForRight = p.delayedSidechain.getReadPointer (s.sidechainStereo ? 1 : 0);
    w.tightenGate = p.tightenGateBuffer.data();

    w.input = bands.bank (SorvantisProcessor::inputBank);
    w.sidechain = bands.bank (SorvantisProcessor::sidechainBank);
    w.sumLeft = bands.bank (SorvantisProcessor::sumLeftBank);
    w.sumRight = bands.bank (SorvantisProcessor::sumRightBank);

    w.outputLeft = outputLeft;
    w.outputRight = outputRight;
    w.inputLevels = bands.scratch (SorvantisProcessor::inputLevelScratch);
    w.sidechainLevels = bands.scratch (SorvantisProcessor::sidechainLevelScratch);
    w.sumLevels = bands.scratch (SorvantisProcessor::sumLevelScratch);
    w.fillLevels = bands.scratch (SorvantisProcessor::fillLevelScratch);

    const int filledSamples = BandLanes::runMainBands (w);

    // The meters of the processed bands; the others keep their last values.
    const auto processed = (size_t) s.endBand;
    std::copy_n (w.inputLevels, processed, p.inputBandLevels.begin());
    std::copy_n (w.sidechainLevels, processed, p.sidechainBandLevels.begin());
    std::copy_n (w.sumLevels, processed, p.sumBandLevels.begin());
    std::copy_n (w.fillLevels, processed, p.fillBandLevels.begin());

    return filledSamples;
}
