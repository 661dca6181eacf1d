/*
 * Drives a SorvantisSendProcessor through a Session that records the blocks it plays, one host
 * mistake per table row. Each row's recorded blocks are judged with haveOutcome. The processor
 * must then recover on a sane passage: output delayed by exactly its latency, and the passage held
 * undelayed in its bridge slot. A separate test feeds setStateInformation damaged or null state
 * and expects the group to stay at 0.
 */
#include "tests/MisbehavingHost.h"

#include "bridge/PVBridge.h"
#include "send/SorvantisSendProcessor.h"
#include "tests/StateBlock.h"

#include <gtest/gtest.h>

#include <functional>

// This program's processors publish into a section of its own (the global
// environment of SendProcessorTests.cpp).

using namespace MisbehavingHost;

namespace
{
using HostSession = Session<SorvantisSendProcessor>;

// Timeline rows play just below this, so positions near the end of the 64-bit range are exercised.
constexpr auto largestTime = std::numeric_limits<juce::int64>::max();
constexpr int stereo = 2;
constexpr int passageBlocks = 8;
// 480000 samples in, far from the negative and largest positions the missteps use.
constexpr juce::int64 passageStart = 10 * 48000;

// Left and right take different gains and signs of the tone, so a swapped or copied channel fails
// the comparisons.
float passageSample (int channel, juce::int64 index) { return (channel == 0 ? 0.25f : -0.4f) * toneSample (index); }

/** What a sane host does after the mistake: a few blocks of a stereo passage
    at a sane timeline position, after a preparation when that is its next
    call. Afterwards the send must output the passage delayed by exactly its
    latency and hold the passage, undelayed and in the default group, in its
    slot. */
::testing::AssertionResult recoversOnAPassage (HostSession& session, bool prepareFirst)
{
    auto& processor = session.processor;
    // Some missteps leave every parameter at NaN, infinity or out of range. The reset is what lets
    // the group be expected at 0 below.
    session.setEveryParameterToItsDefault();

    // Only rows whose mistake was a preparation, or a block before any, prepare here; the others
    // must recover without a new preparation.
    if (prepareFirst)
        session.prepare (saneRate, saneBlock);

    session.playHead.givesPosition = true;
    session.playHead.givesTimeInSamples = true;
    session.playHead.timeInSamples = passageStart;

    const int latency = processor.getLatencySamples();
    juce::AudioBuffer<float> buffer (stereo, saneBlock);
    juce::MidiBuffer midi;

    // The comparisons below assume a delay of exactly two sane blocks; any other latency fails
    // early with its value.
    if (latency != 2 * saneBlock)
        return ::testing::AssertionFailure() << "latency " << latency;

    for (int block = 0; block < passageBlocks; ++block)
    {
        // Passage index of the block's first sample; because the play head advances one block per
        // call, the timeline position is passageStart plus this.
        const auto first = (juce::int64) block * saneBlock;

        for (int ch = 0; ch < stereo; ++ch)
            for (int i = 0; i < saneBlock; ++i)
                buffer.setSample (ch, i, passageSample (ch, first + i));

        processor.processBlock (buffer, midi);
        session.playHead.timeInSamples += saneBlock;

        for (int ch = 0; ch < stereo; ++ch)
            for (int i = 0; i < saneBlock; ++i)
                if (first + i >= latency && buffer.getSample (ch, i) != passageSample (ch, first + i - latency))
                    return ::testing::AssertionFailure() << "output sample " << first + i << " of channel " << ch
                                                         << " is not the passage delayed by the latency";
    }

    if (processor.getBridgeSlot() < 0)
        return ::testing::AssertionFailure() << "no slot";

    const auto& slot = getBridgeMapping().slots()[processor.getBridgeSlot()];
    // The slot must end just past the last sample played: passageStart plus 8 blocks.
    const auto end = passageStart + passageBlocks * saneBlock;

    if (slot.endPosition.load() != end || slot.groupIndex.load() != 0)
        return ::testing::AssertionFailure() << "the slot ends at " << slot.endPosition.load() << " in group "
                                             << slot.groupIndex.load();

    for (juce::int64 t = passageStart; t < end; ++t)
    {
        // The ring is indexed by timeline position masked with bridgeRingMask, not by passage
        // index.
        const auto index = (size_t) (t & bridgeRingMask);

        if (slot.leftRing[index] != passageSample (0, t - passageStart)
            || slot.rightRing[index] != passageSample (1, t - passageStart))
            return ::testing::AssertionFailure() << "the slot does not hold the passage at " << t;
    }

    return ::testing::AssertionSuccess();
}

struct Misstep
{
    const char* name;
    bool preparedBefore;                     // a sane preparation came first
    std::function<void (HostSession&)> make; // the mistake and the blocks around it
    Outcome outcome;
    bool saneCallPrepares;                   // the host's next sane call is a preparation
};

void playBlocks (HostSession& s, int count)
{
    for (int b = 0; b < count; ++b)
        s.process (stereo, saneBlock);
}

void playAt (HostSession& s, juce::int64 time)
{
    s.playHead.timeInSamples = time;
    playBlocks (s, 3);
}

/** Loads saved states on this thread while another thread processes blocks. */
void loadStatesWhileProcessing (HostSession& s)
{
    // Two states, saved by fresh processors with the group at normalised 0 and 1, so each load
    // changes the group while blocks play.
    std::vector<juce::MemoryBlock> states;

    for (const float group : { 0.0f, 1.0f })
    {
        SorvantisSendProcessor source;
        source.apvts.getParameter (SorvantisSendProcessor::groupParameterId)->setValueNotifyingHost (group);
        states.emplace_back();
        source.getStateInformation (states.back());
    }

    // States load on this thread while the lambda plays 200 blocks on another.
    s.loadStatesWhilePlaying (std::move (states), [&s] { playBlocks (s, 200); });
}

void setEveryParameterAndPlay (HostSession& s, float normalisedValue)
{
    // The normalised value may be NaN, infinite or outside 0..1; three blocks follow.
    s.setEveryParameter (normalisedValue);
    playBlocks (s, 3);
}

// Rows whose mistake is a preparation, or a block with none, start unprepared and recover through
// a preparation. Rows with a bad block, position or parameter start prepared and must recover
// without one.
const Misstep missteps[] = {
    { "a maximum block of 0", false, [] (HostSession& s) { s.prepare (saneRate, 0); playBlocks (s, 1); },
      Outcome::silenceOrInput, true },
    { "a negative maximum block", false, [] (HostSession& s) { s.prepare (saneRate, -saneBlock); playBlocks (s, 1); },
      Outcome::silenceOrInput, true },
    { "a sample rate of 0", false, [] (HostSession& s) { s.prepare (0.0, saneBlock); playBlocks (s, 1); },
      Outcome::silenceOrInput, true },
    { "a negative sample rate", false, [] (HostSession& s) { s.prepare (-saneRate, saneBlock); playBlocks (s, 1); },
      Outcome::silenceOrInput, true },
    { "a sample rate that is no number", false,
      [] (HostSession& s) { s.prepare (std::numeric_limits<double>::quiet_NaN(), saneBlock); playBlocks (s, 1); },
      Outcome::silenceOrInput, true },
    { "a sample rate of 8 kHz", false, [] (HostSession& s) { s.prepare (8000.0, saneBlock); playBlocks (s, 4); },
      Outcome::finiteAndLimited, true },
    { "a sample rate of 384 kHz", false, [] (HostSession& s) { s.prepare (384000.0, saneBlock); playBlocks (s, 4); },
      Outcome::finiteAndLimited, true },
    { "a block before any preparation", false, [] (HostSession& s) { playBlocks (s, 1); },
      Outcome::silenceOrInput, true },
    { "more samples than prepared", true, [] (HostSession& s) { s.process (stereo, 4 * saneBlock); },
      Outcome::finiteAndLimited, false },
    { "a single channel", true, [] (HostSession& s) { s.process (1, saneBlock); }, Outcome::finiteAndLimited, false },
    { "no channels at all", true, [] (HostSession& s) { s.process (0, saneBlock); }, Outcome::silenceOrInput, false },
    { "a block of 0 samples", true, [] (HostSession& s) { s.process (stereo, 0); }, Outcome::silenceOrInput, false },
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
    { "the group at a value that is no number", true,
      [] (HostSession& s) { setEveryParameterAndPlay (s, std::numeric_limits<float>::quiet_NaN()); },
      Outcome::finiteAndLimited, false },
    { "the group above its range", true, [] (HostSession& s) { setEveryParameterAndPlay (s, 2.0f); },
      Outcome::finiteAndLimited, false },
    { "the group below its range", true, [] (HostSession& s) { setEveryParameterAndPlay (s, -1.0f); },
      Outcome::finiteAndLimited, false },
    { "the group at infinity", true,
      [] (HostSession& s) { setEveryParameterAndPlay (s, std::numeric_limits<float>::infinity()); },
      Outcome::finiteAndLimited, false },
    { "saved states loaded while the audio thread runs", true, loadStatesWhileProcessing,
      Outcome::finiteAndLimited, false },
};

class SendMisbehavingHostTest : public ::testing::TestWithParam<Misstep>
{
};

std::string testNameOf (const ::testing::TestParamInfo<Misstep>& info)
{
    // Keeps letters, digits and spaces, then turns spaces into underscores, so "no play-head
    // position" becomes "no_playhead_position".
    return juce::String (info.param.name)
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
        .replaceCharacter (' ', '_')
        .toStdString();
}
} // namespace

TEST_P (SendMisbehavingHostTest, LeavesADefinedOutputAndRecoversOnTheNextSaneCall)
{
    const auto& misstep = GetParam();
    SorvantisSendProcessor processor;
    HostSession session (processor);

    if (misstep.preparedBefore)
    {
        session.prepare (saneRate, saneBlock);
        playBlocks (session, 4);
        // Drops the warm-up recordings, so haveOutcome judges only the misstep's blocks.
        session.blocks.clear();
    }

    misstep.make (session);
    // Judged against the processor's output channel count rather than the channels a row passes,
    // which may be 0, 1 or 2.
    EXPECT_TRUE (haveOutcome (session.blocks, misstep.outcome, processor.getTotalNumOutputChannels()));
    EXPECT_TRUE (recoversOnAPassage (session, misstep.saneCallPrepares));
}

INSTANTIATE_TEST_SUITE_P (Send, SendMisbehavingHostTest, ::testing::ValuesIn (missteps), testNameOf);

// Each damaged text wraps a group of 8 that a full parse would load. The group staying at 0 shows
// the whole state was ignored, and the sane text loading 8 shows the check can tell the
// difference.
TEST (SendDamagedSavedState, ATextTheParserCannotReadSafelyIsIgnored)
{
    const std::string saneState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<SorvantisSend><PARAM id=\"group\" value=\"8\"/></SorvantisSend>";

    const auto groupAfterLoading = [&] (const std::string& text)
    {
        SorvantisSendProcessor processor;
        const auto block = stateBlockOf (text);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        return processor.apvts.getRawParameterValue (SorvantisSendProcessor::groupParameterId)->load();
    };

    EXPECT_EQ (groupAfterLoading (saneState + "\xe1"), 0.0f);
    EXPECT_EQ (groupAfterLoading (saneState + "\xf0\x9f\x8e"), 0.0f);
    // A processing instruction and stray text inside the root element.
    EXPECT_EQ (groupAfterLoading ("<SorvantisSend><?x?>a<PARAM id=\"group\" value=\"8\"/></SorvantisSend>"), 0.0f);
    EXPECT_EQ (groupAfterLoading (saneState), 8.0f);

    SorvantisSendProcessor processor;
    // A null pointer with a nonzero size also leaves the group at 0.
    processor.setStateInformation (nullptr, 64);
    EXPECT_EQ (processor.apvts.getRawParameterValue (SorvantisSendProcessor::groupParameterId)->load(), 0.0f);
}
