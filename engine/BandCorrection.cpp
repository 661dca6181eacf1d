#include "engine/EngineBlock.h"

#include "engine/BandBank.h"
#include "engine/EngineCommon.h"
#include "engine/SorvantisProcessor.h"

#include <cmath>

namespace
{
// Below this combined envelope a band is treated as quiet and left alone.
constexpr float quietBandLevel = 1.0e-5f;

// Drive of the fill's soft clipper at full Saturation and full restore.
constexpr float saturationDrive = 8.0f;
} // namespace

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

namespace
{
/** What one output channel receives from one band sample: More (already
    scaled by the output gain) and the fill (before the output gain). */
struct ChannelContribution
{
    float more = 0.0f;
    float fill = 0.0f;
    bool addsMore = false;
    bool filled = false;
};

/** More adds the leader's band sample; the fill adds the winner's rebuilt
    waveform, scaled by how much this channel's sum has lost against the two
    sources on their own. Both wait until the winner clears the threshold. */
inline ChannelContribution contributionFor (const BlockSettings& s, float leaderSample, float winnerWave,
                                            float winnerEnvelope, float sourcesEnvelope, float sumEnvelope,
                                            float weight) noexcept
{
    ChannelContribution c;

    if (s.moreAmount > 0.0f && winnerEnvelope >= s.thresholdGain)
    {
        c.more = leaderSample * s.moreAmount * weight * s.outputGain;
        c.addsMore = true;
    }

    if (winnerEnvelope >= s.thresholdGain && sourcesEnvelope > sumEnvelope && winnerEnvelope > sumEnvelope)
    {
        const float k = 1.0f - sumEnvelope / sourcesEnvelope;
        float f = k * winnerWave * weight;

        if (s.saturationAmount > 0.0f)
            f = std::tanh ((k * s.saturationAmount * saturationDrive + 1.0f) * f);

        c.fill = f;
        c.filled = true;
    }

    return c;
}
} // namespace

int correctBands (SorvantisProcessor& p, const BlockSettings& s, bool aligned,
                  float* outputLeft, float* outputRight)
{
    updateRolloffWeights (p);

    const int n = s.numSamples;
    const float attack = p.envelopeAttack;
    const float release = p.envelopeRelease;
    const float* dryLeft = p.delayedInput.getReadPointer (0);
    const float* dryRight = p.delayedInput.getReadPointer (1);
    const float* sidechainLeft = p.delayedSidechain.getReadPointer (0);
    const float* sidechainForRight = p.delayedSidechain.getReadPointer (s.sidechainStereo ? 1 : 0);
    const float* gate = p.tightenGateBuffer.data();
    const bool tightenOn = s.tightenAmount > 0.0f;
    const auto leader = s.leaderIsSidechain ? BandWinner::sidechain : BandWinner::input;

    int filledSamples = 0;

    for (int b = 0; b < s.endBand; ++b)
    {
        auto& inputFilter = p.inputBandFilters[(size_t) b];
        auto& sidechainFilter = p.sidechainBandFilters[(size_t) b];
        auto& sumFilterLeft = p.sumBandFilters[0][(size_t) b];
        auto& sumFilterRight = p.sumBandFilters[1][(size_t) b];
        auto& inputState = p.inputBandStates[(size_t) b];
        auto& sidechainState = p.sidechainBandStates[(size_t) b];
        auto& sumStateLeft = p.sumBandStates[0][(size_t) b];
        auto& sumStateRight = p.sumBandStates[1][(size_t) b];

        const float weight = p.bandRolloffWeights[(size_t) b];
        const bool contributes = b >= s.startBand;
        float fillMagnitudeSum = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const float xIn = inputFilter.processSample (dryLeft[i]);
            const float xSc = sidechainFilter.processSample (sidechainLeft[i]);

            // Direction is judged against the previous band sample, before
            // the trackers move on.
            const bool inputRising = std::abs (xIn) > std::abs (inputState.lastSample);
            const bool sidechainRising = std::abs (xSc) > std::abs (sidechainState.lastSample);

            BandBank::trackBandPhase (inputState, xIn);
            BandBank::trackBandPhase (sidechainState, xSc);
            BandBank::stepEnvelope (inputState, std::abs (xIn), attack, release);
            BandBank::stepEnvelope (sidechainState, std::abs (xSc), attack, release);

            const float leaderSample = s.leaderIsSidechain ? xSc : xIn;

            if (contributes && tightenOn && gate[i] != 0.0f)
            {
                const float otherSample = s.leaderIsSidechain ? xIn : xSc;
                const float t = gate[i] * (-otherSample) * s.tightenAmount * weight;
                outputLeft[i] += t;
                outputRight[i] += t;
            }

            const float sumInLeft = sidechainLeft[i] + dryLeft[i];
            const float sumInRight = dryRight[i] + sidechainForRight[i];
            const float sourcesEnvelope = inputState.envelope + sidechainState.envelope;

            if (! s.hasSidechain || sourcesEnvelope <= quietBandLevel)
            {
                BandBank::stepBand (sumFilterLeft, sumStateLeft, sumInLeft, attack, release);
                BandBank::stepBand (sumFilterRight, sumStateRight, sumInRight, attack, release);
                continue;
            }

            BandWinner winner;

            if (aligned)
            {
                winner = leader;
            }
            else if ((xIn >= 0.0f) == (xSc >= 0.0f))
            {
                // Same sign: nothing cancels. Only More has work to do here.
                if (! (s.moreAmount > 0.0f))
                {
                    BandBank::stepBand (sumFilterLeft, sumStateLeft, sumInLeft, attack, release);
                    BandBank::stepBand (sumFilterRight, sumStateRight, sumInRight, attack, release);
                    continue;
                }

                winner = leader;
            }
            else
            {
                winner = chooseConflictWinner (s.correctionMode, s.leaderIsSidechain, xIn, xSc,
                                               inputRising, sidechainRising);
            }

            const auto& winnerState = winner == BandWinner::input ? inputState : sidechainState;
            const float winnerSample = winner == BandWinner::input ? xIn : xSc;
            const float winnerEnvelope = winnerState.envelope;

            // The rebuilt waveform only matters where a fill can happen, that
            // is from Target Start on and with the winner above the threshold.
            const bool mayFill = contributes && winnerEnvelope >= s.thresholdGain;
            const float winnerWave = mayFill ? std::sin (winnerState.phase) * std::abs (winnerSample) : 0.0f;

            BandBank::stepBand (sumFilterLeft, sumStateLeft, sumInLeft, attack, release);

            if (contributes)
            {
                const auto c = contributionFor (s, leaderSample, winnerWave, winnerEnvelope,
                                                sourcesEnvelope, sumStateLeft.envelope, weight);

                if (c.addsMore)
                    outputLeft[i] += c.more;

                if (c.filled)
                {
                    outputLeft[i] += c.fill * s.outputGain;
                    fillMagnitudeSum += std::abs (c.fill);
                    ++filledSamples;
                }
            }

            BandBank::stepBand (sumFilterRight, sumStateRight, sumInRight, attack, release);

            if (contributes)
            {
                const auto c = contributionFor (s, leaderSample, winnerWave, winnerEnvelope,
                                                sourcesEnvelope, sumStateRight.envelope, weight);

                if (c.addsMore)
                    outputRight[i] += c.more;

                if (c.filled)
                    outputRight[i] += c.fill * s.outputGain;
            }
        }

        p.inputBandLevels[(size_t) b] = inputState.envelope;
        p.sidechainBandLevels[(size_t) b] = sidechainState.envelope;
        p.sumBandLevels[(size_t) b] = sumStateLeft.envelope;
        p.fillBandLevels[(size_t) b] = fillMagnitudeSum / (float) n;
    }

    return filledSamples;
}
