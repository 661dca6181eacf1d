#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/BandLaneStorage.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class EndedSendSweep;

/** The processor of the main and the summing plug-in: buses, parameters, saved
    state and the low-frequency phase-correction engine. The main plug-in
    corrects its input against a sidechain; the summing plug-in takes its sources
    from what send instances publish on the bridge and outputs only the
    correction. Which of the two an instance is, each plug-in's factory decides.
    The editor and the update check read and write the public members directly. */
class SorvantisProcessor : public juce::AudioProcessor
{
public:
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    enum class Variant
    {
        main,
        summing
    };

    explicit SorvantisProcessor (Variant variantToBuild = Variant::main);
    ~SorvantisProcessor() override;

    /** Fixed for the processor's life. */
    const Variant variant;
    bool isSumming() const noexcept { return variant == Variant::summing; }

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Latency the main plug-in reports before the first preparation: 5 ms at
        48 kHz. The summing plug-in reports none until it is prepared. */
    static constexpr int initialLatencySamples = 240;

    /** Priority tracks of the summing plug-in (index k is priority k + 1). */
    static constexpr int numPriorities = 8;

    //==============================================================================
    // Band layout (fixed by the constructor).
    float bandStartHz = 20.0f;
    float bandEndHz = 160.0f;
    float bandStepHz = 1.0f;
    std::vector<float> bandFrequencies;

    // Meters for the editor: written by the audio thread, copied by the editor's
    // timer without a lock. They hold one entry per band from construction on,
    // so their storage never moves under an editor's copy; until bandsPrepared
    // is set they carry only their start values and show no bands.
    std::vector<float> inputBandLevels;
    std::vector<float> sidechainBandLevels;
    std::vector<float> sumBandLevels;
    std::vector<float> fillBandLevels;

    // Summing plug-in only: per priority and band, the band envelope at the end
    // of the last block (0 while the priority took no part), and the suggested
    // trim per priority in dB (-1000: none).
    std::vector<float> priorityBandLevels[numPriorities];
    std::atomic<float> trimSuggestions[numPriorities] {};
    static constexpr float noTrimSuggestion = -1000.0f;

    std::vector<float> bandPhaseDifferences;
    std::atomic<int> filledBandSamples { 0 };
    std::atomic<int> totalBandSamples { 0 };
    std::atomic<bool> bandsPrepared { false };

    // High-frequency roll-off of the correction; set only by a restored state.
    std::vector<float> bandRolloffWeights;
    std::atomic<float> rolloffFreq { 10000.0f };
    std::atomic<float> rolloffSlope { 1.0f };

    // The two numbers exactly as the restored state carried them, which the
    // next saved state writes back. A state may carry numbers that no float
    // holds (1e300, say); the two floats above are what the engine uses.
    std::atomic<double> savedRolloffFreq { 10000.0 };
    std::atomic<double> savedRolloffSlope { 1.0 };

    std::atomic<bool> updateAvailable { false };

    // Silence gate. The engine sleeps once at least eight silent blocks and
    // at least lookaheadSamples of silence have been processed.
    int silentBlockCount = 0;
    juce::int64 silentSamplesProcessed = 0;
    bool processingActive = false;

    juce::AudioProcessorValueTreeState apvts;

    // Band bank, built by prepareBands for the sample rate.
    void prepareBands (double sampleRate, int maximumBlockSize);
    float envelopeAttack = 0.001f;
    float envelopeRelease = 0.0001f;
    int lookaheadSamples = 0;
    DelayLine inputDelays[2];
    DelayLine sidechainDelays[2];
    juce::AudioBuffer<float> delayedSidechain;

    // Summing plug-in only: what the bridge delivers per priority (and for the
    // Master track) in the current block, the priority tracks as the engine
    // sees them, and their band banks, followers and tighten gates.
    std::vector<float> bridgeLeft[numPriorities];
    std::vector<float> bridgeRight[numPriorities];
    juce::AudioBuffer<float> priorityMono;
    DelayLine priorityDelays[numPriorities];
    // Band filters and trackers of the eight priority tracks and of their mix,
    // side by side per band, and the band work's per-band scratch arrays.
    static constexpr int priorityMixBank = numPriorities; // banks 0..7: the priorities
    static constexpr int numPriorityBanks = numPriorities + 1;

    enum PriorityScratch
    {
        priorityWeightScratch,
        priorityMixLevelScratch,
        priorityFillLevelScratch,
        firstPriorityLevelScratch, // and one per priority after it
        numPriorityScratch = firstPriorityLevelScratch + numPriorities
    };

    BandLaneStorage priorityBands;
    float priorityFastEnvelopes[numPriorities] {};
    float prioritySlowEnvelopes[numPriorities] {};
    float priorityCancel[numPriorities] {};
    float priorityCancelSmoothed[numPriorities] {};
    std::vector<float> priorityTightenGates[numPriorities];
    std::vector<float> masterLeft;
    std::vector<float> masterRight;
    float trimCrossSmoothed[numPriorities] {};
    float trimEnergySmoothed[numPriorities] {};
    int bridgeReadOffset = 0; // samples behind the host's timeline; also the latency
    // Summing plug-in only: frees, from the first preparation on and never on
    // the audio thread, the bridge slots of sends whose process has ended.
    std::unique_ptr<EndedSendSweep> endedSendSweep;

    // Summing plug-in only: the input as late as the latency, for the host's
    // bypass. It follows the input in every block, bypassed or not, so that a
    // bypass starts with the input of the moments before it.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> summingBypassDelay;

    float crossoverCutoffHz = 120.0f;
    juce::AudioBuffer<float> delayedInput;

    // Raw parameter values, cached by prepareToPlay and read once per block.
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* leaderParam = nullptr;
    std::atomic<float>* modeLeaderAlwaysParam = nullptr;
    std::atomic<float>* modeTrajectoryParam = nullptr;
    std::atomic<float>* nullTestParam = nullptr;
    std::atomic<float>* sweepParam = nullptr;
    std::atomic<float>* moreParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* dryWetParam = nullptr;
    std::atomic<float>* saturationParam = nullptr;
    std::atomic<float>* hpfParam = nullptr;
    std::atomic<float>* tightenParam = nullptr;
    std::atomic<float>* tightenWindowParam = nullptr;
    std::atomic<float>* scTrimParam = nullptr;

    // Summing plug-in only: "scTrim1".."scTrim8", and "prioEnable3".."prioEnable8"
    // at indices 2..7 (priorities 1 and 2 have no switch, so 0 and 1 stay null).
    std::atomic<float>* trimParams[numPriorities] {};
    std::atomic<float>* enableParams[numPriorities] {};

    // Transient detection and tighten gate.
    float tightenGate = 0.0f;
    float tightenGateSmoothed = 0.0f;
    std::vector<float> tightenGateBuffer;
    float inputFastEnvelope = 0.0f;
    float inputSlowEnvelope = 0.0f;
    float sidechainFastEnvelope = 0.0f;
    float sidechainSlowEnvelope = 0.0f;
    static constexpr juce::int64 noOnsetYet = -(juce::int64 (1) << 62);
    juce::int64 lastInputOnset = noOnsetYet;
    juce::int64 lastSidechainOnset = noOnsetYet;
    juce::int64 samplePosition = 0;

    // Band filters and trackers of the four banks (input, sidechain and the
    // per-channel sum), side by side per band, and the band work's per-band
    // scratch arrays.
    enum MainBank
    {
        inputBank,
        sidechainBank,
        sumLeftBank,
        sumRightBank,
        numMainBanks
    };

    enum MainScratch
    {
        weightScratch,
        inputLevelScratch,
        sidechainLevelScratch,
        sumLevelScratch,
        fillLevelScratch,
        numMainScratch
    };

    BandLaneStorage mainBands;

    // Crossover between the processed low band and the dry remainder.
    juce::dsp::LinkwitzRileyFilter<float> wetLowPass[2];
    juce::dsp::LinkwitzRileyFilter<float> dryLowPass[2];

    // Background update check (started by the first editor).
    std::thread updateThread;
    std::atomic<bool> updateThreadStarted { false };
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    std::mutex webStreamMutex;
    juce::WebInputStream* activeWebStream = nullptr;

private:
    static BusesProperties busesFor (Variant);
    bool carriesTheMainBus (const juce::AudioBuffer<float>&) const;

    /** Passes the block's main channels through summingBypassDelay; the
        delayed input replaces them only when replaceWithDelayed is set. */
    void delaySummingInput (juce::AudioBuffer<float>& buffer, bool replaceWithDelayed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvantisProcessor)
};
