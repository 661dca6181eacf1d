/*
 * Tests a send processor that writes its undelayed input into a slot of a shared bridge section
 * and outputs that input delayed by twice the prepared maximum block. Each slot holds left and
 * right rings indexed by timeline position, plus the end position, group index and sample rate of
 * the last publish. The tests set the play head and group first, then call prepare, then process
 * blocks. A TestPlayHead supplies positions, and Recording keeps every input and output sample so
 * the delay can be checked exactly. A global test environment gives all of these processors a
 * scratch section of their own.
 */
#include "send/SorvantisSendProcessor.h"

#include "tests/AllocationCounter.h"
#include "tests/BridgeTestSupport.h"
#include "tests/PageFaults.h"
#include "tests/TestPlayHead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace
{
//==============================================================================
// Every processor in this program works in a section of its own, never in the
// one that this user's real plug-ins share.
[[maybe_unused]] auto* const scratchModuleSection = ::testing::AddGlobalTestEnvironment (new BridgeTestSupport::ScratchModuleSection);

// The index is not checked here, so callers pass a slot the processor reports. Some of them assert
// that the slot is not negative first.
BridgeSlot& moduleSlot (int index) { return getBridgeMapping().slots()[index]; }

using Set = juce::AudioChannelSet;

/** Prepares the processor the way a host's wrapper does: rate and block size first. */
void prepare (juce::AudioProcessor& processor, double sampleRate, int maximumBlock)
{
    // The rate and block size are set on the base class before prepareToPlay, so anything the
    // processor reads back from it during preparation already matches the arguments.
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);
}

void selectGroup (SorvantisSendProcessor& processor, int groupIndex)
{
    // convertTo0to1 maps a choice index to the normalised value. With the nine choices, index 2
    // becomes 2 / 8 = 0.25 and index 8 becomes 1.0.
    auto* parameter = processor.apvts.getParameter ("group");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) groupIndex));
}

int selectedGroup (SorvantisSendProcessor& processor)
{
    // The raw value of a choice parameter is its index held as a float, so 6.0f gives 6.
    return (int) processor.apvts.getRawParameterValue ("group")->load();
}

/** Noise that is different in every block and channel, so no sample can be mistaken for another. */
void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // nextFloat lies in [0, 1), so every sample falls in [-0.5, 0.5). One Random advances over all
    // calls, so each block and channel gets new values.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

/** Runs blocks of noise through a processor, keeping the whole input and output per channel. */
struct Recording
{
    // One vector per channel, appended block after block, so element i is the i-th sample of the
    // run in both vectors.
    std::vector<std::vector<float>> input, output;

    void run (juce::AudioProcessor& processor, int channels, int blockLength, int blocks,
              TestPlayHead* playHead = nullptr, juce::int64 firstPosition = 0)
    {
        // Each run discards what an earlier run recorded, so a later isDelayedBy only sees the
        // latest run, with its leading zeros.
        input.assign ((size_t) channels, {});
        output.assign ((size_t) channels, {});
        // The seed depends on the block length, so the noise repeats from run to run for the same
        // length and differs between lengths.
        juce::Random random (0x5e4d + blockLength);
        juce::AudioBuffer<float> buffer (channels, blockLength);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            // Positions advance by one block length per block, giving the processor a continuous
            // timeline. Without a play head, whatever the processor already reads is left as it
            // is.
            if (playHead != nullptr)
                playHead->timeInSamples = firstPosition + (juce::int64) block * blockLength;

            fillWithNoise (buffer, random);

            for (int ch = 0; ch < channels; ++ch)
                input[(size_t) ch].insert (input[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockLength);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                output[(size_t) ch].insert (output[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockLength);
        }
    }

    /** Whether channel ch came out exactly delay samples late, with zeros before. */
    ::testing::AssertionResult isDelayedBy (int ch, int delay) const
    {
        const auto& in = input[(size_t) ch];
        const auto& out = output[(size_t) ch];

        for (size_t i = 0; i < out.size(); ++i)
        {
            // The first delay samples must be silence, then each output repeats the input delay
            // samples earlier. For example, with delay 256, out[300] must equal in[44]. Equality
            // is exact because delaying only copies samples.
            const float expected = i < (size_t) delay ? 0.0f : in[i - (size_t) delay];

            if (out[i] != expected)
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << out[i]
                                                     << " instead of " << expected;
        }

        return ::testing::AssertionSuccess();
    }
};

//==============================================================================
TEST (SorvantisSendProcessor, NewInstanceAnswersItsFixedQueries)
{
    SorvantisSendProcessor processor;

    EXPECT_EQ (processor.getName(), "Sorvantis Polyvane Send");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (editor, nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Program 2 does not exist and renaming is ignored, so the current program stays 0 and its
    // name stays empty.
    processor.setCurrentProgram (2);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());

    // ASSERT rather than EXPECT, so getBus below is never dereferenced when a bus is missing.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelCountOfBus (true, 0), 2);
    EXPECT_EQ (processor.getChannelCountOfBus (false, 0), 2);
}

TEST (SorvantisSendProcessor, OffersTheGroupAsItsOnlyParameter)
{
    SorvantisSendProcessor processor;

    const auto& parameters = processor.getParameters();
    // Checked before parameters[0] is read.
    ASSERT_EQ (parameters.size(), 1);

    auto* group = dynamic_cast<juce::AudioParameterChoice*> (parameters[0]);
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group->getParameterID(), "group");
    EXPECT_EQ (group->getName (64), "Priority");
    // Index 8 is "Master", which is the group the first stream case below selects.
    EXPECT_EQ (group->choices,
               juce::StringArray ({ "Priority 1", "Priority 2", "Priority 3", "Priority 4", "Priority 5", "Priority 6",
                                    "Priority 7", "Priority 8", "Master" }));
    EXPECT_EQ (group->getIndex(), 0);
    // A normalised default of 0 is index 0, "Priority 1", matching getIndex above.
    EXPECT_EQ (parameters[0]->getDefaultValue(), 0.0f);
}

// One input and one output channel set, and whether the processor should accept that pair.
struct LayoutCase
{
    const char* description;
    Set input, output;
    bool accepted;
};

// Lets gtest print the case's description instead of the bytes of the struct when naming a failing
// parameter.
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.description; }

class SendBusLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (SendBusLayouts, AcceptOnlyMatchingMonoOrStereo)
{
    SorvantisSendProcessor processor;
    const auto& c = GetParam();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);

    // Only equal mono or stereo sets are accepted. Mismatched pairs, a disabled side, LCR and 5.1
    // are all refused.
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
}

INSTANTIATE_TEST_SUITE_P (
    SorvantisSendProcessor, SendBusLayouts,
    ::testing::Values (LayoutCase { "stereo to stereo", Set::stereo(), Set::stereo(), true },
                       LayoutCase { "mono to mono", Set::mono(), Set::mono(), true },
                       LayoutCase { "mono to stereo", Set::mono(), Set::stereo(), false },
                       LayoutCase { "stereo to mono", Set::stereo(), Set::mono(), false },
                       LayoutCase { "no input to stereo", Set::disabled(), Set::stereo(), false },
                       LayoutCase { "nothing to nothing", Set::disabled(), Set::disabled(), false },
                       LayoutCase { "LCR to LCR", Set::createLCR(), Set::createLCR(), false },
                       LayoutCase { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false }));

//==============================================================================
// Publishing and delaying

struct StreamCase
{
    // maximumBlock is what prepare receives and sets the latency. blockLength is what each
    // processed block holds and may be shorter. firstPosition is the timeline sample of the first
    // block.
    const char* description;
    Set layout;
    int groupIndex;
    int maximumBlock;
    int blockLength;
    int blocks;
    juce::int64 firstPosition;
};

void PrintTo (const StreamCase& c, std::ostream* os) { *os << c.description; }

class SendStream : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P (SendStream, PublishesTheUndelayedInputAndOutputsItTwoMaximumBlocksLate)
{
    const auto& c = GetParam();
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    // A mono layout gives one channel and stereo gives two.
    const int channels = c.layout.size();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.layout);
    layout.outputBuses.add (c.layout);
    // The assertions on publishing below depend on this layout, so the test stops if it is
    // refused.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // The play head and group are set before prepare, in the order a session sets them up.
    processor.setPlayHead (&playHead);
    selectGroup (processor, c.groupIndex);
    prepare (processor, 48000.0, c.maximumBlock);

    // The latency follows the prepared maximum, not the actual block length. In the short-block
    // case it is 2 * 256 = 512 even though each block holds 100 samples.
    const int delay = 2 * c.maximumBlock;
    EXPECT_EQ (processor.getLatencySamples(), delay);

    // The slot is already held at this point. A later test shows a new instance reports its slot
    // straight after construction.
    const int slotIndex = processor.getBridgeSlot();
    ASSERT_GE (slotIndex, 0);

    Recording recording;
    recording.run (processor, channels, c.blockLength, c.blocks, &playHead, c.firstPosition);

    const auto& slot = moduleSlot (slotIndex);
    // For example, 512 * 6 = 3072 samples from 48000 give an end position of 51072. The
    // short-block case gives 1000 + 100 * 13 = 2300.
    const auto published = c.blockLength * c.blocks;
    EXPECT_EQ (slot.endPosition.load(), c.firstPosition + published);
    EXPECT_EQ (slot.groupIndex.load(), c.groupIndex);
    EXPECT_EQ (slot.sampleRate.load(), 48000.0f);

    // A mono track sends its one channel on both sides.
    const auto& left = recording.input[0];
    // The right ring is checked against channel 0 for mono, since both rings then carry that
    // channel.
    const auto& right = recording.input[channels > 1 ? 1 : 0];

    for (int i = 0; i < published; ++i)
    {
        // Ring indices wrap at bridgeRingLength, so positions past the ring's end land back at its
        // start. ASSERT stops at the first mismatch instead of reporting thousands.
        const auto ringIndex = (size_t) ((c.firstPosition + i) % bridgeRingLength);
        ASSERT_EQ (slot.leftRing[ringIndex], left[(size_t) i]) << "sample " << i;
        ASSERT_EQ (slot.rightRing[ringIndex], right[(size_t) i]) << "sample " << i;
    }

    // Every output channel carries the same delay; for mono, only channel 0.
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_TRUE (recording.isDelayedBy (ch, delay));
}

INSTANTIATE_TEST_SUITE_P (
    SorvantisSendProcessor, SendStream,
    ::testing::Values (StreamCase { "stereo on Master at 48000", Set::stereo(), 8, 512, 512, 6, 48000 },
                       StreamCase { "mono on Priority 3", Set::mono(), 2, 512, 512, 6, 48000 },
                       StreamCase { "host blocks shorter than the maximum", Set::stereo(), 0, 256, 100, 13, 1000 },
                       StreamCase { "a block crossing the ring's end", Set::stereo(), 5, 64, 64, 8, 65536 - 200 }));

TEST (SorvantisSendProcessor, EachBlockCarriesTheGroupChosenBeforeIt)
{
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    prepare (processor, 48000.0, 128);

    const auto& slot = moduleSlot (processor.getBridgeSlot());
    Recording recording;

    // The order is not monotonic and returns to a low index, so a group left over from an earlier
    // block would fail the check. Every block starts at position 0, so the same positions are
    // written again each time.
    for (const int group : { 0, 5, 8, 1 })
    {
        selectGroup (processor, group);
        recording.run (processor, 2, 128, 1, &playHead, 0);
        EXPECT_EQ (slot.groupIndex.load(), group);
    }
}

TEST (SorvantisSendProcessor, AStoppedTransportRepublishesTheSamePositionsWithTheLiveInput)
{
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    playHead.playing = false;
    processor.setPlayHead (&playHead);
    prepare (processor, 48000.0, 256);

    const auto& slot = moduleSlot (processor.getBridgeSlot());
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    playHead.timeInSamples = 3000;

    // The play head stays at 3000, so both blocks cover positions 3000 to 3255 and the end
    // position stays 3256. The ring checks pass only if the second level overwrites the first at
    // those same positions.
    for (const float level : { 0.25f, -0.75f })
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, 256);

        processor.processBlock (buffer, midi);

        EXPECT_EQ (slot.endPosition.load(), 3256);
        EXPECT_EQ (slot.leftRing[3000], level);
        EXPECT_EQ (slot.rightRing[3255], level);
    }
}

struct NoPositionCase
{
    const char* description;
    // The flags remove the play head, its position, or only the position's time in samples.
    bool hasPlayHead, givesPosition, givesTimeInSamples;
};

void PrintTo (const NoPositionCase& c, std::ostream* os) { *os << c.description; }

class SendWithoutPosition : public ::testing::TestWithParam<NoPositionCase>
{
};

TEST_P (SendWithoutPosition, PublishesNothingButStillDelays)
{
    const auto& c = GetParam();
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    playHead.givesPosition = c.givesPosition;
    playHead.givesTimeInSamples = c.givesTimeInSamples;
    // With hasPlayHead false, the processor has no play head at all.
    processor.setPlayHead (c.hasPlayHead ? &playHead : nullptr);
    prepare (processor, 48000.0, 128);

    Recording recording;
    recording.run (processor, 2, 128, 4);

    const auto& slot = moduleSlot (processor.getBridgeSlot());
    // With no usable position, nothing is published, but the output is still delayed by 2 * 128 =
    // 256.
    EXPECT_EQ (slot.endPosition.load(), 0);
    EXPECT_TRUE (recording.isDelayedBy (0, 256));
    EXPECT_TRUE (recording.isDelayedBy (1, 256));
}

INSTANTIATE_TEST_SUITE_P (SorvantisSendProcessor, SendWithoutPosition,
                          ::testing::Values (NoPositionCase { "no play head", false, false, false },
                                             NoPositionCase { "a play head without a position", true, false, false },
                                             NoPositionCase { "a position without a time in samples", true, true, false }));

TEST (SorvantisSendProcessor, PreparingAgainRestartsTheDelayWithTheNewLatency)
{
    SorvantisSendProcessor processor;
    prepare (processor, 48000.0, 512);

    Recording recording;
    // This first run uses the 512-sample maximum, a delay of 1024, and leaves samples in that
    // delay.
    recording.run (processor, 2, 512, 3);

    // Preparing again with maximum 64 must report 2 * 64 = 128. The run below records afresh and
    // expects 128 zeros first, so nothing held from the first run may come out.
    prepare (processor, 44100.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), 128);

    recording.run (processor, 2, 64, 5);
    EXPECT_TRUE (recording.isDelayedBy (0, 128));
    EXPECT_TRUE (recording.isDelayedBy (1, 128));
}

TEST (SorvantisSendProcessor, AnEmptyBlockIsLeftAlone)
{
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    playHead.timeInSamples = 640;
    processor.setPlayHead (&playHead);
    prepare (processor, 48000.0, 64);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A zero-length block publishes nothing, even though the play head gives 640.
    processor.processBlock (empty, midi);
    EXPECT_EQ (moduleSlot (processor.getBridgeSlot()).endPosition.load(), 0);

    // The delay did not move either: the next block still starts with silence.
    Recording recording;
    // This run passes no play head, so it leaves the processor's play head at 640. Only the delay
    // is checked here.
    recording.run (processor, 2, 64, 3);
    EXPECT_TRUE (recording.isDelayedBy (0, 128));
}

TEST (SorvantisSendProcessor, TheHostsBypassDelaysByTheLatencyAndPublishesNothing)
{
    constexpr int blockLength = 128, latency = 2 * blockLength;
    constexpr int firstBypassed = 3, firstResumed = 7, blocks = 10;
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    prepare (processor, 48000.0, blockLength);
    const auto& slot = moduleSlot (processor.getBridgeSlot());

    Recording recording;
    recording.input.assign (2, {});
    recording.output.assign (2, {});
    juce::Random random (0xb1a5);
    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer midi;

    // The loop is written out instead of using Recording::run, because each block must choose
    // between processBlock and processBlockBypassed.
    for (int block = 0; block < blocks; ++block)
    {
        playHead.timeInSamples = (juce::int64) block * blockLength;
        fillWithNoise (buffer, random);

        for (int ch = 0; ch < 2; ++ch)
            recording.input[(size_t) ch].insert (recording.input[(size_t) ch].end(), buffer.getReadPointer (ch),
                                                 buffer.getReadPointer (ch) + blockLength);

        const bool bypassed = block >= firstBypassed && block < firstResumed;

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            recording.output[(size_t) ch].insert (recording.output[(size_t) ch].end(), buffer.getReadPointer (ch),
                                                  buffer.getReadPointer (ch) + blockLength);

        // While bypassed, the end position stays at the end of block 2, which is 3 * 128 = 384.
        // From block 7 on it follows each block again, reaching 8 * 128 = 1024 after block 7.
        const auto lastPublished = bypassed ? firstBypassed : block + 1;
        EXPECT_EQ (slot.endPosition.load(), (juce::int64) lastPublished * blockLength) << "block " << block;
    }

    // Sample 3 * 128 + 5 = 389 arrived during the bypass. The ring there does not hold it, so
    // bypassed blocks wrote nothing. The delay checks over all ten blocks show that bypassed
    // output continues the same delayed stream.
    const auto bypassedSample = (size_t) (firstBypassed * blockLength + 5);
    EXPECT_NE (slot.leftRing[bypassedSample], recording.input[0][bypassedSample]);
    EXPECT_TRUE (recording.isDelayedBy (0, latency));
    EXPECT_TRUE (recording.isDelayedBy (1, latency));
}

TEST (SorvantisSendProcessor, ProcessingAllocatesNothing)
{
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    playHead.timeInSamples = 96000;
    processor.setPlayHead (&playHead);
    // prepare runs before the counter starts, so any allocation made during preparation is not
    // counted.
    prepare (processor, 48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    fillWithNoise (buffer, random);

    // Allocations are counted from here until stop.
    AllocationCounter counter;

    for (int block = 0; block < 8; ++block)
        processor.processBlock (buffer, midi);

    // The host's bypass for a while, as a host switches it.
    for (int block = 0; block < 4; ++block)
        processor.processBlockBypassed (buffer, midi);

    EXPECT_EQ (counter.stop(), 0);
    // The play head never moves, so every processed block writes 96000 to 96511 again, and the
    // bypassed blocks leave the end at 96512.
    EXPECT_EQ (moduleSlot (processor.getBridgeSlot()).endPosition.load(), 96512);
}

/** Slots claimed for the length of a test, as other sends of the session
    hold them; released however the test ends. */
struct SlotsTakenFirst
{
    // claimBridgeSlot returns -1 when no slot is free, so a test asserts each claimed index before
    // relying on it.
    explicit SlotsTakenFirst (int count)
    {
        for (int i = 0; i < count; ++i)
            slots.push_back (claimBridgeSlot());
    }

    // Runs even when an ASSERT ends the test body early, so the claimed slots are handed back for
    // the following tests.
    ~SlotsTakenFirst()
    {
        for (const int slot : slots)
            releaseBridgeSlot (slot);
    }

    std::vector<int> slots;
};

// A send started away from the timeline's start silences both rings of its
// slot in its first block. Pages of the section that this process has not yet
// mapped would stop the audio thread for a page fault every 4 KiB of them,
// milliseconds in all for that one block. The parameter is how many slots
// other sends hold already: only the send's own slot is written, wherever it
// lies in the section.
class SendFirstBlock : public ::testing::TestWithParam<int>
{
};

TEST_P (SendFirstBlock, TakesNoPageFaultAfterPreparation)
{
    // Page faults taken by the sanitizer would be counted by this test, so it is skipped when
    // those occur.
    if (sanitizerFaultsInPagesOfItsOwn)
        GTEST_SKIP() << "the sanitizer's shadow memory faults in pages of its own";

    // With GetParam other slots held, the processor below must land in slot GetParam, which the
    // test asserts once that processor is created.
    const SlotsTakenFirst others (GetParam());

    for (const int slot : others.slots)
        ASSERT_GE (slot, 0);

    // A start far from position 0 makes the first block silence the rings of its slot, as the
    // comment above describes.
    constexpr juce::int64 start = 1'000'000;
    TestPlayHead playHead;
    playHead.timeInSamples = start;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (11);
    fillWithNoise (buffer, random);

    // The audio path's code runs once first (its own first run may fault the
    // program's code in); after that only the section's pages can fault.
    {
        // The block scope destroys this instance before the section's pages are dropped, so its
        // slot is free again.
        SorvantisSendProcessor earlier;
        earlier.setPlayHead (&playHead);
        prepare (earlier, 48000.0, 512);
        earlier.processBlock (buffer, midi);
    }

    // Like a process that has only just mapped the section: none of its pages
    // in this process's page tables (their bytes stay in the section).
    ASSERT_EQ (madvise (getBridgeMapping().view, bridgeSectionBytes, MADV_DONTNEED), 0);

    SorvantisSendProcessor processor;
    ASSERT_EQ (processor.getBridgeSlot(), GetParam());
    processor.setPlayHead (&playHead);
    prepare (processor, 48000.0, 512);

    // The sample is read before processing, because processBlock overwrites the buffer with
    // delayed output.
    const float inputSample = buffer.getSample (0, 7);
    // Faults are counted only around processBlock, so prepare itself may fault pages in; the first
    // block may not.
    const auto faultsBefore = pageFaultsOfThisThread();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (pageFaultsOfThisThread() - faultsBefore, 0);

    // It did publish, and did silence the ring away from the block.
    const auto& slot = moduleSlot (processor.getBridgeSlot());
    EXPECT_EQ (slot.endPosition.load(), start + 512);
    EXPECT_EQ (slot.leftRing[(start + 7) & bridgeRingMask], inputSample);
    // Position start - 7 lies before the block, so a zero there shows the silencing reached the
    // ring outside the block.
    EXPECT_EQ (slot.leftRing[(start - 7) & bridgeRingMask], 0.0f);
}

// The cases put the send in the first slot, the second, and the last one of the section. Each case
// is named "InSlot" followed by the slot number.
INSTANTIATE_TEST_SUITE_P (SorvantisSendProcessor, SendFirstBlock, ::testing::Values (0, 1, bridgeSlotCount - 1),
                          [] (const auto& testInfo) { return "InSlot" + std::to_string (testInfo.param); });

//==============================================================================
// Slots over an instance's life

TEST (SorvantisSendProcessor, DestroyingAnInstanceFreesItsSlotAndLeavesItsSamples)
{
    // Declared outside the scope, so the slot can still be inspected after the processor is
    // destroyed.
    int slotIndex = -1;
    {
        SorvantisSendProcessor processor;
        TestPlayHead playHead;
        playHead.timeInSamples = 2000;
        processor.setPlayHead (&playHead);
        prepare (processor, 48000.0, 64);

        juce::AudioBuffer<float> buffer (2, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.5f, 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        slotIndex = processor.getBridgeSlot();
        ASSERT_GE (slotIndex, 0);
        // A nonzero owner token marks a held slot; destruction resets it to 0.
        EXPECT_NE (moduleSlot (slotIndex).ownerToken.load(), 0);
    }

    const auto& slot = moduleSlot (slotIndex);
    EXPECT_EQ (slot.ownerToken.load(), 0);
    // The samples outlive their owner: 2000 + 64 gives 2064, and both ring values remain.
    EXPECT_EQ (slot.endPosition.load(), 2064);
    EXPECT_EQ (slot.leftRing[2000], 0.5f);
    EXPECT_EQ (slot.rightRing[2063], -0.5f);

    // A new instance gets the same free slot at construction, and its end position starts again at
    // 0.
    SorvantisSendProcessor next;
    EXPECT_EQ (next.getBridgeSlot(), slotIndex);
    EXPECT_EQ (slot.endPosition.load(), 0);
}

TEST (SorvantisSendProcessor, AnInstanceWithoutASlotStillDelaysByTheLatencyItReports)
{
    // Take every slot that is still free.
    std::vector<int> taken;

    // Claims slots until claimBridgeSlot returns -1, meaning none is free.
    for (int slot = claimBridgeSlot(); slot >= 0; slot = claimBridgeSlot())
        taken.push_back (slot);

    {
        SorvantisSendProcessor processor;
        TestPlayHead playHead;
        processor.setPlayHead (&playHead);
        EXPECT_EQ (processor.getBridgeSlot(), -1);

        prepare (processor, 48000.0, 256);
        // Without a slot, the latency is still 2 * 256 = 512, and the output below is delayed by
        // exactly that amount.
        EXPECT_EQ (processor.getLatencySamples(), 512);

        Recording recording;
        recording.run (processor, 2, 256, 4, &playHead, 0);
        EXPECT_TRUE (recording.isDelayedBy (0, 512));
        EXPECT_TRUE (recording.isDelayedBy (1, 512));
    }

    for (const int slot : taken)
        releaseBridgeSlot (slot);
}

// Once the section is mapped, renaming it is refused and the same mapping object is still
// returned.
TEST (SorvantisSendProcessor, TheModulesSectionIsFixedByItsFirstMapping)
{
    auto& mapping = getBridgeMapping();
    EXPECT_FALSE (setBridgeSectionName ("/SorvantisPVBridgeElsewhere"));
    EXPECT_EQ (&getBridgeMapping(), &mapping);
}

//==============================================================================
// Saved state

TEST (SorvantisSendProcessor, SavedStateCarriesTheGroupUnderItsOwnRoot)
{
    SorvantisSendProcessor original;
    selectGroup (original, 6);

    juce::MemoryBlock state;
    original.getStateInformation (state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The state is an XML tree with this root, no attributes and one child that holds the group
    // parameter.
    EXPECT_EQ (xml->getTagName(), "SorvantisSend");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "group");

    SorvantisSendProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (selectedGroup (restored), 6);
}

struct ForeignStateCase
{
    const char* description;
    juce::MemoryBlock state;
};

void PrintTo (const ForeignStateCase& c, std::ostream* os) { *os << c.description; }

// Builds state with the given root and a group value of 8. If the root were accepted, loading it
// would move the group to 8, which the test would detect.
juce::MemoryBlock stateWithRoot (const char* root)
{
    juce::XmlElement xml (root);
    auto* param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", "group");
    param->setAttribute ("value", 8.0);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

class ForeignState : public ::testing::TestWithParam<ForeignStateCase>
{
};

// The group is set to 3 first, so a foreign or unreadable state must leave it at 3. The cases
// cover another root, random bytes and an empty block.
TEST_P (ForeignState, IsIgnored)
{
    SorvantisSendProcessor processor;
    selectGroup (processor, 3);

    const auto& state = GetParam().state;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (selectedGroup (processor), 3);
}

INSTANTIATE_TEST_SUITE_P (
    SorvantisSendProcessor, ForeignState,
    ::testing::Values (ForeignStateCase { "the main plug-in's root", stateWithRoot ("PARAMETERS") },
                       ForeignStateCase { "another root", stateWithRoot ("SorvantisSum") },
                       ForeignStateCase { "bytes that are no state", juce::MemoryBlock ("not a state", 11) },
                       ForeignStateCase { "nothing", juce::MemoryBlock() }));
} // namespace
