#include "engine/EngineBlock.h"

#include "engine/EngineCommon.h"
#include "engine/SorvantisProcessor.h"

#include <cmath>
#include <cstring>

using namespace EngineCommon;

namespace
{
// Sum of the levels (RMS) below which a block counts as silent.
constexpr float silenceLevel = 1.0e-5f;

// Silent blocks still processed after sound, so the filters' and the delays'
// tails come out.
constexpr int silentBlocksProcessed = 8;

void resetDelayLines (SorvantisProcessor& p)
{
    p.inputDelays[0].reset();
    p.sidechainDelays[0].reset();
    p.inputDelays[1].reset();
    p.sidechainDelays[1].reset();
}

/** Forgets what the analysis learnt from earlier audio: the band filters, the
    band trackers and the crossover start from nothing, as after preparation,
    with their coefficients kept. */
void restartAnalysis (SorvantisProcessor& p)
{
    p.mainBands.restartBanks();

    for (int k = 0; k < 2; ++k)
    {
        p.wetLowPass[k].reset();
        p.dryLowPass[k].reset();
    }
}

/** Judges the block over main and sidechain (host channels 0 to 3) and moves
    the engine between awake and asleep; returns whether the block is silent.
    An engine that wakes up restarts its lookahead empty, since what the delay
    lines hold is from before the silence. The end of the last sound leaves
    the lookahead only after lookaheadSamples of silence. */
bool updateSilenceGate (SorvantisProcessor& p, const juce::AudioBuffer<float>& buffer, int n)
{
    float level = 0.0f;

    for (int ch = 0; ch < 4; ++ch)
        level += ch < buffer.getNumChannels() ? buffer.getRMSLevel (ch, 0, n) : 0.0f;

    bool wokeUp = false;
    const bool silent = advanceSilenceGate (p, level, n, p.lookaheadSamples, wokeUp);

    if (wokeUp)
        resetDelayLines (p);

    return silent;
}

/** Host channel of the sidechain's k-th channel, or null when the sidechain
    bus does not have it or the host buffer does not carry it. */
float* sidechainChannel (SorvantisProcessor& p, juce::AudioBuffer<float>& buffer, int k)
{
    if (p.getBusCount (true) < 2 || k >= p.getChannelCountOfBus (true, 1))
        return nullptr;

    const int hostChannel = p.getChannelIndexInProcessBlockBuffer (true, 1, k);

    if (hostChannel < 0 || hostChannel >= buffer.getNumChannels())
        return nullptr;

    return buffer.getWritePointer (hostChannel);
}

/** Pushes a block through the lookahead: the main input's two channels
    (non-finite samples as 0) into delayedInput, which may be the input
    itself, and the sidechain, trimmed, into delayedSidechain, or nowhere when
    that is null. A one-channel sidechain feeds channel 0 only; without a
    sidechain both lines take zeros. */
void feedLookahead (SorvantisProcessor& p, int n, float* const input[2], float* const delayedInput[2],
                    const float* const sidechain[2], float sidechainGain, float* const delayedSidechain[2])
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& line = p.inputDelays[ch];

        for (int i = 0; i < n; ++i)
        {
            line.pushSample (0, finiteOrZero (input[ch][i]));
            delayedInput[ch][i] = line.popSample (0);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& line = p.sidechainDelays[ch];
        const float* source = sidechain[0] != nullptr ? sidechain[ch] : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const float x = source != nullptr ? finiteOrZero (source[i]) : 0.0f;
            line.pushSample (0, x * sidechainGain);
            const float delayed = line.popSample (0);

            if (delayedSidechain != nullptr)
                delayedSidechain[ch][i] = delayed;
        }
    }
}
} // namespace

bool advanceSilenceGate (SorvantisProcessor& p, float level, int n, juce::int64 tailSamples, bool& wokeUp)
{
    wokeUp = false;

    if (level >= silenceLevel)
    {
        wokeUp = ! p.processingActive;
        p.silentBlockCount = 0;
        p.silentSamplesProcessed = 0;
        p.processingActive = true;
        return false;
    }

    // Counting stops once the engine is asleep, so weeks of silence cannot
    // overflow the counters.
    if (p.silentBlockCount <= silentBlocksProcessed)
        ++p.silentBlockCount;

    // With short blocks (16 samples at 48 kHz, say) eight blocks are fewer
    // samples than a tail may need, and clearing then would cut off the end
    // of every sound.
    const bool tailPlayedOut = p.silentBlockCount > silentBlocksProcessed && p.silentSamplesProcessed >= tailSamples;

    if (tailPlayedOut)
        p.processingActive = false;
    else
        p.silentSamplesProcessed += n;

    return true;
}

void readSharedBlockSettings (const SorvantisProcessor& p, BlockSettings& s)
{
    s.thresholdGain = decibelsToGain (p.thresholdParam->load());
    s.moreAmount = p.moreParam->load();
    s.saturationAmount = readOr (p.saturationParam, 0.0f);
    s.outputGain = gainOf (p.outputParam);
    s.targetStartHz = readOr (p.hpfParam, p.bandStartHz);
    s.tightenAmount = readOr (p.tightenParam, 0.0f);
    s.tightenWindowMs = readOr (p.tightenWindowParam, 20.0f);
    s.nullTestOn = isOn (p.nullTestParam);
}

float followTargetEnd (SorvantisProcessor& p)
{
    const float targetEndHz = readOr (p.sweepParam, 120.0f);

    if (! (targetEndHz == p.crossoverCutoffHz))
    {
        for (int k = 0; k < 2; ++k)
        {
            p.wetLowPass[k].setCutoffFrequency (targetEndHz);
            p.dryLowPass[k].setCutoffFrequency (targetEndHz);
        }

        p.crossoverCutoffHz = targetEndHz;
    }

    return targetEndHz;
}

void processEngineBlock (SorvantisProcessor& p, juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int numBands = (int) p.bandFrequencies.size();

    // 1. Bypass, or nothing prepared yet: the host's block passes untouched.
    if (isOn (p.bypassParam) || numBands == 0)
        return;

    // A block without samples carries no audio (hosts use them to flush
    // parameter changes).
    if (n == 0)
        return;

    // 2. Hosts split their cycles at loop ends, locate points and automation
    // events, so a block may have any length up to the maximum they announced;
    // each one carries on where the last left off. The scratch buffers were
    // sized for that maximum at preparation. A longer block (a host breaking
    // its word) grows them once: the only allocation a block can cause.
    if (n > p.delayedInput.getNumSamples())
    {
        p.delayedInput.setSize (2, n, false, false, true);
        p.delayedSidechain.setSize (2, n, false, false, true);
    }

    // 3. Silence gate over main and sidechain.
    const bool silent = updateSilenceGate (p, buffer, n);

    // 4. Asleep after a run of silence.
    if (silent && ! p.processingActive)
    {
        buffer.clear();
        return;
    }

    BlockSettings s;
    s.numSamples = n;
    s.numBands = numBands;

    // 5. Crossover follows Target End.
    s.targetEndHz = followTargetEnd (p);

    s.endBand = firstBandAbove (p.bandFrequencies, s.targetEndHz);

    // 6. Bus views. The main input and the output share host channels 0 and 1.
    float* output[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const float* sidechain[2] = { sidechainChannel (p, buffer, 0), sidechainChannel (p, buffer, 1) };
    s.hasSidechain = sidechain[0] != nullptr;
    s.sidechainStereo = s.hasSidechain && sidechain[1] != nullptr;

    // 7. and 8. Input lookahead, sidechain trim and lookahead; from here on
    // the main input channels hold the delayed input.
    s.sidechainGain = gainOf (p.scTrimParam);
    float* delayedInput[2] = { p.delayedInput.getWritePointer (0), p.delayedInput.getWritePointer (1) };
    float* delayedSidechain[2] = { p.delayedSidechain.getWritePointer (0), p.delayedSidechain.getWritePointer (1) };
    feedLookahead (p, n, output, delayedInput, sidechain, s.sidechainGain, delayedSidechain);

    for (int ch = 0; ch < 2; ++ch)
        std::memcpy (output[ch], delayedInput[ch], sizeof (float) * (size_t) n);

    // 9. Parameter snapshot for the whole block.
    readSharedBlockSettings (p, s);
    s.leaderIsSidechain = isOn (p.leaderParam);

    if (isOn (p.modeLeaderAlwaysParam))
        s.correctionMode = CorrectionMode::leaderAlways;
    else if (isOn (p.modeTrajectoryParam))
        s.correctionMode = CorrectionMode::trajectory;
    else
        s.correctionMode = CorrectionMode::greaterWins;

    // 10. Onsets and tighten gate, on the delayed input and the raw sidechain.
    const bool aligned = detectTransients (p, s, output[0], sidechain[0]);
    p.samplePosition += n;

    // 11. and 12. Band correction from Target Start on.
    s.startBand = firstBandAtOrAbove (p.bandFrequencies, s.targetStartHz);
    const int filledSamples = correctBands (p, s, aligned, output[0], output[1]);

    // 13. Meters for the editor.
    publishMeters (p, s, filledSamples);

    // 14. Crossover merge: the dry signal without its low band plus the
    // processed low band.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& dryLowPass = p.dryLowPass[ch];
        auto& wetLowPass = p.wetLowPass[ch];
        const float* dry = p.delayedInput.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
        {
            const float d = dry[i];
            output[ch][i] = (d - dryLowPass.processSample (0, d)) + wetLowPass.processSample (0, output[ch][i]);
        }
    }

    // 15. Dry/wet against the delayed input.
    const float mix = readOr (p.dryWetParam, 1.0f);

    if (mix < 1.0f)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* dry = p.delayedInput.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
                output[ch][i] = (1.0f - mix) * dry[i] + mix * output[ch][i];
        }
    }

    // 16. Null test: only the changes remain audible.
    if (s.nullTestOn)
    {
        const float* dryLeft = p.delayedInput.getReadPointer (0);
        const float* dryRight = p.delayedInput.getReadPointer (1);
        const float* sidechainLeft = p.delayedSidechain.getReadPointer (0);
        const float* sidechainRight = p.delayedSidechain.getReadPointer (s.sidechainStereo ? 1 : 0);

        for (int i = 0; i < n; ++i)
        {
            output[0][i] -= dryLeft[i] + sidechainLeft[i];
            output[1][i] -= dryRight[i] + sidechainRight[i];
        }
    }

    // 17. Output guard.
    const int outputChannels = juce::jmin (p.getChannelCountOfBus (false, 0), buffer.getNumChannels());

    for (int ch = 0; ch < outputChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (p.getChannelIndexInProcessBlockBuffer (false, 0, ch));

        for (int i = 0; i < n; ++i)
            samples[i] = guardOutput (samples[i]);
    }
}

void processEngineBlockBypassed (SorvantisProcessor& p, juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // Nothing prepared yet, or no samples: the block passes as it came, as in
    // processing.
    if (p.bandFrequencies.empty() || n == 0)
        return;

    // The gate follows the audio through the bypass, so that what it believes
    // the lookahead holds stays true when processing resumes.
    updateSilenceGate (p, buffer, n);

    // The input leaves through the lookahead, exactly as late as the latency
    // reported, so the host's delay compensation keeps the track in line; and
    // the lookahead holds the latest input when processing resumes, so nothing
    // from before the bypass plays again.
    // The sidechain flows through its lookahead too, trimmed as in processing.
    float* io[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const float* sidechain[2] = { sidechainChannel (p, buffer, 0), sidechainChannel (p, buffer, 1) };
    feedLookahead (p, n, io, io, sidechain, gainOf (p.scTrimParam), nullptr);

    // Band filters and crossover were left where the last processed block
    // put them. Carried into the audio after the bypass, their ringing would
    // add More, Tighten and fill from audio long gone, and the crossover's
    // two low-passes, out of step, would click.
    restartAnalysis (p);
}
