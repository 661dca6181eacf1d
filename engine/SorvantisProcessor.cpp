#include "engine/SorvantisProcessor.h"

#include "editor/SorvantisEditor.h"
#include "engine/BandBank.h"
#include "engine/EngineBlock.h"
#include "engine/Parameters.h"
#include "engine/StateXml.h"
#include "sum/SumParameters.h"
#include "sum/SummingEngine.h"

#include <cmath>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout parametersFor (SorvantisProcessor::Variant variant)
{
    return variant == SorvantisProcessor::Variant::summing ? createSummingParameterLayout()
                                                           : createParameterLayout();
}

} // namespace

juce::AudioProcessor::BusesProperties SorvantisProcessor::busesFor (Variant variantToBuild)
{
    const auto stereo = juce::AudioChannelSet::stereo();

    // The summing plug-in takes its sources from the bridge: it has no sidechain.
    if (variantToBuild == Variant::summing)
        return BusesProperties().withInput ("Main", stereo, true).withOutput ("Output", stereo, true);

    return BusesProperties()
        .withInput ("Main", stereo, true)
        .withInput ("Sidechain", stereo, false)
        .withOutput ("Output", stereo, true);
}

SorvantisProcessor::SorvantisProcessor (Variant variantToBuild)
    : juce::AudioProcessor (busesFor (variantToBuild)),
      variant (variantToBuild),
      apvts (*this, nullptr, parameterStateType, parametersFor (variantToBuild))
{
    aliveFlag = std::make_shared<std::atomic<bool>> (true);
    setLatencySamples (isSumming() ? 0 : initialLatencySamples);

    // The editor copies the display vectors on its own thread without a lock.
    // Giving them their final size here means preparation never moves their
    // storage under such a copy; bandsPrepared tells the editor when they
    // start to carry meaning.
    const auto numBands = BandBank::makeBandFrequencies (bandStartHz, bandEndHz, bandStepHz).size();

    for (auto* levels : { &inputBandLevels, &sidechainBandLevels, &sumBandLevels, &fillBandLevels, &bandPhaseDifferences })
        levels->assign (numBands, 0.0f);

    bandRolloffWeights.assign (numBands, 1.0f);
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

const juce::String SorvantisProcessor::getName() const
{
    return isSumming() ? "Sorvantis Polyvane Sum" : "Sorvantis";
}

void SorvantisProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // No engine can be built for a sample rate that is not a positive number
    // (a NaN would even reach integer conversions). Such a preparation leaves
    // the processor unprepared: blocks pass untouched, as before the first
    // preparation, until the host prepares it sanely.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
    {
        bandFrequencies.clear();
        return;
    }

    // A negative maximum is no block size at all: treated like 0, a maximum
    // the host does not know, so every block length is taken as it comes.
    maximumExpectedSamplesPerBlock = juce::jmax (0, maximumExpectedSamplesPerBlock);

    bypassParam = apvts.getRawParameterValue (ParamIDs::bypass);
    thresholdParam = apvts.getRawParameterValue (ParamIDs::threshold);
    leaderParam = apvts.getRawParameterValue (ParamIDs::leader);
    modeLeaderAlwaysParam = apvts.getRawParameterValue (ParamIDs::modeLeaderAlways);
    modeTrajectoryParam = apvts.getRawParameterValue (ParamIDs::modeTrajectory);
    nullTestParam = apvts.getRawParameterValue (ParamIDs::nullTest);
    sweepParam = apvts.getRawParameterValue (ParamIDs::sweep);
    moreParam = apvts.getRawParameterValue (ParamIDs::more);
    outputParam = apvts.getRawParameterValue (ParamIDs::output);
    dryWetParam = apvts.getRawParameterValue (ParamIDs::dryWet);
    saturationParam = apvts.getRawParameterValue (ParamIDs::saturation);
    hpfParam = apvts.getRawParameterValue (ParamIDs::hpf);
    tightenParam = apvts.getRawParameterValue (ParamIDs::tighten);
    tightenWindowParam = apvts.getRawParameterValue (ParamIDs::tightenWindow);
    scTrimParam = apvts.getRawParameterValue (ParamIDs::scTrim);

    // The gate itself and the onset envelopes run on across preparations.
    tightenGateSmoothed = 0.0f;
    tightenGateBuffer.resize ((size_t) maximumExpectedSamplesPerBlock, 0.0f);

    prepareBands (sampleRate, maximumExpectedSamplesPerBlock);

    lastInputOnset = noOnsetYet;
    lastSidechainOnset = noOnsetYet;
    samplePosition = 0;

    // The crossover starts at the top of the band range; the first block
    // retunes it to the current Target End.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumExpectedSamplesPerBlock, 1 };

    for (int k = 0; k < 2; ++k)
    {
        for (auto* lowPass : { &wetLowPass[k], &dryLowPass[k] })
        {
            lowPass->prepare (spec);
            lowPass->setCutoffFrequency (bandEndHz);
            lowPass->setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        }
    }

    crossoverCutoffHz = bandEndHz;
    preparedBlockSize = maximumExpectedSamplesPerBlock;

    for (auto* scratch : { &delayedInput, &delayedSidechain })
    {
        scratch->setSize (2, maximumExpectedSamplesPerBlock);
        scratch->clear();
    }

    if (isSumming())
        prepareSummingEngine (*this, sampleRate, maximumExpectedSamplesPerBlock);

    // The main plug-in's latency is its lookahead; the summing plug-in's is
    // how far behind the host's timeline it reads the bridge.
    setLatencySamples (isSumming() ? bridgeReadOffset : lookaheadSamples);
}

void SorvantisProcessor::releaseResources() {}

void SorvantisProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Both engines write the stereo main bus in host channels 0 and 1. A host
    // that passes fewer channels than the layout it agreed to gets its block
    // back untouched, rather than writes through channels that are not there.
    if (buffer.getNumChannels() < getMainBusNumOutputChannels())
        return;

    if (isSumming())
        processSummingBlock (*this, buffer);
    else
        processEngineBlock (*this, buffer);
}

double SorvantisProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvantisProcessor::acceptsMidi() const { return false; }
bool SorvantisProcessor::producesMidi() const { return false; }

// The summing plug-in's window is not there yet.
juce::AudioProcessorEditor* SorvantisProcessor::createEditor()
{
    return isSumming() ? nullptr : new SorvantisEditor (*this);
}

bool SorvantisProcessor::hasEditor() const { return ! isSumming(); }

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
    const auto xml = readStateXml (data, sizeInBytes);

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

    if (isSumming())
        return true;

    const auto sidechain = layouts.getChannelSet (true, 1);
    return sidechain.isDisabled() || sidechain == stereo;
}
