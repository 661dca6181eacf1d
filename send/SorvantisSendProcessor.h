#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The send plug-in's processor: publishes its track's input, undelayed, into its
    own slot of the shared-memory bridge, stamped with the host's timeline position
    and the chosen group, and outputs the input delayed by twice the host's maximum
    block size, which it reports as its latency. The summing plug-in reads the same
    timeline positions two of its own blocks late, so what it needs has been
    published by then. */
class SorvantisSendProcessor : public juce::AudioProcessor
{
public:
    SorvantisSendProcessor();
    ~SorvantisSendProcessor() override;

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

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Index 0..15 of the bridge slot this instance owns for its whole life, or -1. */
    int getBridgeSlot() const noexcept { return bridgeSlot; }

    static constexpr const char* stateType = "SorvantisSend";
    static constexpr const char* groupParameterId = "group";

    /** Extra room in each delay line beyond the delay itself. */
    static constexpr int delayLineHeadroom = 8;

    juce::AudioProcessorValueTreeState apvts;

private:
    /** Channels 0 and 1 leave exactly delaySamples late. */
    void delayOutput (juce::AudioBuffer<float>& buffer);

    std::atomic<float>* groupParam = nullptr;
    int bridgeSlot = -1;
    int delaySamples = 0;
    std::vector<float> delayLines[2];
    int delayWriteIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvantisSendProcessor)
};
