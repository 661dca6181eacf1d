#include "sum/SummingBlock.h"

#include "engine/BandBank.h"

#include <cmath>

namespace
{
constexpr int numPriorities = SorvantisProcessor::numPriorities;

// Below this sum of the priorities' band envelopes a band is treated as quiet
// and left alone.
constexpr float quietBandLevel = 1.0e-5f;

// Drive of the fill's soft clipper at full Saturation and full restore.
constexpr float saturationDrive = 8.0f;
} // namespace

int correctPriorityBands (SorvantisProcessor& p, const BlockSettings& s, const PriorityFlags& active,
                          float* outputLeft, float* outputRight)
{
    const int n = s.numSamples;
    const float attack = p.envelopeAttack;
    const float release = p.envelopeRelease;
    const bool tightenOn = s.tightenAmount > 0.0f;

    const float* tracks[numPriorities];
    const float* gates[numPriorities];

    for (int k = 0; k < numPriorities; ++k)
    {
        tracks[k] = p.priorityMono.getReadPointer (k);
        gates[k] = p.priorityTightenGates[k].data();
    }

    int filledSamples = 0;

    for (int b = 0; b < s.endBand; ++b)
    {
        juce::dsp::IIR::Filter<float>* filters[numPriorities];
        BandState* states[numPriorities];

        for (int k = 0; k < numPriorities; ++k)
        {
            filters[k] = &p.priorityBandFilters[k][(size_t) b];
            states[k] = &p.priorityBandStates[k][(size_t) b];
        }

        auto& mixFilter = p.priorityMixBandFilters[(size_t) b];
        auto& mixState = p.priorityMixBandStates[(size_t) b];
        const float weight = p.bandRolloffWeights[(size_t) b];
        const bool contributes = b >= s.startBand;
        float fillMagnitudeSum = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            // 1. The active priorities' bands; a priority that takes no part
            // keeps its filter and tracker where they stopped.
            float y[numPriorities] = {};
            float mixInput = 0.0f;
            float envelopeSum = 0.0f;

            for (int k = 0; k < numPriorities; ++k)
            {
                if (! active[(size_t) k])
                    continue;

                const float x = tracks[k][i];
                mixInput += x;
                y[k] = BandBank::stepBand (*filters[k], *states[k], x, attack, release);
                envelopeSum += states[k]->envelope;
            }

            // 2. The band of their sum: what is left of them where they meet.
            BandBank::stepBand (mixFilter, mixState, mixInput, attack, release);
            const float mixEnvelope = mixState.envelope;

            if (envelopeSum <= quietBandLevel)
                continue;

            // 3. Tighten: each priority's band cancelled while a higher
            // priority's transient holds its gate open.
            if (contributes && tightenOn)
            {
                for (int k = 0; k < numPriorities; ++k)
                {
                    const float gate = gates[k][i];

                    if (active[(size_t) k] && gate > 0.0f)
                    {
                        const float t = gate * (-y[k]) * s.tightenAmount * weight;
                        outputLeft[i] += t;
                        outputRight[i] += t;
                    }
                }
            }

            // 4. The leading priority: the highest one that reaches the threshold.
            int leader = -1;

            for (int k = 0; k < numPriorities; ++k)
            {
                if (active[(size_t) k] && states[k]->envelope >= s.thresholdGain)
                {
                    leader = k;
                    break;
                }
            }

            if (leader < 0 || ! contributes)
                continue;

            // 5. Fill: where the priorities' bands add up to more than the band
            // of their sum, the leader's waveform puts back the share lost.
            const auto& leaderState = *states[leader];

            if (envelopeSum > mixEnvelope && leaderState.envelope > mixEnvelope)
            {
                const float restore = 1.0f - mixEnvelope / envelopeSum;
                float f = restore * (std::sin (leaderState.phase) * std::abs (y[leader])) * weight;

                if (s.saturationAmount > 0.0f)
                    f = std::tanh ((restore * s.saturationAmount * saturationDrive + 1.0f) * f);

                f = f * s.outputGain;
                outputLeft[i] += f;
                outputRight[i] += f;
                fillMagnitudeSum += std::abs (f);
                ++filledSamples;
            }

            // 6. More: when priority 1 or 2 leads, the other of the two adds
            // its band.
            if (s.moreAmount > 0.0f && leader <= 1 && active[(size_t) (1 - leader)])
            {
                const float m = s.moreAmount * y[1 - leader] * weight * s.outputGain;
                outputLeft[i] += m;
                outputRight[i] += m;
            }
        }

        p.inputBandLevels[(size_t) b] = active[0] ? states[0]->envelope : 0.0f;
        p.sidechainBandLevels[(size_t) b] = active[1] ? states[1]->envelope : 0.0f;
        p.sumBandLevels[(size_t) b] = mixState.envelope;
        p.fillBandLevels[(size_t) b] = fillMagnitudeSum / (float) n;

        for (int k = 0; k < numPriorities; ++k)
            p.priorityBandLevels[k][(size_t) b] = active[(size_t) k] ? states[k]->envelope : 0.0f;
    }

    return filledSamples;
}
