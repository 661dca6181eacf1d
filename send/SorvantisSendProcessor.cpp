#include "send/SorvantisSendProcessor.h"

#include "send/SorvantisSendEditor.h"

#include "bridge/PVBridge.h"
#include "engine/StateXml.h"

#include <algorithm>

SorvantisSendProcessor::SorvantisSendProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout())
{
    groupParam = apvts.getRawParameterValue (groupParameterId);

    // The only claim in the instance's life: an instance that finds the bridge
    // full or unmapped stays without a slot.
    bridgeSlot = claimBridgeSlot();
}

SorvantisSendProcessor::~SorvantisSendProcessor()
{
    // Free the slot before anything else goes, so readers drop it at once.
    releaseBridgeSlot (bridgeSlot);
}

juce::AudioProcessorValueTreeState::ParameterLayout SorvantisSendProcessor::createParameterLayout()
{
    // Choice index = group index on the bridge: 0..7 for the priorities, 8 for Master.
    juce::StringArray groups;

    for (int priority = 1; priority <= 8; ++priority)
        groups.add ("Priority " + juce::String (priority));

    groups.add ("Master");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { groupParameterId, 0 },
                                                              "Priority", groups, 0));
    return layout;
}

const juce::String SorvantisSendProcessor::getName() const { return "Sorvantis Polyvane Send"; }

void SorvantisSendProcessor::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    // A negative maximum is no block size at all: like 0, it leaves the audio
    // undelayed (and reported so), instead of a delay line of negative length.
    delaySamples = 2 * juce::jmax (0, maximumExpectedSamplesPerBlock);

    for (auto& line : delayLines)
        line.assign (static_cast<std::size_t> (delaySamples + delayLineHeadroom), 0.0f);

    delayWriteIndex = 0;
    setLatencySamples (delaySamples);

    // The first block away from the timeline's start silences both rings of the
    // slot: 512 KiB that would otherwise be mapped into this process page by
    // page, with a page fault each, on the audio thread.
    if (bridgeSlot >= 0)
        SharedSection::prefault (&getBridgeMapping().slots()[bridgeSlot], sizeof (BridgeSlot));
}

void SorvantisSendProcessor::releaseResources() {}

void SorvantisSendProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numChannels < 1 || numSamples == 0)
        return;

    // Publish the input as it came in, before the delay. An instance without a
    // slot skips only this; it still delays its output below, so that the
    // latency it reports stays true.
    if (bridgeSlot >= 0)
    {
        const int group = groupParam != nullptr ? static_cast<int> (groupParam->load()) : 0;
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (numChannels >= 2 ? 1 : 0);

        // The host's timeline position of the block's first sample, also while
        // the transport stands; without one nothing is published.
        juce::int64 position = -1;

        if (auto* hostPlayHead = getPlayHead())
            if (const auto info = hostPlayHead->getPosition())
                if (const auto timeInSamples = info->getTimeInSamples())
                    position = *timeInSamples;

        writeBridgeBlock (bridgeSlot, group, left, right, numSamples, getSampleRate(), position);
    }

    delayOutput (buffer);
}

void SorvantisSendProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() == 0)
        return;

    // The host's bypass: the track still leaves as late as the latency
    // reported, so the host's delay compensation keeps it in line, but nothing
    // is published, so the summing side treats the track as absent.
    delayOutput (buffer);
}

void SorvantisSendProcessor::delayOutput (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int lineLength = static_cast<int> (delayLines[0].size());

    if (delaySamples <= 0 || lineLength <= delaySamples)
        return;

    // Channels 0 and 1 each leave exactly delaySamples late; any further channel
    // (which the accepted layouts never have) passes unchanged.
    const int delayedChannels = std::min (numChannels, 2);
    float* channelData[2] = { buffer.getWritePointer (0), delayedChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        int readIndex = delayWriteIndex - delaySamples;

        if (readIndex < 0)
            readIndex += lineLength;

        for (int ch = 0; ch < delayedChannels; ++ch)
        {
            auto& line = delayLines[ch];
            const float input = channelData[ch][i];
            channelData[ch][i] = line[static_cast<std::size_t> (readIndex)];
            line[static_cast<std::size_t> (delayWriteIndex)] = input;
        }

        if (++delayWriteIndex == lineLength)
            delayWriteIndex = 0;
    }
}

double SorvantisSendProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvantisSendProcessor::acceptsMidi() const { return false; }
bool SorvantisSendProcessor::producesMidi() const { return false; }

// The window: the back-plate picture and the group chooser.
juce::AudioProcessorEditor* SorvantisSendProcessor::createEditor() { return new SorvantisSendEditor (*this); }
bool SorvantisSendProcessor::hasEditor() const { return true; }

int SorvantisSendProcessor::getNumPrograms() { return 1; }
int SorvantisSendProcessor::getCurrentProgram() { return 0; }
void SorvantisSendProcessor::setCurrentProgram (int) {}
const juce::String SorvantisSendProcessor::getProgramName (int) { return {}; }
void SorvantisSendProcessor::changeProgramName (int, const juce::String&) {}

void SorvantisSendProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void SorvantisSendProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    // Anything but our own tree (another plug-in's state, damaged data) is ignored.
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    replaceUnusableParameterValues (*xml, apvts);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

bool SorvantisSendProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    return layouts.getMainInputChannelSet() == output
           && (output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono());
}
