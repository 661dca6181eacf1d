#include "sum/SummingBlock.h"

#include "engine/EngineCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numPriorities = SorvantisProcessor::numPriorities;

using namespace EngineCommon::Onsets;
} // namespace

void detectPriorityTransients (SorvantisProcessor& p, const BlockSettings& s, const PriorityFlags& active)
{
    const int n = s.numSamples;

    if (! (s.tightenAmount > 0.0f))
    {
        // Tighten off: every gate closes at once, and the followers keep
        // where they are until it is turned on again.
        for (int k = 0; k < numPriorities; ++k)
        {
            p.priorityCancel[k] = 0.0f;
            p.priorityCancelSmoothed[k] = 0.0f;
            std::fill (p.priorityTightenGates[k].begin(), p.priorityTightenGates[k].begin() + n, 0.0f);
        }

        return;
    }

    const auto fs = (float) p.getSampleRate();
    const float fastCoefficient = followerCoefficient (fs, fastSeconds);
    const float slowCoefficient = followerCoefficient (fs, slowSeconds);
    const float gateCoefficient = followerCoefficient (fs, gateSmoothingSeconds);
    const float decay = holdDecay (fs, s.tightenWindowMs);

    const float* tracks[numPriorities];
    float* gates[numPriorities];

    for (int k = 0; k < numPriorities; ++k)
    {
        tracks[k] = p.priorityMono.getReadPointer (k);
        gates[k] = p.priorityTightenGates[k].data();
    }

    for (int i = 0; i < n; ++i)
    {
        // An onset of any priority holds every lower priority's gate open; a
        // priority that takes no part still passes the onsets above it on.
        bool higherOnset = false;

        for (int k = 0; k < numPriorities; ++k)
        {
            auto& fast = p.priorityFastEnvelopes[k];
            auto& slow = p.prioritySlowEnvelopes[k];
            auto& cancel = p.priorityCancel[k];
            auto& smooth = p.priorityCancelSmoothed[k];

            const float x = active[(size_t) k] ? std::abs (tracks[k][i]) : 0.0f;
            fast = fast + (x - fast) * fastCoefficient;
            slow = slow + (x - slow) * slowCoefficient;
            const bool onset = isOnset (fast, slow);

            cancel = cancel * decay;

            if (higherOnset)
                cancel = 1.0f;

            smooth = smooth + (cancel - smooth) * gateCoefficient;
            gates[k][i] = smooth;

            higherOnset = higherOnset || onset;
        }
    }
}
