#include "engine/SorvantisProcessor.h"

#include "editor/SorvantisEditor.h"
#include "engine/BandBank.h"
#include "engine/EngineBlock.h"
#include "engine/Parameters.h"
#include "engine/StateXml.h"
#include "sum/SumParameters.h"
#include "sum/SummingEngine.h"

#include <cmath>
#include <limits>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout parametersFor (SorvantisProcessor::Variant variant)
{
    return variant == SorvantisProcessor::Variant::summing ? createSummingParameterLayout()
                                                           : createParameterLayout();
}

/** A restored roll-off number as the engine uses it: the nearest float, and
    beyond the float range an infinity of the same sign, where a plain
    conversion would be undefined. The engine and the display cope with
    infinity and NaN. */
float rolloffValueInUse (double saved) noexcept
{
    constexpr auto largestFloat = (double) std::numeric_limits<float>::max();

    if (std::isnan (saved))
        return std::numeric_limits<float>::quiet_NaN();

    if (std::abs (saved) > largestFloat)
        return saved > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

    return (float) saved;
}

/** NaN goes as text: the framework's number formatting would convert it to
    an int, and it reads "nan" back as NaN. */
void setRolloffAttribute (juce::XmlElement& xml, const char* name, double value)
{
    if (std::isnan (value))
        xml.setAttribute (name, "nan");
    else
        xml.setAttribute (name, value);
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

    if (isSumming())
        for (auto& levels : priorityBandLevels)
            levels.assign (numBands, 0.0f);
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

    for (auto* scratch : { &delayedInput, &delayedSidechain })
    {
        scratch->setSize (2, maximumExpectedSamplesPerBlock);
        scratch->clear();
    }

    if (isSumming())
    {
        prepareSummingEngine (*this, sampleRate, maximumExpectedSamplesPerBlock);

        // Room for the delay itself and the one sample that is pushed before
        // it is read, as in the engine's lookahead lines.
        summingBypassDelay.setMaximumDelayInSamples (bridgeReadOffset + 2);
        summingBypassDelay.prepare ({ sampleRate, (juce::uint32) maximumExpectedSamplesPerBlock, 2 });
        summingBypassDelay.setDelay ((float) bridgeReadOffset);
    }

    // The main plug-in's latency is its lookahead; the summing plug-in's is
    // how far behind the host's timeline it reads the bridge.
    setLatencySamples (isSumming() ? bridgeReadOffset : lookaheadSamples);
}

void SorvantisProcessor::releaseResources() {}

bool SorvantisProcessor::carriesTheMainBus (const juce::AudioBuffer<float>& buffer) const
{
    // Both engines write the stereo main bus in host channels 0 and 1. A host
    // that passes fewer channels than the layout it agreed to gets its block
    // back untouched, rather than writes through channels that are not there.
    return buffer.getNumChannels() >= getMainBusNumOutputChannels();
}

void SorvantisProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! carriesTheMainBus (buffer))
        return;

    if (isSumming())
    {
        delaySummingInput (buffer, false);
        processSummingBlock (*this, buffer);
    }
    else
    {
        processEngineBlock (*this, buffer);
    }
}

void SorvantisProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! carriesTheMainBus (buffer))
        return;

    // The host's bypass passes the input exactly as late as the latency
    // reported, or the host's delay compensation would shift the track
    // against every other one for as long as the bypass lasts.
    if (isSumming())
        delaySummingInput (buffer, true);
    else
        processEngineBlockBypassed (*this, buffer);
}

void SorvantisProcessor::delaySummingInput (juce::AudioBuffer<float>& buffer, bool replaceWithDelayed)
{
    // Nothing prepared yet: the block passes as it came, as in processing.
    if (bandFrequencies.empty())
        return;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), getMainBusNumInputChannels(), 2);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
        {
            summingBypassDelay.pushSample (ch, samples[i]);
            const float delayed = summingBypassDelay.popSample (ch);

            if (replaceWithDelayed)
                samples[i] = delayed;
        }
    }
}

double SorvantisProcessor::getTailLengthSeconds() const { return 0.0; }
bool SorvantisProcessor::acceptsMidi() const { return false; }
bool SorvantisProcessor::producesMidi() const { return false; }

// One window class for both plug-ins; it follows this processor's variant.
juce::AudioProcessorEditor* SorvantisProcessor::createEditor()
{
    return new SorvantisEditor (*this);
}

bool SorvantisProcessor::hasEditor() const { return true; }

int SorvantisProcessor::getNumPrograms() { return 1; }
int SorvantisProcessor::getCurrentProgram() { return 0; }
void SorvantisProcessor::setCurrentProgram (int) {}
const juce::String SorvantisProcessor::getProgramName (int) { return {}; }
void SorvantisProcessor::changeProgramName (int, const juce::String&) {}

void SorvantisProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The roll-off goes back as it came, also where a float could not hold it.
    auto xml = apvts.copyState().createXml();
    setRolloffAttribute (*xml, "rolloffFreq", savedRolloffFreq.load());
    setRolloffAttribute (*xml, "rolloffSlope", savedRolloffSlope.load());
    copyXmlToBinary (*xml, destData);
}

void SorvantisProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasTagName (apvts.state.getType()))
    {
        replaceUnusableParameterValues (*xml, apvts);
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
    }

    // The roll-off values ride on whatever root came in, and fall back to
    // their neutral values when it does not carry them.
    const auto freq = xml->getDoubleAttribute ("rolloffFreq", 10000.0);
    const auto slope = xml->getDoubleAttribute ("rolloffSlope", 1.0);
    savedRolloffFreq.store (freq);
    savedRolloffSlope.store (slope);
    rolloffFreq.store (rolloffValueInUse (freq));
    rolloffSlope.store (rolloffValueInUse (slope));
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
