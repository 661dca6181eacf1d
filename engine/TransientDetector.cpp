/*
 * Follows the delayed input and the sidechain with fast and slow envelopes, one left-channel
 * sample at a time, and marks an onset wherever isOnset judges the pair. The leader's onsets set a
 * gate that decays over the tighten window and is smoothed into tightenGateBuffer, one value per
 * sample. Envelopes, gate and last onset positions live in the processor and carry across blocks.
 */
#include "engine/EngineBlock.h"

#include "engine/BandBank.h"
#include "engine/EngineCommon.h"
#include "engine/SorvantisProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace EngineCommon::Onsets;

// Onsets of input and sidechain closer than this count as one event.
constexpr float alignmentWindowSeconds = 0.012f;

// Non-finite samples from upstream would stick in the followers forever.
float finiteMagnitude (float x) noexcept
{
    return std::isfinite (x) ? std::abs (x) : 0.0f;
}
} // namespace

bool detectTransients (SorvantisProcessor& p, const BlockSettings& settings,
                       const float* delayedInputLeft, const float* sidechainLeft)
{
    const int n = settings.numSamples;

    // A block longer than the prepared maximum grows the buffer, so the per-sample writes below
    // stay inside it.
    if ((int) p.tightenGateBuffer.size() < n)
        p.tightenGateBuffer.resize ((size_t) n, 0.0f);

    // Without a sidechain the gate closes at once and the block's gate values are zero.
    if (! settings.hasSidechain || sidechainLeft == nullptr)
    {
        p.tightenGate = 0.0f;
        p.tightenGateSmoothed = 0.0f;
        std::fill (p.tightenGateBuffer.begin(), p.tightenGateBuffer.begin() + n, 0.0f);
        return false;
    }

    const auto fs = (float) p.getSampleRate();
    const float fast = followerCoefficient (fs, fastSeconds);
    const float slow = followerCoefficient (fs, slowSeconds);
    const float smooth = followerCoefficient (fs, gateSmoothingSeconds);
    const float decay = holdDecay (fs, settings.tightenWindowMs);

    for (int i = 0; i < n; ++i)
    {
        const float a = finiteMagnitude (delayedInputLeft[i]);
        const float b = finiteMagnitude (sidechainLeft[i]);

        p.inputFastEnvelope += (a - p.inputFastEnvelope) * fast;
        p.inputSlowEnvelope += (a - p.inputSlowEnvelope) * slow;
        p.sidechainFastEnvelope += (b - p.sidechainFastEnvelope) * fast;
        p.sidechainSlowEnvelope += (b - p.sidechainSlowEnvelope) * slow;

        const bool inputOnset = isOnset (p.inputFastEnvelope, p.inputSlowEnvelope);
        const bool sidechainOnset = isOnset (p.sidechainFastEnvelope, p.sidechainSlowEnvelope);

        if (inputOnset)
            p.lastInputOnset = p.samplePosition + i;

        if (sidechainOnset)
            p.lastSidechainOnset = p.samplePosition + i;

        // Decaying before the onset test holds the gate at exactly 1 on an onset sample.
        p.tightenGate *= decay;

        if (settings.leaderIsSidechain ? sidechainOnset : inputOnset)
            p.tightenGate = 1.0f;

        p.tightenGateSmoothed += (p.tightenGate - p.tightenGateSmoothed) * smooth;
        p.tightenGateBuffer[(size_t) i] = p.tightenGateSmoothed;
    }

    // At 48 kHz the window is 576 samples, and onsets that far apart or closer count as aligned.
    const auto window = (juce::int64) BandBank::roundHalfToEven (fs * alignmentWindowSeconds);
    const auto distance = p.lastInputOnset - p.lastSidechainOnset;
    return (distance < 0 ? -distance : distance) <= window;
}
