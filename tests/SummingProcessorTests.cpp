/*
 * Tests the summing variant of the processor: its name and buses, which bus layouts it accepts,
 * the parameter list hosts see, state round trips, and what prepareToPlay sizes and resets. Each
 * test builds its own SorvantisProcessor, or a SummingRig from the support header, so no state
 * carries from one test to the next. The page-fault test publishes blocks into bridge slots, plays
 * blocks against a TestPlayHead and counts this thread's page faults around them. setValue and
 * valueOf go through the processor's apvts, so values are given and read in plain units rather
 * than 0..1.
 */
#include "tests/PageFaults.h"
#include "tests/SummingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include <sys/mman.h>

using namespace SummingTest;

namespace
{
using Set = juce::AudioChannelSet;
using Variant = SorvantisProcessor::Variant;
using EngineTest::makeLayout;

// Converts the plain value with the parameter's own range before setting it, so a value between
// steps lands on the nearest step; a failed ASSERT only returns from this helper, and the calling
// test keeps running.
void setValue (SorvantisProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float valueOf (SorvantisProcessor& processor, const juce::String& id)
{
    // The id must name an existing parameter, because the returned pointer is dereferenced without
    // a check.
    return processor.apvts.getRawParameterValue (id)->load();
}

TEST (SummingProcessor, ANewInstanceHasItsNameTwoBusesNoLatencyAndNoSuggestionsYet)
{
    SorvantisProcessor processor (Variant::summing);

    EXPECT_EQ (processor.getName(), "Sorvantis Polyvane Sum");
    EXPECT_EQ (processor.getLatencySamples(), 0);

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Main");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());

    // Before preparation every suggestion reads 0; preparation sets each one to -1000, as checked
    // at 211.
    for (const auto& suggestion : processor.trimSuggestions)
        EXPECT_EQ (suggestion.load(), 0.0f);
}

//==============================================================================
struct SummingLayoutCase
{
    // Doubles as the printed case name and, with only its lowercase letters kept, as the test name
    // suffix, so "stereo in, stereo out" becomes "stereoinstereoout"; each description must stay
    // distinct after that stripping.
    const char* description;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};

// Lets gtest print the description on failure instead of a raw byte dump of the struct.
void PrintTo (const SummingLayoutCase& c, std::ostream* os) { *os << c.description; }

class SummingBusLayouts : public ::testing::TestWithParam<SummingLayoutCase>
{
};

TEST_P (SummingBusLayouts, AcceptOnlyStereoInAndStereoOut)
{
    SorvantisProcessor processor (Variant::summing);
    const auto& c = GetParam();
    EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted);
}

// Each rejected case changes exactly one side of the accepted stereo-in, stereo-out layout.
INSTANTIATE_TEST_SUITE_P (
    SummingProcessor, SummingBusLayouts,
    ::testing::Values (SummingLayoutCase { "stereo in, stereo out", makeLayout ({ Set::stereo() }, { Set::stereo() }), true },
                       SummingLayoutCase { "mono in", makeLayout ({ Set::mono() }, { Set::stereo() }), false },
                       SummingLayoutCase { "mono out", makeLayout ({ Set::stereo() }, { Set::mono() }), false },
                       SummingLayoutCase { "disabled input", makeLayout ({ Set::disabled() }, { Set::stereo() }), false },
                       SummingLayoutCase { "no input bus", makeLayout ({}, { Set::stereo() }), false },
                       SummingLayoutCase { "no output bus", makeLayout ({ Set::stereo() }, {}), false },
                       SummingLayoutCase { "surround out", makeLayout ({ Set::stereo() }, { Set::create5point1() }), false }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.description).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

//==============================================================================
TEST (SummingProcessor, HostsSeeTheSharedFifteenThenEightTrimsThenSixSwitches)
{
    SorvantisProcessor summing (Variant::summing);
    SorvantisProcessor main (Variant::main);
    const auto& params = summing.getParameters();
    // 29 is 15 shared parameters, plus 8 trims, plus 6 enables.
    ASSERT_EQ (params.size(), 29);

    const auto rangedAt = [] (const juce::Array<juce::AudioProcessorParameter*>& list, int i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        EXPECT_NE (ranged, nullptr);
        return ranged;
    };

    // The first fifteen are the main plug-in's, in its order, without "scTrim".
    for (int i = 0; i < 15; ++i)
    {
        // Compared by index against the main variant's list, so the shared fifteen must also keep
        // the main plug-in's order.
        const auto* mine = rangedAt (params, i);
        const auto* theirs = rangedAt (main.getParameters(), i);
        ASSERT_TRUE (mine != nullptr && theirs != nullptr);
        SCOPED_TRACE (theirs->getParameterID());
        EXPECT_EQ (mine->getParameterID(), theirs->getParameterID());
        EXPECT_EQ (mine->getName (64), theirs->getName (64));
        EXPECT_EQ (mine->getLabel(), theirs->getLabel());
        EXPECT_EQ (mine->getDefaultValue(), theirs->getDefaultValue());
        EXPECT_EQ (mine->getNormalisableRange().start, theirs->getNormalisableRange().start);
        EXPECT_EQ (mine->getNormalisableRange().end, theirs->getNormalisableRange().end);
        EXPECT_EQ (mine->getNormalisableRange().interval, theirs->getNormalisableRange().interval);
    }

    for (int priority = 1; priority <= 8; ++priority)
    {
        // The index 14 + priority puts Trim 1 at 15 and Trim 8 at 22, right after the shared
        // fifteen.
        auto* trim = dynamic_cast<juce::AudioParameterFloat*> (params[14 + priority]);
        ASSERT_NE (trim, nullptr) << priority;
        SCOPED_TRACE (priority);
        EXPECT_EQ (trim->getParameterID(), "scTrim" + juce::String (priority));
        EXPECT_EQ (trim->getVersionHint(), 0);
        EXPECT_EQ (trim->getName (64), "Trim " + juce::String (priority));
        EXPECT_EQ (trim->getLabel(), "dB");
        EXPECT_EQ (trim->range.start, -48.0f);
        EXPECT_EQ (trim->range.end, 48.0f);
        EXPECT_FLOAT_EQ (trim->range.interval, 0.1f);
        EXPECT_EQ (trim->range.skew, 1.0f);
        EXPECT_EQ (trim->get(), 0.0f);
    }

    for (int priority = 3; priority <= 8; ++priority)
    {
        // The index 20 + priority puts Enable 3 at 23 and Enable 8 at 28, the last of the 29.
        auto* enable = dynamic_cast<juce::AudioParameterBool*> (params[20 + priority]);
        ASSERT_NE (enable, nullptr) << priority;
        SCOPED_TRACE (priority);
        EXPECT_EQ (enable->getParameterID(), "prioEnable" + juce::String (priority));
        EXPECT_EQ (enable->getVersionHint(), 0);
        EXPECT_EQ (enable->getName (64), "Enable " + juce::String (priority));
        EXPECT_TRUE (enable->get());
    }

    // Priorities 1 and 2 have no enable switch, and the single "scTrim" gives way to the eight
    // numbered trims.
    for (const auto* missing : { "scTrim", "prioEnable1", "prioEnable2" })
        EXPECT_EQ (summing.apvts.getParameter (missing), nullptr) << missing;
}

TEST (SummingProcessor, AStateRestoresEveryParameterAndTheRollOffInANewInstance)
{
    SorvantisProcessor source (Variant::summing);

    // The roll-off comes only with a state, which also resets the parameters,
    // so it goes first.
    juce::XmlElement rolloff ("PARAMETERS");
    rolloff.setAttribute ("rolloffFreq", 80.0);
    rolloff.setAttribute ("rolloffSlope", 2.0);
    juce::MemoryBlock rolloffState;
    juce::AudioProcessor::copyXmlToBinary (rolloff, rolloffState);
    // Loading this state first also resets the parameters, so the values set after it survive into
    // the saved state.
    source.setStateInformation (rolloffState.getData(), (int) rolloffState.getSize());

    setValue (source, ParamIDs::threshold, -22.5f);
    setValue (source, ParamIDs::tightenWindow, 33.3f);
    for (int priority = 1; priority <= 8; ++priority)
        setValue (source, SumParamIDs::trim (priority), -10.0f + 2.5f * (float) priority);
    for (int priority = 3; priority <= 8; ++priority)
        setValue (source, SumParamIDs::enable (priority), priority % 2 == 0 ? 1.0f : 0.0f);

    juce::MemoryBlock state;
    source.getStateInformation (state);

    SorvantisProcessor restored (Variant::summing);
    restored.setStateInformation (state.getData(), (int) state.getSize());

    for (auto* parameter : source.getParameters())
    {
        // Assumes every parameter is ranged, since the cast result is used without a null check.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_EQ (valueOf (restored, id), valueOf (source, id)) << id;
    }

    EXPECT_EQ (valueOf (restored, SumParamIDs::trim (8)), 10.0f);
    EXPECT_EQ (valueOf (restored, SumParamIDs::enable (3)), 0.0f);
    EXPECT_EQ (restored.rolloffFreq.load(), 80.0f);
    EXPECT_EQ (restored.rolloffSlope.load(), 2.0f);
}

//==============================================================================
TEST (SummingPreparation, At48kHzWithBlocksOf512)
{
    SummingRig rig (512, 48000.0);
    auto& p = rig.processor;

    // 1024 is two blocks of 512, and the bridge read offset matches it.
    EXPECT_EQ (p.getLatencySamples(), 1024);
    EXPECT_EQ (p.bridgeReadOffset, 1024);
    // 240 samples is 5 ms at 48 kHz.
    EXPECT_EQ (p.lookaheadSamples, 240);
    // One band per hertz from 20 to 160 Hz gives 141 bands, with band index = frequency - 20, so
    // band 40 sits at 60 Hz.
    EXPECT_EQ (p.bandFrequencies.size(), 141u);
    EXPECT_EQ (p.priorityMono.getNumChannels(), 8);
    EXPECT_EQ (p.priorityMono.getNumSamples(), 512);
    EXPECT_EQ (p.priorityBands.numBands(), 141);
    EXPECT_EQ (p.priorityBands.numBanks(), 9); // eight priorities and their mix
    EXPECT_EQ (p.masterLeft.size(), 512u);
    EXPECT_EQ (p.masterRight.size(), 512u);
    EXPECT_EQ (p.crossoverCutoffHz, 160.0f);
    // None of these parameters exist in the summing variant, so preparation leaves their pointers
    // null.
    EXPECT_EQ (p.scTrimParam, nullptr);
    EXPECT_EQ (p.enableParams[0], nullptr);
    EXPECT_EQ (p.enableParams[1], nullptr);

    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE (k);
        // 242 is the 240-sample lookahead plus two.
        EXPECT_EQ (p.priorityDelays[k].getMaximumDelayInSamples(), 242);
        EXPECT_EQ (p.priorityBandLevels[k].size(), 141u);
        EXPECT_EQ (p.bridgeLeft[k].size(), 512u);
        EXPECT_EQ (p.bridgeRight[k].size(), 512u);
        EXPECT_EQ (p.priorityTightenGates[k].size(), 512u);
        EXPECT_EQ (p.trimSuggestions[k].load(), -1000.0f);
        EXPECT_EQ (p.trimParams[k], p.apvts.getRawParameterValue (SumParamIDs::trim (k + 1)));
        EXPECT_EQ (p.enableParams[k], k < 2 ? nullptr : p.apvts.getRawParameterValue (SumParamIDs::enable (k + 1)));
    }

    // Band 40 is 60 Hz in every bank, and its coefficients are the band's.
    const auto band = p.priorityBands.tracker (3, 40);
    EXPECT_EQ (band.frequency, 60.0f);
    // One band's phase advance per sample is 2π · 60 / 48000.
    EXPECT_FLOAT_EQ (band.phaseIncrement, 60.0f * 6.2831855f / 48000.0f);
    // The exact comparisons below hold only if preparation designs the band with this same JUCE
    // call (a 60 Hz band-pass with Q 40); raw index 0 is b0 and index 4 is a2.
    const auto design = juce::dsp::IIR::Coefficients<float>::makeBandPass (48000.0, 60.0, 40.0);
    EXPECT_EQ (p.priorityBands.coefficients().b0[40], design->getRawCoefficients()[0]);
    EXPECT_EQ (p.priorityBands.coefficients().a2[40], design->getRawCoefficients()[4]);
}

// The reader goes through the rings of every send. Pages of the section that
// the sum's process has not mapped yet would stop its audio thread for a page
// fault every 4 KiB on its first pass through each slot.
TEST (SummingPreparation, TheFirstBlocksOverSeveralSendsTakeNoPageFault)
{
    // The flag comes from PageFaults.h.
    if (sanitizerFaultsInPagesOfItsOwn)
        GTEST_SKIP() << "the sanitizer's shadow memory faults in pages of its own";

    constexpr juce::int64 start = 1'000'000;
    constexpr int blocks = 8;
    // Priority 5 appears twice, so one group is fed by two sends at once.
    const int groups[] = { priorityGroup (1), priorityGroup (2), priorityGroup (5), priorityGroup (5), bridgeMasterGroup };

    // The sends (in other processes, as far as the sum can tell) have published
    // noise over every window that the sum reads below.
    juce::AudioBuffer<float> noise (2, blockSize);
    // The fixed seed makes the noise the same on every run.
    juce::Random random (3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (ch, i, random.nextFloat() - 0.5f);

    std::vector<int> slots;

    for (const int group : groups)
    {
        slots.push_back (claimBridgeSlot());
        ASSERT_GE (slots.back(), 0);

        // Each slot gets ten blocks, starting readLag before start, which covers every window the
        // eight measured blocks read from start onward.
        for (int block = 0; block < blocks + 2; ++block)
            writeBridgeBlock (slots.back(), group, noise.getReadPointer (0), noise.getReadPointer (1), blockSize, rate,
                              start - readLag + (juce::int64) block * blockSize);
    }

    SorvantisProcessor sum { Variant::summing };
    TestPlayHead playHead;
    sum.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    auto playBlocksFrom = [&] (juce::int64 position, int count)
    {
        // Only this thread's faults are counted, since processBlock runs on it.
        const auto faultsBefore = pageFaultsOfThisThread();

        for (int block = 0; block < count; ++block)
        {
            playHead.timeInSamples = position + (juce::int64) block * blockSize;
            buffer.clear();
            sum.processBlock (buffer, midi);
        }

        return pageFaultsOfThisThread() - faultsBefore;
    };

    // The engine's code runs once first (its own first run may fault the
    // program's code in); after that only the section's pages can fault.
    sum.setRateAndBufferSizeDetails (rate, blockSize);
    sum.prepareToPlay (rate, blockSize);
    // The faults of this warm-up pass are discarded.
    playBlocksFrom (start, 2);

    // Like a process that has only just mapped the section: none of its pages
    // in this process's page tables (their bytes stay in the section).
    ASSERT_EQ (madvise (getBridgeMapping().view, bridgeSectionBytes, MADV_DONTNEED), 0);

    // The test expects this preparation to bring the section's pages back in, because the eight
    // blocks after it must take no fault at all.
    sum.prepareToPlay (rate, blockSize);
    EXPECT_EQ (playBlocksFrom (start, blocks), 0);

    // It did read the sends: the last block's window of priority 1.
    EXPECT_EQ (sum.bridgeLeft[0][5], noise.getSample (0, 5));
    // The master send carries the same noise, so its right channel matches the noise's channel 1.
    EXPECT_EQ (sum.masterRight[9], noise.getSample (1, 9));

    for (const int slot : slots)
        releaseBridgeSlot (slot);
}

TEST (SummingPreparation, ASecondPreparationStartsTheBanksAndTrimsAfresh)
{
    SummingRig rig;
    const size_t length = 48000;
    const auto tone = EngineTest::sine (rate, 60.0, 0.3f, length);
    rig.addSend (priorityGroup (1), Stereo::mono (tone));
    // Priority 2 is priority 1 inverted, while the master carries the tone itself.
    rig.addSend (priorityGroup (2), Stereo::mono (EngineTest::scaled (tone, -1.0f)));
    rig.addSend (bridgeMasterGroup, Stereo::mono (tone));
    rig.run (length);

    auto& p = rig.processor;
    // These checks show that the run left state behind, so the resets checked below are real
    // rather than trivially true.
    ASSERT_GT (p.priorityBands.tracker (0, 40).envelope, 0.0f);
    ASSERT_NE (p.trimCrossSmoothed[0], 0.0f);
    // After the run the cutoff reads 120 Hz; preparation must bring it back to 160 Hz.
    ASSERT_EQ (p.crossoverCutoffHz, 120.0f);

    p.prepareToPlay (rate, blockSize);

    EXPECT_EQ (p.crossoverCutoffHz, 160.0f);
    EXPECT_EQ (p.priorityMono.getNumSamples(), 512);
    // A magnitude of 0 over all 512 samples means the buffer was cleared, not just resized.
    EXPECT_EQ (p.priorityMono.getMagnitude (0, 512), 0.0f);

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (p.trimCrossSmoothed[k], 0.0f) << k;
        EXPECT_EQ (p.trimEnergySmoothed[k], 0.0f) << k;
        EXPECT_EQ (p.trimSuggestions[k].load(), -1000.0f) << k;
    }

    // Banks 0 and 1 are the two driven priorities, and the mix bank carries their sum.
    for (int bank : { 0, 1, SorvantisProcessor::priorityMixBank })
    {
        for (int b = 0; b < p.priorityBands.numBands(); ++b)
        {
            const auto state = p.priorityBands.tracker (bank, b);
            ASSERT_EQ (state.envelope, 0.0f);
            ASSERT_EQ (state.phase, 0.0f);
            ASSERT_EQ (state.lastSample, 0.0f);
            ASSERT_EQ (p.priorityBands.filterState (bank, b, 0), 0.0f);
        }
    }
}
} // namespace
