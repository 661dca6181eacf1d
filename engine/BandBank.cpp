#include "engine/BandBank.h"

#include "engine/SorvantisProcessor.h"

namespace BandBank
{
std::vector<float> makeBandFrequencies (float startHz, float endHz, float stepHz)
{
    constexpr float endTolerance = 0.01f;

    std::vector<float> frequencies;

    for (float f = startHz; f <= endHz + endTolerance; f += stepHz)
        frequencies.push_back (f);

    return frequencies;
}

double roundHalfToEven (double value) noexcept
{
    const double below = std::floor (value);
    const double fraction = value - below;

    if (fraction > 0.5)
        return below + 1.0;

    if (fraction < 0.5)
        return below;

    return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
}

int lookaheadSamplesFor (double sampleRate) noexcept
{
    return (int) roundHalfToEven (sampleRate * lookaheadSeconds);
}
} // namespace BandBank

void SorvantisProcessor::prepareBands (double sampleRate, int maximumBlockSize)
{
    bandFrequencies = BandBank::makeBandFrequencies (bandStartHz, bandEndHz, bandStepHz);
    const auto numBands = bandFrequencies.size();

    // The display vectors are already sized for the fixed band list by the
    // constructor, so with the default band layout nothing moves here while an
    // editor copies them. Existing entries keep their last values.
    for (auto* levels : { &inputBandLevels, &sidechainBandLevels, &sumBandLevels, &fillBandLevels, &bandPhaseDifferences })
        if (levels->size() != numBands)
            levels->resize (numBands, 0.0f);

    if (bandRolloffWeights.size() != numBands)
        bandRolloffWeights.resize (numBands, 1.0f);

    const auto fs = (float) sampleRate;
    envelopeAttack = 1.0f - std::exp (-1.0f / (fs * BandBank::envelopeAttackSeconds));
    envelopeRelease = 1.0f - std::exp (-1.0f / (fs * BandBank::envelopeReleaseSeconds));

    // One coefficient set per band, shared by its four banks; every filter
    // and tracker starts from rest.
    mainBands.prepare (bandFrequencies, sampleRate, numMainBanks, numMainScratch);

    lookaheadSamples = BandBank::lookaheadSamplesFor (sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlockSize, 1 };

    for (int k = 0; k < 2; ++k)
    {
        for (auto* line : { &inputDelays[k], &sidechainDelays[k] })
        {
            line->setMaximumDelayInSamples (lookaheadSamples + 2);
            line->prepare (spec);
            line->setDelay ((float) lookaheadSamples);
        }
    }

    bandsPrepared.store (true, std::memory_order_release);
}
