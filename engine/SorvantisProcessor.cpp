#include "engine/SorvantisProcessor.h"

#include "editor/SorvantisEditor.h"
#include "engine/Parameters.h"

SorvantisProcessor::SorvantisProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Main", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, parameterStateType, createParameterLayout())
{
    aliveFlag = std::make_shared<std::atomic<bool>> (true);
    setLatencySamples (initialLatencySamples);
}

SorvantisProcessor::~SorvantisProcessor()
{
    // End the update thread before any member goes away: it uses this object
    // until it returns. Cancelling the stream makes a blocked connect or read
    // return at once, so nothing here waits for the network's time-out.
    aliveFlag->store (false);

    {
        const std::lock_guard<std::mutex> lock (webStreamMutex);

        if (activeWebStream != nullptr)
            activeWebStream->cancel();
    }

    if (updateThread.joinable())
        updateThread.join();
}

const juce::String SorvantisProcessor::getName() const { return "Sorvantis"; }

void SorvantisProcessor::prepareToPlay (double, int) {}

void SorvantisProcessor::releaseResources() {}

void SorvantisProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

double SorvantisProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvantisProcessor::acceptsMidi() const { return false; }
bool SorvantisProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* SorvantisProcessor::createEditor() { return new SorvantisEditor (*this); }
bool SorvantisProcessor::hasEditor() const { return true; }

int SorvantisProcessor::getNumPrograms() { return 1; }
int SorvantisProcessor::getCurrentProgram() { return 0; }
void SorvantisProcessor::setCurrentProgram (int) {}
const juce::String SorvantisProcessor::getProgramName (int) { return {}; }
void SorvantisProcessor::changeProgramName (int, const juce::String&) {}

void SorvantisProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = apvts.copyState().createXml();
    xml->setAttribute ("rolloffFreq", (double) rolloffFreq.load());
    xml->setAttribute ("rolloffSlope", (double) rolloffSlope.load());
    copyXmlToBinary (*xml, destData);
}

void SorvantisProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasTagName (apvts.state.getType()))
        apvts.replaceState (juce::ValueTree::fromXml (*xml));

    // The roll-off values ride on whatever root came in, and fall back to
    // their neutral values when it does not carry them.
    rolloffFreq.store ((float) xml->getDoubleAttribute ("rolloffFreq", 10000.0));
    rolloffSlope.store ((float) xml->getDoubleAttribute ("rolloffSlope", 1.0));
}

bool SorvantisProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainOutputChannelSet() != stereo)
        return false;

    if (layouts.getMainInputChannelSet() != stereo)
        return false;

    const auto sidechain = layouts.getChannelSet (true, 1);
    return sidechain.isDisabled() || sidechain == stereo;
}
