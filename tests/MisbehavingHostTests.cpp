#include "tests/MisbehavingHost.h"

#include "bridge/PVBridge.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "tests/BridgeTestSupport.h"
#include "tests/ParameterSetting.h"
#include "tests/StateBlock.h"

#include <gtest/gtest.h>

#include <functional>

using namespace MisbehavingHost;

namespace
{
//==============================================================================
// The summing processor reads the bridge: in this program it reads a section
// of its own, which the tests fill as send instances would.
[[maybe_unused]] auto* const scratchModuleSection = ::testing::AddGlobalTestEnvironment (new BridgeTestSupport::ScratchModuleSection);

using Variant = SorvantisProcessor::Variant;
using HostSession = Session<SorvantisProcessor>;

constexpr auto largestTime = std::numeric_limits<juce::int64>::max();

/** The channels the host passes: main and, for the main plug-in, the
    connected sidechain. */
int layoutChannels (const SorvantisProcessor& p)
{
    return juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

/** A processor as a host sets it up: the main plug-in with its sidechain connected. */
std::unique_ptr<SorvantisProcessor> makeProcessor (Variant variant)
{
    auto processor = std::make_unique<SorvantisProcessor> (variant);

    if (variant == Variant::main)
    {
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (processor->setBusesLayout (layout));
    }

    return processor;
}

//==============================================================================
// What a sane host does after the mistake: it plays the conflict the plug-ins
// exist for, a low tone on one track and the same tone inverted and a little
// weaker on another (the sidechain of the main plug-in; for the summing
// plug-in two send instances on priorities 1 and 2), with Tighten and More
// at work, from a sane timeline position.
constexpr float otherTrackGain = -0.8f;
constexpr int passageBlocks = 94; // about a second
constexpr juce::int64 passageStart = 10 * 48000;

class PassagePlayer
{
public:
    PassagePlayer()
    {
        for (auto& slot : sendSlots)
            slot = claimBridgeSlot();
    }

    ~PassagePlayer()
    {
        for (const auto slot : sendSlots)
            releaseBridgeSlot (slot);
    }

    /** Plays the passage after an optional preparation; returns output channel 0. */
    std::vector<float> play (HostSession& session, bool prepareFirst)
    {
        auto& processor = session.processor;
        session.setEveryParameterToItsDefault();
        setParameter (processor, ParamIDs::tighten, 0.5f);
        setParameter (processor, ParamIDs::more, 0.2f);
        setParameter (processor, ParamIDs::sweep, 80.0f);

        if (prepareFirst)
            session.prepare (saneRate, saneBlock);

        session.playHead.givesPosition = true;
        session.playHead.givesTimeInSamples = true;
        session.playHead.playing = true;
        session.playHead.timeInSamples = passageStart;

        const int channels = layoutChannels (processor);
        juce::AudioBuffer<float> buffer (channels, saneBlock);
        std::vector<float> track (saneBlock), other (saneBlock), output;
        juce::MidiBuffer midi;

        for (int block = 0; block < passageBlocks; ++block)
        {
            const auto first = (juce::int64) block * saneBlock;

            for (int i = 0; i < saneBlock; ++i)
            {
                track[(size_t) i] = toneSample (first + i);
                other[(size_t) i] = otherTrackGain * track[(size_t) i];
            }

            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, ch < 2 ? track.data() : other.data(), saneBlock);

            writeBridgeBlock (sendSlots[0], 0, track.data(), track.data(), saneBlock, saneRate, session.playHead.timeInSamples);
            writeBridgeBlock (sendSlots[1], 1, other.data(), other.data(), saneBlock, saneRate, session.playHead.timeInSamples);

            processor.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + saneBlock);
            session.playHead.timeInSamples += saneBlock;
        }

        return output;
    }

private:
    int sendSlots[2] {};
};

double rmsOf (const std::vector<float>& s, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        sum += (double) s[i] * s[i];
    return std::sqrt (sum / (double) (s.size() - from));
}

double correlationOf (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = from; i < a.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** Whether a passage sounds like the same passage through a processor that
    never saw the mistake, once the filters have settled: about the same level
    and the same waveform, or silence where that one is silent too. What the
    processor played before the passage still rings in its band filters for
    a while, so the level may differ somewhat; a processor that did not
    recover is silent or plays something else. */
::testing::AssertionResult soundsLike (const std::vector<float>& played, const std::vector<float>& reference)
{
    constexpr double levelTolerance = 0.2;
    constexpr double leastCorrelation = 0.95;

    const size_t settled = played.size() / 2;
    const double level = rmsOf (played, settled);
    const double referenceLevel = rmsOf (reference, settled);
    constexpr double silentLevel = 1.0e-6;

    for (const auto x : played)
        if (! std::isfinite (x) || std::abs (x) > outputLimit)
            return ::testing::AssertionFailure() << "the passage carries " << x;

    if (referenceLevel < silentLevel)
        return level < silentLevel ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "level " << level << " where none is due";

    const double correlation = correlationOf (played, reference, settled);

    if (std::abs (level / referenceLevel - 1.0) > levelTolerance || correlation < leastCorrelation)
        return ::testing::AssertionFailure() << "level " << level << " against " << referenceLevel
                                             << ", correlation " << correlation;

    return ::testing::AssertionSuccess();
}

//==============================================================================
struct Misstep
{
    const char* name;
    bool preparedBefore;                       // a sane preparation came first
    std::function<void (HostSession&)> make;   // the mistake and the blocks around it
    Outcome outcome;
    bool saneCallPrepares;                     // the host's next sane call is a preparation
};

void playOneBlock (HostSession& s) { s.process (layoutChannels (s.processor), saneBlock); }

void playBlocks (HostSession& s, int count)
{
    for (int b = 0; b < count; ++b)
        playOneBlock (s);
}

void playAt (HostSession& s, juce::int64 time)
{
    s.playHead.timeInSamples = time;
    playBlocks (s, 3);
}

/** Loads saved states on this thread while another thread processes blocks. */
void loadStatesWhileProcessing (HostSession& s)
{
    std::vector<juce::MemoryBlock> states;

    for (const auto variant : { Variant::main, Variant::summing })
    {
        SorvantisProcessor source (variant);
        states.emplace_back();
        source.getStateInformation (states.back());

        for (const auto* id : { ParamIDs::bypass, ParamIDs::tighten, ParamIDs::nullTest })
            source.apvts.getParameter (id)->setValueNotifyingHost (1.0f);

        source.apvts.getParameter (ParamIDs::sweep)->setValueNotifyingHost (0.0f);
        states.emplace_back();
        source.getStateInformation (states.back());
    }

    s.loadStatesWhilePlaying (std::move (states), [&s] { playBlocks (s, 200); });
}

const Misstep missteps[] = {
    // No maximum known: every block is processed as it comes.
    { "a maximum block of 0", false, [] (HostSession& s) { s.prepare (saneRate, 0); playOneBlock (s); },
      Outcome::finiteAndLimited, true },
    { "a negative maximum block", false, [] (HostSession& s) { s.prepare (saneRate, -saneBlock); playOneBlock (s); },
      Outcome::finiteAndLimited, true },
    { "a sample rate of 0", false, [] (HostSession& s) { s.prepare (0.0, saneBlock); playOneBlock (s); },
      Outcome::silenceOrInput, true },
    { "a negative sample rate", false, [] (HostSession& s) { s.prepare (-saneRate, saneBlock); playOneBlock (s); },
      Outcome::silenceOrInput, true },
    { "a sample rate that is no number", false,
      [] (HostSession& s) { s.prepare (std::numeric_limits<double>::quiet_NaN(), saneBlock); playOneBlock (s); },
      Outcome::silenceOrInput, true },
    { "a sample rate of 8 kHz", false, [] (HostSession& s) { s.prepare (8000.0, saneBlock); playBlocks (s, 20); },
      Outcome::finiteAndLimited, true },
    { "a sample rate of 384 kHz", false, [] (HostSession& s) { s.prepare (384000.0, saneBlock); playBlocks (s, 20); },
      Outcome::finiteAndLimited, true },
    { "a block before any preparation", false, [] (HostSession& s) { playOneBlock (s); },
      Outcome::silenceOrInput, true },
    // Processed all the same, never cleared.
    { "more samples than prepared", true, [] (HostSession& s) { s.process (layoutChannels (s.processor), 4 * saneBlock); },
      Outcome::finiteAndLimited, false },
    { "one channel fewer than the layout", true,
      [] (HostSession& s) { s.process (layoutChannels (s.processor) - 1, saneBlock); },
      Outcome::finiteAndLimited, false },
    { "a single channel", true, [] (HostSession& s) { s.process (1, saneBlock); }, Outcome::silenceOrInput, false },
    { "no channels at all", true, [] (HostSession& s) { s.process (0, saneBlock); }, Outcome::silenceOrInput, false },
    { "a block of 0 samples", true, [] (HostSession& s) { s.process (layoutChannels (s.processor), 0); },
      Outcome::silenceOrInput, false },
    { "a negative timeline position", true, [] (HostSession& s) { playAt (s, -3 * saneBlock); },
      Outcome::finiteAndLimited, false },
    { "no play-head position", true,
      [] (HostSession& s)
      {
          s.playHead.givesPosition = false;
          playBlocks (s, 3);
      },
      Outcome::finiteAndLimited, false },
    { "no time in samples", true,
      [] (HostSession& s)
      {
          s.playHead.givesTimeInSamples = false;
          playBlocks (s, 3);
      },
      Outcome::finiteAndLimited, false },
    { "a timeline 65536 samples short of its end", true, [] (HostSession& s) { playAt (s, largestTime - 65536); },
      Outcome::finiteAndLimited, false },
    { "a timeline within a block of its end", true, [] (HostSession& s) { playAt (s, largestTime - saneBlock / 2); },
      Outcome::finiteAndLimited, false },
    { "every parameter at a value that is no number", true,
      [] (HostSession& s)
      {
          s.setEveryParameter (std::numeric_limits<float>::quiet_NaN());
          playBlocks (s, 3);
      },
      Outcome::finiteAndLimited, false },
    { "every parameter above its range", true,
      [] (HostSession& s)
      {
          s.setEveryParameter (2.0f);
          playBlocks (s, 3);
      },
      Outcome::finiteAndLimited, false },
    { "every parameter below its range", true,
      [] (HostSession& s)
      {
          s.setEveryParameter (-1.0f);
          playBlocks (s, 3);
      },
      Outcome::finiteAndLimited, false },
    { "every parameter at infinity", true,
      [] (HostSession& s)
      {
          s.setEveryParameter (std::numeric_limits<float>::infinity());
          playBlocks (s, 3);
      },
      Outcome::finiteAndLimited, false },
    { "saved states loaded while the audio thread runs", true, loadStatesWhileProcessing,
      Outcome::finiteAndLimited, false },
};

//==============================================================================
class MisbehavingHostTest : public ::testing::TestWithParam<std::tuple<Variant, Misstep>>
{
};

std::string testNameOf (const ::testing::TestParamInfo<MisbehavingHostTest::ParamType>& info)
{
    const auto variant = std::get<0> (info.param);
    const auto& misstep = std::get<1> (info.param);
    const auto name = juce::String (variant == Variant::main ? "Main " : "Summing ") + misstep.name;
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
        .replaceCharacter (' ', '_')
        .toStdString();
}

std::vector<float> referencePassage (Variant variant)
{
    auto processor = makeProcessor (variant);
    HostSession session (*processor);
    PassagePlayer player;
    return player.play (session, true);
}
} // namespace

TEST_P (MisbehavingHostTest, LeavesADefinedOutputAndRecoversOnTheNextSaneCall)
{
    const auto [variant, misstep] = GetParam();
    const auto reference = referencePassage (variant);
    auto processor = makeProcessor (variant);
    HostSession session (*processor);

    if (misstep.preparedBefore)
    {
        session.prepare (saneRate, saneBlock);
        playBlocks (session, 4);
        session.blocks.clear();
    }

    misstep.make (session);
    EXPECT_TRUE (haveOutcome (session.blocks, misstep.outcome, processor->getTotalNumOutputChannels()));

    PassagePlayer player;
    const auto recovered = player.play (session, misstep.saneCallPrepares);
    EXPECT_TRUE (soundsLike (recovered, reference));
}

INSTANTIATE_TEST_SUITE_P (MainAndSumming, MisbehavingHostTest,
                          ::testing::Combine (::testing::Values (Variant::main, Variant::summing),
                                              ::testing::ValuesIn (missteps)),
                          testNameOf);

//==============================================================================
namespace
{
// Texts that a damaged project file may hold: a sane state that changes
// "Target End", with its bytes cut inside a character, with stray bytes, or
// with a processing instruction followed by text inside its element (on which
// the framework's parser would never return).
const std::string saneState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<PARAMETERS rolloffFreq=\"80\"><PARAM id=\"sweep\" value=\"80\"/></PARAMETERS>";
const std::string damagedStates[] = {
    saneState + "\xe1",
    saneState + "\xf0\x9f\x8e",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS rolloffFreq=\"80\">\xe1\xe1\xe1<PARAM id=\"sweep\" value=\"80\"/></PARAMETERS>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS rolloffFreq=\"80\"><?x?>a<PARAM id=\"sweep\" value=\"80\"/></PARAMETERS>",
};
} // namespace

TEST (DamagedSavedState, ATextTheParserCannotReadSafelyIsIgnored)
{
    for (const auto variant : { Variant::main, Variant::summing })
    {
        for (const auto& text : damagedStates)
        {
            SCOPED_TRACE (juce::String (variant == Variant::main ? "main: " : "summing: ") + juce::String (text.c_str()));
            SorvantisProcessor processor (variant);
            const auto block = stateBlockOf (text);
            processor.setStateInformation (block.getData(), (int) block.getSize());

            EXPECT_EQ (processor.apvts.getRawParameterValue (ParamIDs::sweep)->load(), 120.0f);
            EXPECT_EQ (processor.rolloffFreq.load(), 10000.0f);
        }

        // The same state intact is taken, so the damage alone was refused.
        SorvantisProcessor processor (variant);
        const auto block = stateBlockOf (saneState);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.apvts.getRawParameterValue (ParamIDs::sweep)->load(), 80.0f);
        EXPECT_EQ (processor.rolloffFreq.load(), 80.0f);

        // A host that passes no data with a size gets nothing read.
        processor.setStateInformation (nullptr, 64);
        EXPECT_EQ (processor.rolloffFreq.load(), 80.0f);
    }
}
