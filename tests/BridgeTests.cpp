#include "tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using BridgeTestSupport::ScratchBridge;

namespace
{
//==============================================================================
// Claiming and releasing

struct ClaimStep
{
    bool isClaim;
    int slot; // claim: the index it must return; release: the index to free
};

struct ClaimCase
{
    const char* description;
    std::vector<ClaimStep> steps;
};

void PrintTo (const ClaimCase& c, std::ostream* os) { *os << c.description; }

ClaimStep claimExpecting (int slot) { return { true, slot }; }
ClaimStep release (int slot) { return { false, slot }; }

std::vector<ClaimStep> fillAllSlots()
{
    std::vector<ClaimStep> steps;

    for (int i = 0; i < bridgeSlotCount; ++i)
        steps.push_back (claimExpecting (i));

    return steps;
}

std::vector<ClaimStep> operator+ (std::vector<ClaimStep> first, const std::vector<ClaimStep>& then)
{
    first.insert (first.end(), then.begin(), then.end());
    return first;
}

class SlotClaiming : public ::testing::TestWithParam<ClaimCase>
{
protected:
    ScratchBridge bridge;
};

TEST_P (SlotClaiming, HandsOutTheLowestFreeSlot)
{
    ASSERT_NE (bridge.mapping.view, nullptr);

    int stepNumber = 0;

    for (const auto& step : GetParam().steps)
    {
        ++stepNumber;

        if (! step.isClaim)
        {
            releaseBridgeSlot (bridge.mapping, step.slot);
            continue;
        }

        const int claimed = claimBridgeSlot (bridge.mapping);
        ASSERT_EQ (claimed, step.slot) << "step " << stepNumber;

        if (claimed >= 0)
        {
            EXPECT_NE (bridge.slot (claimed).ownerToken.load(), 0) << "step " << stepNumber;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, SlotClaiming,
    ::testing::Values (
        ClaimCase { "a new section hands out 0 to 15 in order and refuses the 17th",
                    fillAllSlots() + std::vector<ClaimStep> { claimExpecting (-1) } },
        ClaimCase { "a released slot is handed out again",
                    fillAllSlots() + std::vector<ClaimStep> { release (3), claimExpecting (3), claimExpecting (-1) } },
        ClaimCase { "several free slots go lowest first",
                    fillAllSlots() + std::vector<ClaimStep> { release (9), release (14), release (2), claimExpecting (2),
                                                              claimExpecting (9), claimExpecting (14), claimExpecting (-1) } },
        ClaimCase { "releasing an index outside 0..15 frees nothing",
                    fillAllSlots() + std::vector<ClaimStep> { release (-1), release (16), release (INT_MIN),
                                                              claimExpecting (-1) } }));

TEST (Bridge, AReleasedSlotKeepsItsSamplesAndAReclaimHidesThemUntilTheFirstWrite)
{
    ScratchBridge bridge;
    const std::vector<float> left (100, 0.5f), right (100, -0.5f);

    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    writeBridgeBlock (bridge.mapping, 0, 4, left.data(), right.data(), 100, 44100.0, 5000);
    releaseBridgeSlot (bridge.mapping, 0);

    auto& slot = bridge.slot (0);
    EXPECT_EQ (slot.ownerToken.load(), 0);
    EXPECT_EQ (slot.endPosition.load(), 5100);
    EXPECT_EQ (slot.groupIndex.load(), 4);
    EXPECT_EQ (slot.leftRing[5000], 0.5f);
    EXPECT_EQ (slot.rightRing[5099], -0.5f);

    // A new owner starts with an end position of 0, which no reader window can lie below.
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    EXPECT_NE (slot.ownerToken.load(), 0);
    EXPECT_EQ (slot.endPosition.load(), 0);
}

// A send killed while it cleared its rings leaves its slot owned, with an odd
// clear count in the write state (readers take the slot for one still
// clearing, and skip it) and the length of the block it was storing. However
// the slot comes free again, its next owner's blocks must be read.
struct SlotLeftMidClearCase
{
    const char* description;
    std::function<void (ScratchBridge&)> freeTheSlot;
};

void PrintTo (const SlotLeftMidClearCase& c, std::ostream* os) { *os << c.description; }

class SlotLeftMidClear : public ::testing::TestWithParam<SlotLeftMidClearCase>
{
protected:
    static constexpr int clearCountShift = 17;

    ScratchBridge bridge;
};

TEST_P (SlotLeftMidClear, IsReadOnceItsNextOwnerWrites)
{
    ASSERT_NE (bridge.mapping.view, nullptr);

    {
        // What the killed send left: a token that no lock backs any more, a
        // write state with the clear count at 5 (its third clear running) in
        // the upper 15 bits and the length of the block that was to follow
        // the clear in the low 17, and the end and group of its last block.
        auto& slot = bridge.slot (0);
        slot.ownerToken.store (4321);
        slot.writeState.store ((5u << clearCountShift) | 4096u);
        slot.endPosition.store (70000);
        slot.groupIndex.store (6);
    }

    GetParam().freeTheSlot (bridge);
    ASSERT_EQ (bridge.slot (0).ownerToken.load(), 0);

    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);

    // The new owner's first block, away from where the last one ended.
    constexpr std::int64_t position = 48000;
    constexpr int n = 512;
    std::vector<float> left (n), right (n);

    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = 0.25f + (float) i;
        right[(size_t) i] = -0.75f - (float) i;
    }

    writeBridgeBlock (bridge.mapping, 0, 2, left.data(), right.data(), n, 48000.0, position);

    std::vector<float> leftRead (n), rightRead (n);
    float* leftGroups[3] { nullptr, nullptr, leftRead.data() };
    float* rightGroups[3] { nullptr, nullptr, rightRead.data() };
    bool present[3] {};
    readBridgeBlock (bridge.mapping, leftGroups, rightGroups, present, 3, n, position);

    const auto clearCount = bridge.slot (0).writeState.load() >> clearCountShift;
    ASSERT_TRUE (present[2]) << "clear count after the block: " << clearCount;
    EXPECT_EQ (leftRead, left);
    EXPECT_EQ (rightRead, right);
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, SlotLeftMidClear,
    ::testing::Values (
        SlotLeftMidClearCase { "a sweep frees it while other processes keep the section",
                               [] (ScratchBridge& bridge)
                               { EXPECT_EQ (freeBridgeSlotsOfEndedOwners (bridge.mapping), 1); } },
        SlotLeftMidClearCase { "the next process to map the section frees it after every process ended",
                               [] (ScratchBridge& bridge)
                               {
                                   closeBridgeMapping (bridge.mapping);
                                   bridge.mapping = openBridgeMapping (bridge.name);
                                   ASSERT_NE (bridge.mapping.view, nullptr);
                               } }));

TEST (Bridge, AnUnmappedSectionMakesEveryOperationDoNothing)
{
    BridgeMapping unmapped;
    const float samples[4] {};

    EXPECT_EQ (claimBridgeSlot (unmapped), -1);
    writeBridgeBlock (unmapped, 0, 0, samples, samples, 4, 48000.0, 0);
    releaseBridgeSlot (unmapped, 0);
}

// Sends of one host come and go on several threads while a summing instance
// of the same process sweeps: every owner lives, so no sweep may free a slot,
// not even one caught between its claim's steps, and every claimed slot stays
// its claimer's until released.
TEST (Bridge, SweepsBesideClaimsAndReleasesOfTheSameProcessFreeNothing)
{
    ScratchBridge bridge;
    auto summingModule = openBridgeMapping (bridge.name);
    ASSERT_NE (summingModule.view, nullptr);

    constexpr int claimers = 4;
    constexpr int claimsEach = 1000;
    std::atomic<bool> claimersDone { false };
    std::atomic<int> freedBySweeps { 0 }, lostSlots { 0 }, refusedClaims { 0 };

    std::thread sweeper ([&] {
        while (! claimersDone.load())
            freedBySweeps += freeBridgeSlotsOfEndedOwners (summingModule);
    });

    std::vector<std::thread> threads;

    for (int c = 0; c < claimers; ++c)
    {
        threads.emplace_back ([&] {
            for (int i = 0; i < claimsEach; ++i)
            {
                const int slot = claimBridgeSlot (bridge.mapping);

                if (slot < 0)
                {
                    ++refusedClaims;
                    continue;
                }

                std::this_thread::yield();
                lostSlots += bridge.slot (slot).ownerToken.load() == 0 ? 1 : 0;
                releaseBridgeSlot (bridge.mapping, slot);
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    claimersDone.store (true);
    sweeper.join();
    closeBridgeMapping (summingModule);

    EXPECT_EQ (freedBySweeps.load(), 0);
    EXPECT_EQ (lostSlots.load(), 0);
    EXPECT_EQ (refusedClaims.load(), 0) << "four claimers never fill sixteen slots";
}

/** Another description of the section (another process's sweep, release or
    claim) holds the lock of the last slot while a claim comes by, with every
    other slot owned. A sweep locks an ended owner's slot first and clears its
    token after: a claim may meet it before the clear (the slot still carries
    the token) or after it (the slot looks free). */
struct HeldLockCase
{
    const char* description;
    bool endedOwnersTokenMeanwhile;
    std::optional<std::chrono::milliseconds> heldFor; // none: for good
    int expectedSlot;
};

void PrintTo (const HeldLockCase& c, std::ostream* os) { *os << c.description; }

class FreeSlotLockedElsewhere : public ::testing::TestWithParam<HeldLockCase>
{
};

// A send that claims in the middle of another process's sweep must still get
// the slot the sweep frees: it claims only once in its life. A slot whose
// lock stays held is never taken.
TEST_P (FreeSlotLockedElsewhere, IsClaimedOnceItsLockIsLetGoWithinMoments)
{
    const auto& c = GetParam();
    ScratchBridge bridge;
    constexpr int lastSlot = bridgeSlotCount - 1;

    for (int i = 0; i < lastSlot; ++i)
        ASSERT_EQ (claimBridgeSlot (bridge.mapping), i);

    const int sweep = open (BridgeTestSupport::objectPath (bridge.name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (sweep, 0);

    auto lastSlotLock = BridgeTestSupport::slotLockRange (lastSlot, F_WRLCK);
    ASSERT_EQ (fcntl (sweep, F_OFD_SETLK, &lastSlotLock), 0);

    if (c.endedOwnersTokenMeanwhile)
        bridge.slot (lastSlot).ownerToken.store (makeBridgeOwnerToken (999'999u, 7u));

    std::thread claimer ([&] { EXPECT_EQ (claimBridgeSlot (bridge.mapping), c.expectedSlot); });

    if (c.heldFor.has_value())
    {
        // The sweep's end: the token cleared, then the lock let go.
        std::this_thread::sleep_for (*c.heldFor);
        bridge.slot (lastSlot).ownerToken.store (0);
        lastSlotLock.l_type = F_UNLCK;
        EXPECT_EQ (fcntl (sweep, F_OFD_SETLK, &lastSlotLock), 0);
    }

    claimer.join();
    close (sweep);
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, FreeSlotLockedElsewhere,
    ::testing::Values (
        HeldLockCase { "free, let go after a millisecond", false, std::chrono::milliseconds (1), bridgeSlotCount - 1 },
        HeldLockCase { "an ended owner's, let go after a millisecond", true, std::chrono::milliseconds (1), bridgeSlotCount - 1 },
        HeldLockCase { "an ended owner's, let go after two milliseconds", true, std::chrono::milliseconds (2), bridgeSlotCount - 1 },
        HeldLockCase { "free, held for good", false, std::nullopt, -1 },
        HeldLockCase { "an ended owner's, held for good", true, std::nullopt, -1 }));

//==============================================================================
// Owner tokens

TEST (Bridge, OwnerTokensAreNeverZero)
{
    struct TokenCase
    {
        std::uint32_t processId, claimCount;
    };

    // Process ids whose low 16 bits, shifted up, cancel against the claim count.
    const TokenCase cancelling[] = {
        { 65536u, 0u }, { 0u, 0u }, { 1u, 65536u }, { 0x00010002u, 0x00020000u }, { 0xFFFFFFFFu, 0xFFFF0000u },
    };

    for (const auto& c : cancelling)
        EXPECT_NE (makeBridgeOwnerToken (c.processId, c.claimCount), 0) << c.processId << " / " << c.claimCount;

    EXPECT_NE (makeBridgeOwnerToken (1234u, 0u), makeBridgeOwnerToken (1234u, 1u));
}

//==============================================================================
// Writing blocks

struct RingProbe
{
    int ringIndex;
    int sampleNumber; // -1: the index must be untouched
};

struct WriteCase
{
    const char* description;
    std::int64_t position;
    int count;
    std::int64_t expectedEnd;
    int expectedStored;
    std::vector<RingProbe> probes;
};

void PrintTo (const WriteCase& c, std::ostream* os) { *os << c.description; }

class BlockWriting : public ::testing::TestWithParam<WriteCase>
{
protected:
    static float leftSample (int n) { return 1.0f + (float) n; }
    static float rightSample (int n) { return -1.0f - (float) n; }

    static int countWritten (const float* ring)
    {
        int written = 0;

        for (int i = 0; i < bridgeRingLength; ++i)
            written += ring[i] != 0.0f ? 1 : 0;

        return written;
    }

    ScratchBridge bridge;
};

TEST_P (BlockWriting, PutsSamplesAtTheirTimelineIndexesAndPublishesTheEnd)
{
    const auto& c = GetParam();
    // At least one element, so that even an empty block passes real channel pointers.
    std::vector<float> left ((size_t) std::max (c.count, 1)), right ((size_t) std::max (c.count, 1));

    for (int n = 0; n < c.count; ++n)
    {
        left[(size_t) n] = leftSample (n);
        right[(size_t) n] = rightSample (n);
    }

    const int slotIndex = claimBridgeSlot (bridge.mapping);
    ASSERT_EQ (slotIndex, 0);
    const auto token = bridge.slot (slotIndex).ownerToken.load();

    writeBridgeBlock (bridge.mapping, slotIndex, 5, left.data(), right.data(), c.count, 44100.0, c.position);

    const auto& slot = bridge.slot (slotIndex);
    EXPECT_EQ (slot.endPosition.load(), c.expectedEnd);
    EXPECT_EQ (slot.groupIndex.load(), 5);
    EXPECT_EQ (slot.sampleRate.load(), 44100.0f);
    EXPECT_EQ (slot.ownerToken.load(), token);

    // Nothing lands anywhere but at the probed places.
    EXPECT_EQ (countWritten (slot.leftRing), c.expectedStored);
    EXPECT_EQ (countWritten (slot.rightRing), c.expectedStored);

    for (const auto& probe : c.probes)
    {
        const float expectedLeft = probe.sampleNumber < 0 ? 0.0f : leftSample (probe.sampleNumber);
        const float expectedRight = probe.sampleNumber < 0 ? 0.0f : rightSample (probe.sampleNumber);
        EXPECT_EQ (slot.leftRing[probe.ringIndex], expectedLeft) << "ring index " << probe.ringIndex;
        EXPECT_EQ (slot.rightRing[probe.ringIndex], expectedRight) << "ring index " << probe.ringIndex;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, BlockWriting,
    ::testing::Values (
        WriteCase { "a block inside the ring", 48000, 512, 48512, 512,
                    { { 48000, 0 }, { 48511, 511 }, { 47999, -1 }, { 48512, -1 } } },
        WriteCase { "a block across the ring's end continues at index 0", 65530, 10, 65540, 10,
                    { { 65530, 0 }, { 65535, 5 }, { 0, 6 }, { 3, 9 }, { 4, -1 }, { 65529, -1 } } },
        WriteCase { "a later lap of the timeline uses the same indexes", 3 * 65536 + 7, 3, 3 * 65536 + 10, 3,
                    { { 7, 0 }, { 9, 2 }, { 10, -1 } } },
        WriteCase { "a block of exactly one ring fills it", 131072, 65536, 196608, 65536,
                    { { 0, 0 }, { 65535, 65535 } } },
        WriteCase { "a longer block publishes only its first 65536 samples", 100, 70000, 100 + 65536, 65536,
                    { { 100, 0 }, { 99, 65535 }, { 65535, 65435 }, { 0, 65436 } } },
        WriteCase { "an empty block publishes its position and nothing else", 777, 0, 777, 0,
                    { { 777, -1 } } },
        WriteCase { "a block may end at the largest timeline position", INT64_MAX - 512, 512, INT64_MAX, 512,
                    { { 65023, 0 }, { 65534, 511 }, { 65535, -1 }, { 65022, -1 } } }));

TEST (Bridge, ANewGroupIsStampedOnTheWholeSlot)
{
    ScratchBridge bridge;
    const float samples[8] { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f };

    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    writeBridgeBlock (bridge.mapping, 0, 1, samples, samples, 8, 48000.0, 0);
    EXPECT_EQ (bridge.slot (0).groupIndex.load(), 1);

    writeBridgeBlock (bridge.mapping, 0, bridgeMasterGroup, samples, samples, 8, 96000.0, 8);
    EXPECT_EQ (bridge.slot (0).groupIndex.load(), bridgeMasterGroup);
    EXPECT_EQ (bridge.slot (0).sampleRate.load(), 96000.0f);
    EXPECT_EQ (bridge.slot (0).endPosition.load(), 16);
    EXPECT_EQ (bridge.slot (0).leftRing[0], 0.1f);
}

//==============================================================================
// What a slot holds after the timeline starts, jumps or stands

struct SecondBlockCase
{
    const char* description;
    bool newOwner; // the slot is released and claimed again before the block
    std::int64_t position;
    int count;
    bool earlierPassStays;
};

void PrintTo (const SecondBlockCase& c, std::ostream* os) { *os << c.description; }

class BlockAfterAPass : public ::testing::TestWithParam<SecondBlockCase>
{
protected:
    // The first pass covers the whole ring, timeline 0..65535, so sample t sits at ring index t.
    static float firstPassSample (int ringIndex) { return 1.0f + (float) ringIndex; }
    static float secondBlockSample (int n) { return -1.0f - (float) n; }

    ScratchBridge bridge;
};

TEST_P (BlockAfterAPass, KeepsTheEarlierPassOnlyWhenItCarriesOnOrRepeatsTheLastWindow)
{
    const auto& c = GetParam();
    constexpr int passBlock = 4096;
    std::vector<float> block (passBlock);

    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);

    for (int position = 0; position < bridgeRingLength; position += passBlock)
    {
        for (int i = 0; i < passBlock; ++i)
            block[(size_t) i] = firstPassSample (position + i);

        writeBridgeBlock (bridge.mapping, 0, 2, block.data(), block.data(), passBlock, 48000.0, position);
    }

    if (c.newOwner)
    {
        releaseBridgeSlot (bridge.mapping, 0);
        ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    }

    for (int n = 0; n < c.count; ++n)
        block[(size_t) n] = secondBlockSample (n);

    writeBridgeBlock (bridge.mapping, 0, 2, block.data(), block.data(), c.count, 48000.0, c.position);

    const auto& slot = bridge.slot (0);
    ASSERT_EQ (slot.endPosition.load(), c.position + c.count);
    int wrongSamples = 0;

    for (int i = 0; i < bridgeRingLength; ++i)
    {
        const auto sampleNumber = (int) ((i - c.position) & bridgeRingMask);
        const float expected = sampleNumber < c.count ? secondBlockSample (sampleNumber)
                               : c.earlierPassStays   ? firstPassSample (i)
                                                      : 0.0f;

        if (slot.leftRing[i] != expected || slot.rightRing[i] != expected)
            ++wrongSamples;
    }

    EXPECT_EQ (wrongSamples, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, BlockAfterAPass,
    ::testing::Values (SecondBlockCase { "the next block: playback goes on", false, 65536, 512, true },
                       SecondBlockCase { "the last window again: the transport stands", false, 65536 - 4096, 4096, true },
                       SecondBlockCase { "a shorter block ending where the last one ended", false, 65536 - 256, 256, true },
                       SecondBlockCase { "a jump by more than a ring", false, 65536 + 70000, 512, false },
                       SecondBlockCase { "a loop back to the start", false, 0, 512, false },
                       SecondBlockCase { "a gap of one sample", false, 65537, 512, false },
                       SecondBlockCase { "one sample back", false, 65535, 512, false },
                       SecondBlockCase { "a new owner's first block", true, 65536, 512, false }));

// The writer stores the samples before the end position that publishes them,
// so a reader on another core that sees an end position finds every sample
// below it already there. The writer waits for the reader to have looked at
// each block before it writes the next, so no lap of the ring can overwrite
// what the reader is checking.
TEST (Bridge, AReaderThatSeesAnEndPositionFindsEverySampleBelowItWritten)
{
    ScratchBridge bridge;
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    auto& slot = bridge.slot (0);

    // Whole-ring blocks keep the writer storing for longest after a premature
    // end position, so the reader has every chance to catch it.
    constexpr int blockLength = bridgeRingLength;
    constexpr int blocks = 300;
    constexpr std::int64_t lastEnd = (std::int64_t) blockLength * blocks;
    constexpr auto patience = std::chrono::seconds (20);

    // Each timeline position carries its own value, different in every lap of the ring.
    const auto valueAt = [] (std::int64_t t) { return 1.0f + (float) (t % 1000003); };

    std::atomic<std::int64_t> checkedEnd { 0 };
    std::atomic<bool> abandoned { false };
    int unwrittenSamples = 0;

    std::thread reader ([&] {
        for (std::int64_t seen = 0; seen < lastEnd && ! abandoned.load();)
        {
            const auto end = slot.endPosition.load (std::memory_order_acquire);

            if (end == seen)
            {
                std::this_thread::yield();
                continue;
            }

            // Newest first: the samples a writer that published too early would still be storing.
            for (auto t = end - 1; t >= end - blockLength; --t)
            {
                const auto index = (std::size_t) (t & bridgeRingMask);

                if (slot.rightRing[index] != -valueAt (t) || slot.leftRing[index] != valueAt (t))
                    ++unwrittenSamples;
            }

            seen = end;
            checkedEnd.store (end);
        }
    });

    std::vector<float> left (blockLength), right (blockLength);

    for (std::int64_t position = 0; position < lastEnd && ! abandoned.load(); position += blockLength)
    {
        for (int i = 0; i < blockLength; ++i)
        {
            left[(size_t) i] = valueAt (position + i);
            right[(size_t) i] = -valueAt (position + i);
        }

        writeBridgeBlock (bridge.mapping, 0, 1, left.data(), right.data(), blockLength, 48000.0, position);

        const auto deadline = std::chrono::steady_clock::now() + patience;

        while (checkedEnd.load() != position + blockLength)
        {
            if (std::chrono::steady_clock::now() > deadline)
                abandoned.store (true);

            if (abandoned.load())
                break;

            std::this_thread::yield();
        }
    }

    reader.join();
    EXPECT_FALSE (abandoned.load());
    EXPECT_EQ (unwrittenSamples, 0);
}

// A reader on another thread copies windows while a send plays on, loops back
// and jumps, as under a host that runs a send's next block while the sum
// reads. Every block the writer stores may overwrite a window near the ring's
// tail, every jump clears both rings first. Two sends of one group are written
// in lockstep, one stamped with its timeline positions, the other with a
// constant, so a window present for the group holds the stamps, the constant
// or their sum, uniformly, with silence only below where the pass began; any
// other mix is a window summed torn.
TEST (Bridge, AReaderNeverSumsAWindowThatTheWriterClearedOrOverwroteDuringTheCopy)
{
    ScratchBridge bridge;
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 1);

    // Every timeline position carries its own value, different in every lap of
    // the ring and never 0, which is what a clear leaves.
    const auto stampAt = [] (std::int64_t t) { return 1.0f + (float) (t % 1000003); };
    constexpr float constantSend = 0.5f;

    // Passes begin at the loop's start or, after a jump, at a multiple of
    // passGrid: where a window may turn from silence to samples.
    constexpr std::int64_t passGrid = 1000;
    constexpr std::int64_t loopStart = 3000 * passGrid;
    const auto mayBeginAPass = [] (std::int64_t t) { return t % passGrid == 0; };

    constexpr int reads = 1'000'000;
    std::atomic<bool> readerDone { false };

    std::thread writer ([&] {
        std::mt19937 random (17);
        std::vector<float> stamped (4096), stampedRight (4096);
        const std::vector<float> constant (4096, constantSend), constantRight (4096, -constantSend);
        std::int64_t position = loopStart;
        int blocksUntilJump = 0;

        while (! readerDone.load (std::memory_order_relaxed))
        {
            // Now and then a loop back to its start or a jump ahead.
            if (--blocksUntilJump < 0)
            {
                blocksUntilJump = std::uniform_int_distribution<int> (10, 60) (random);
                const auto ahead = position + std::uniform_int_distribution<int> (1, 200'000) (random);
                position = random() % 2 == 0 ? loopStart : (ahead / passGrid + 1) * passGrid;
            }

            const int length = std::uniform_int_distribution<int> (64, 4096) (random);

            for (int i = 0; i < length; ++i)
            {
                stamped[(size_t) i] = stampAt (position + i);
                stampedRight[(size_t) i] = -stamped[(size_t) i];
            }

            writeBridgeBlock (bridge.mapping, 0, 0, stamped.data(), stampedRight.data(), length, 48000.0, position);
            writeBridgeBlock (bridge.mapping, 1, 0, constant.data(), constantRight.data(), length, 48000.0, position);
            position += length;
        }
    });

    std::mt19937 random (29);
    std::vector<float> leftWindow (bridgeRingLength), rightWindow (bridgeRingLength);
    float* left[1] { leftWindow.data() };
    float* right[1] { rightWindow.data() };
    int presentWindows = 0, tornWindows = 0;

    for (int r = 0; r < reads; ++r)
    {
        // Anywhere in what the stamped send's rings hold, the tail included.
        const int n = std::uniform_int_distribution<int> (16, 256) (random);
        const auto end = bridge.slot (0).endPosition.load();
        const auto position = end - n - std::uniform_int_distribution<int> (0, bridgeRingLength - n) (random);

        bool present[1] {};
        readBridgeBlock (bridge.mapping, left, right, present, 1, n, position);

        if (! present[0])
            continue;

        ++presentWindows;

        // Silence up to where the pass began, if it began inside the window.
        int firstSound = 0;

        while (firstSound < n && leftWindow[(size_t) firstSound] == 0.0f && rightWindow[(size_t) firstSound] == 0.0f)
            ++firstSound;

        bool torn = firstSound > 0 && firstSound < n && ! mayBeginAPass (position + firstSound);

        // Which sends the window carries from there on, judged by its first
        // sound; the rest must agree.
        const auto soundStart = position + firstSound;
        const bool hasStamps = firstSound < n && leftWindow[(size_t) firstSound] != constantSend;
        const bool hasConstant = firstSound < n && leftWindow[(size_t) firstSound] != stampAt (soundStart);

        for (int j = firstSound; j < n && ! torn; ++j)
        {
            const float expected = (hasStamps ? stampAt (position + j) : 0.0f) + (hasConstant ? constantSend : 0.0f);
            torn = leftWindow[(size_t) j] != expected || rightWindow[(size_t) j] != -expected;
        }

        tornWindows += torn ? 1 : 0;
    }

    readerDone.store (true);
    writer.join();

    EXPECT_EQ (tornWindows, 0) << "of " << presentWindows << " windows present in " << reads << " reads";
    EXPECT_GT (presentWindows, reads / 2) << "the reader hardly ever found a window, so it proves little";
}

// A reader that finds one send of a group torn drops that send alone: the
// group stays present with its other sends. Of two sends on one priority, one
// published its whole ring once and is never written again, so it holds every
// window in [0, 65536) and is never torn. The other publishes whole-ring
// blocks at the timeline's start, one after the other, so a reader that looked
// at its window before a block began and checks it again after copying finds
// it torn. The group must be present in every read, with the steady send's
// samples plus the other's whole window or none of it.
struct TornSendCase
{
    const char* description;
    // Blocks ending at 65536 and 65535 in turn: each one neither carries on
    // from nor ends where the last one ended, so it clears both rings first
    // and the clear count moves on. Otherwise every block publishes the same
    // window again, as while the transport stands: a block of a whole ring in
    // progress may have overwritten any window.
    bool jumpsWithEveryBlock;
};

void PrintTo (const TornSendCase& c, std::ostream* os) { *os << c.description; }

class TornSendInAGroup : public ::testing::TestWithParam<TornSendCase>
{
};

TEST_P (TornSendInAGroup, DropsOutAloneAndTheRestOfItsGroupStaysPresent)
{
    ScratchBridge bridge;
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 1);

    constexpr int group = 3;
    const auto steadyAt = [] (std::int64_t t) { return 1.0f + (float) (t % 997); };
    const auto writtenAt = [] (std::int64_t t) { return 2000.0f + (float) (t % 1009); };

    const auto wholeRingOf = [] (auto valueAt, float sign)
    {
        std::vector<float> ring (bridgeRingLength);

        for (int t = 0; t < bridgeRingLength; ++t)
            ring[(size_t) t] = sign * valueAt (t);

        return ring;
    };

    const auto steadyLeft = wholeRingOf (steadyAt, 1.0f), steadyRight = wholeRingOf (steadyAt, -1.0f);
    writeBridgeBlock (bridge.mapping, 0, group, steadyLeft.data(), steadyRight.data(), bridgeRingLength, 48000.0, 0);

    // Enough blocks that reads catch some of them starting, however the
    // threads are scheduled.
    constexpr int minimumReads = 20000;
    constexpr int minimumBlocks = 200;
    std::atomic<int> readsDone { 0 }, blocksWritten { 0 };
    std::atomic<std::int64_t> lastReadNanoseconds { 0 };
    std::atomic<bool> readerDone { false };

    std::thread writer ([&] {
        const auto left = wholeRingOf (writtenAt, 1.0f), right = wholeRingOf (writtenAt, -1.0f);
        std::mt19937 random (41);

        for (int block = 0; ! readerDone.load(); ++block)
        {
            const int length = GetParam().jumpsWithEveryBlock ? bridgeRingLength - block % 2 : bridgeRingLength;
            writeBridgeBlock (bridge.mapping, 1, group, left.data(), right.data(), length, 48000.0, 0);
            blocksWritten.store (block + 1);

            // Two whole reads after the block (the second began after it was
            // stored, so it finds the send standing still), then a pause of up
            // to one read, so that the next block begins anywhere in the read
            // in progress, however fast this machine reads.
            const int readsSoFar = readsDone.load();

            while (readsDone.load() < readsSoFar + 2 && ! readerDone.load())
                std::this_thread::yield();

            const auto share = std::uniform_real_distribution<double> (0.0, 1.0) (random);
            const auto pause = std::chrono::nanoseconds ((std::int64_t) (share * (double) lastReadNanoseconds.load()));
            const auto resume = std::chrono::steady_clock::now() + pause;

            while (std::chrono::steady_clock::now() < resume)
            {
            }
        }
    });

    std::mt19937 random (43);
    std::vector<float> leftWindow (bridgeRingLength), rightWindow (bridgeRingLength);
    float* left[group + 1] { nullptr, nullptr, nullptr, leftWindow.data() };
    float* right[group + 1] { nullptr, nullptr, nullptr, rightWindow.data() };
    int reads = 0, absentReads = 0, mixedWindows = 0, windowsWithBoth = 0;

    for (; reads < minimumReads || blocksWritten.load() < minimumBlocks; ++reads)
    {
        // Windows in [0, 65535), which every block of the written send holds.
        const int n = std::uniform_int_distribution<int> (16, 2048) (random);
        const auto position = std::uniform_int_distribution<std::int64_t> (0, bridgeRingLength - 1 - n) (random);

        bool present[group + 1] {};
        const auto readStart = std::chrono::steady_clock::now();
        readBridgeBlock (bridge.mapping, left, right, present, group + 1, n, position);
        const auto readTime = std::chrono::steady_clock::now() - readStart;
        lastReadNanoseconds.store (std::chrono::duration_cast<std::chrono::nanoseconds> (readTime).count());
        readsDone.store (reads + 1);

        if (! present[group])
        {
            ++absentReads;
            continue;
        }

        // Which sends the window carries, judged by its first sample; the rest
        // must agree.
        const bool withBoth = leftWindow[0] != steadyAt (position);
        bool mixed = false;

        for (int j = 0; j < n && ! mixed; ++j)
        {
            const auto t = position + j;
            const float expected = withBoth ? steadyAt (t) + writtenAt (t) : steadyAt (t);
            mixed = leftWindow[(size_t) j] != expected || rightWindow[(size_t) j] != -expected;
        }

        mixedWindows += mixed ? 1 : 0;
        windowsWithBoth += withBoth && ! mixed ? 1 : 0;
    }

    readerDone.store (true);
    writer.join();

    EXPECT_EQ (absentReads, 0) << "of " << reads << " reads beside " << blocksWritten.load() << " blocks";
    EXPECT_EQ (mixedWindows, 0) << "of " << reads << " reads";
    EXPECT_GT (windowsWithBoth, 0) << "the reader never found the written send standing still, so it proves little";
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, TornSendInAGroup,
    ::testing::Values (TornSendCase { "a send that jumps with every block", true },
                       TornSendCase { "a send that publishes the same window again and again", false }));

//==============================================================================
// Bad arguments leave the section exactly as it was

struct BadCall
{
    const char* description;
    std::function<void (BridgeMapping&, const float*)> call;
};

void PrintTo (const BadCall& c, std::ostream* os) { *os << c.description; }

class BadArguments : public ::testing::TestWithParam<BadCall>
{
};

TEST_P (BadArguments, ChangeNothingInTheSection)
{
    ScratchBridge bridge;
    std::vector<float> samples (256, 0.75f);

    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 0);
    ASSERT_EQ (claimBridgeSlot (bridge.mapping), 1);
    writeBridgeBlock (bridge.mapping, 0, 3, samples.data(), samples.data(), 256, 48000.0, 1000);

    const auto* bytes = static_cast<const unsigned char*> (bridge.mapping.view);
    const std::vector<unsigned char> before (bytes, bytes + bridgeSectionBytes);

    std::fill (samples.begin(), samples.end(), -0.25f);
    GetParam().call (bridge.mapping, samples.data());

    EXPECT_EQ (std::memcmp (before.data(), bytes, bridgeSectionBytes), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, BadArguments,
    ::testing::Values (
        BadCall { "write to slot -1", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, -1, 2, s, s, 256, 48000.0, 1256); } },
        BadCall { "write to slot 16", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 16, 2, s, s, 256, 48000.0, 1256); } },
        BadCall { "write to slot INT_MIN", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, INT_MIN, 2, s, s, 256, 48000.0, 1256); } },
        BadCall { "write without a left channel", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, nullptr, s, 256, 48000.0, 1256); } },
        BadCall { "write without a right channel", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, s, nullptr, 256, 48000.0, 1256); } },
        BadCall { "write at position -1", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, s, s, 256, 48000.0, -1); } },
        BadCall { "write at the lowest position", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, s, s, 256, 48000.0, INT64_MIN); } },
        BadCall { "write with a negative count", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, s, s, -5, 48000.0, 1256); } },
        BadCall { "write ending one past the largest position", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, s, s, 256, 48000.0, INT64_MAX - 255); } },
        BadCall { "write at the largest position", [] (BridgeMapping& m, const float* s) { writeBridgeBlock (m, 0, 2, s, s, 1, 48000.0, INT64_MAX); } },
        BadCall { "release slot -1", [] (BridgeMapping& m, const float*) { releaseBridgeSlot (m, -1); } },
        BadCall { "release slot 16", [] (BridgeMapping& m, const float*) { releaseBridgeSlot (m, 16); } }));

//==============================================================================
// The section itself

using BridgeTestSupport::objectPath;
using BridgeTestSupport::SectionPlace;

const auto bothPlaces = ::testing::Values (SectionPlace::sharedMemory, SectionPlace::runtimeDirectory);

struct stat statOfSection (const std::string& name)
{
    struct stat info {};
    EXPECT_EQ (lstat (objectPath (name).c_str(), &info), 0) << name;
    return info;
}

class SectionCreation : public ::testing::TestWithParam<std::tuple<SectionPlace, mode_t>>
{
};

TEST_P (SectionCreation, GivesTheUserAlonePrivateZeroedBytesOfTheExactSize)
{
    const auto [place, mask] = GetParam();
    const auto previousMask = umask (mask);
    ScratchBridge bridge (place);
    umask (previousMask);

    ASSERT_NE (bridge.mapping.view, nullptr);

    const auto info = statOfSection (bridge.name);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ ((std::size_t) info.st_size, std::size_t { 8388992 });
    EXPECT_EQ (info.st_uid, geteuid());
    EXPECT_EQ (info.st_mode & 0777, mode_t { 0600 });

    const auto* bytes = static_cast<const unsigned char*> (bridge.mapping.view);
    EXPECT_EQ (std::count (bytes, bytes + bridgeSectionBytes, 0), (std::ptrdiff_t) bridgeSectionBytes);
}

// Whatever the process's file-creation mask, the section ends up 0600.
INSTANTIATE_TEST_SUITE_P (Bridge, SectionCreation,
                          ::testing::Combine (bothPlaces, ::testing::Values (mode_t { 022 }, mode_t { 0 }, mode_t { 0277 })));

/** A section name under which something other than a fresh section already exists. */
class ForeignObject
{
public:
    explicit ForeignObject (off_t size, SectionPlace place = SectionPlace::sharedMemory, mode_t mode = 0600)
        : name (BridgeTestSupport::makeScratchSectionName (place))
    {
        SharedSection::remove (name);
        fd = open (objectPath (name).c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE (fd, 0);
        EXPECT_EQ (fchmod (fd, mode), 0); // past the file-creation mask
        EXPECT_EQ (ftruncate (fd, size), 0);
    }

    ~ForeignObject()
    {
        close (fd);
        SharedSection::remove (name);
    }

    const std::string name;
    int fd = -1;
};

class ExistingObjectMode : public ::testing::TestWithParam<std::tuple<SectionPlace, mode_t>>
{
};

// Another user who may write into the slots, or shrink the object under a
// writer (whose next store then dies with SIGBUS), must find nothing of ours
// in it; the object is refused and left as it is.
TEST_P (ExistingObjectMode, IsUsedOnlyWhenNobodyButItsOwnerHasAccess)
{
    const auto [place, mode] = GetParam();
    ForeignObject existing ((off_t) bridgeSectionBytes, place, mode);
    const bool onlyOwnerHasAccess = (mode & 077) == 0;

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (existing.name);
    EXPECT_EQ (mapping.view != nullptr, onlyOwnerHasAccess);
    EXPECT_EQ (claimBridgeSlot (mapping), onlyOwnerHasAccess ? 0 : -1);
    closeBridgeMapping (mapping);

    const auto info = statOfSection (existing.name);
    EXPECT_EQ (info.st_mode & 0777, mode);
    EXPECT_EQ ((std::size_t) info.st_size, bridgeSectionBytes);
}

INSTANTIATE_TEST_SUITE_P (Bridge, ExistingObjectMode,
                          ::testing::Combine (bothPlaces, ::testing::Values (mode_t { 0600 }, mode_t { 0660 }, mode_t { 0666 },
                                                                             mode_t { 0640 }, mode_t { 0602 })));

class SectionBehindALink : public ::testing::TestWithParam<SectionPlace>
{
};

// A link at the name could lead anywhere, also into another user's file.
TEST_P (SectionBehindALink, IsNotFollowed)
{
    ForeignObject target ((off_t) bridgeSectionBytes, SectionPlace::runtimeDirectory);
    const auto name = BridgeTestSupport::makeScratchSectionName (GetParam());
    ASSERT_EQ (symlink (objectPath (target.name).c_str(), objectPath (name).c_str()), 0);

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (name);
    EXPECT_EQ (mapping.view, nullptr);
    closeBridgeMapping (mapping);

    // The link's target on its own is a usable section.
    mapping = openBridgeMapping (target.name);
    EXPECT_NE (mapping.view, nullptr);
    closeBridgeMapping (mapping);

    unlink (objectPath (name).c_str());
}

INSTANTIATE_TEST_SUITE_P (Bridge, SectionBehindALink, bothPlaces);

// An opener that cannot hold the shared lock would have its claims freed by the
// next opener that finds nobody holding it, so it refuses the section instead.
// Only an opener clearing leftovers holds the lock exclusively, and never for
// long; here a test holds it for good.
TEST (Bridge, ASectionThatCannotBeLockedSharedIsNotUsed)
{
    ForeignObject existing ((off_t) bridgeSectionBytes);
    ASSERT_EQ (flock (existing.fd, LOCK_EX | LOCK_NB), 0);

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (existing.name);
    EXPECT_EQ (mapping.view, nullptr);
    closeBridgeMapping (mapping);

    ASSERT_EQ (flock (existing.fd, LOCK_UN), 0);
    mapping = openBridgeMapping (existing.name);
    EXPECT_NE (mapping.view, nullptr);
    closeBridgeMapping (mapping);
}

//==============================================================================
// Where the user's section lives

/** Puts the runtime directory that the section's place is chosen from at path,
    in place of the system's /run/user/<uid>. */
bool useRuntimeDirectory (const char* path)
{
    return setenv (SharedSection::testRuntimeDirectoryVariable, path, 1) == 0;
}

/** Saves the runtime-directory variables of this process and puts them back when the test ends. */
class KeepRuntimeDirectoryVariables
{
public:
    KeepRuntimeDirectoryVariables()
    {
        for (auto& [name, value] : saved)
            if (const char* current = std::getenv (name))
                value = current;
    }

    ~KeepRuntimeDirectoryVariables()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }
    }

private:
    std::pair<const char*, std::optional<std::string>> saved[2] { { "XDG_RUNTIME_DIR", std::nullopt },
                                                                   { SharedSection::testRuntimeDirectoryVariable, std::nullopt } };
};

struct RuntimeDirectoryCase
{
    const char* description;
    /** Sets the runtime directory, given a fresh private folder to work in;
        false when this machine cannot make the case. */
    std::function<bool (const std::filesystem::path& folder)> prepare;
    bool sectionGoesThere;
};

void PrintTo (const RuntimeDirectoryCase& c, std::ostream* os) { *os << c.description; }

/** A fresh folder of this process's own (0700) inside its private runtime folder. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        auto pattern = std::string (std::getenv (SharedSection::testRuntimeDirectoryVariable)) + "/choice-XXXXXX";
        EXPECT_NE (mkdtemp (pattern.data()), nullptr);
        path = pattern;
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions (path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path path;
};

class UsersSectionName : public ::testing::TestWithParam<RuntimeDirectoryCase>
{
protected:
    KeepRuntimeDirectoryVariables keepVariables;
    ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path;
};

bool useFolderWithMode (const std::filesystem::path& folder, mode_t mode)
{
    useRuntimeDirectory (folder.c_str());
    return chmod (folder.c_str(), mode) == 0;
}

TEST_P (UsersSectionName, IsAFileInTheRuntimeDirectoryOnlyWhenNobodyElseCanEnterIt)
{
    const auto& c = GetParam();

    if (! c.prepare (folder))
        GTEST_SKIP() << "this case cannot be made here";

    const auto name = bridgeSectionNameForCurrentUser();

    if (! c.sectionGoesThere)
    {
        EXPECT_EQ (name, "/SorvantisPVBridgeV1." + std::to_string (geteuid()));
        return;
    }

    ASSERT_EQ (name, (folder / "SorvantisPVBridgeV1").string());

    const auto previousMask = umask (0);
    auto mapping = openBridgeMapping (name);
    umask (previousMask);
    EXPECT_NE (mapping.view, nullptr);

    const auto info = statOfSection (name);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, mode_t { 0600 });
    EXPECT_EQ ((std::size_t) info.st_size, bridgeSectionBytes);

    closeBridgeMapping (mapping);
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, UsersSectionName,
    ::testing::Values (
        RuntimeDirectoryCase { "a folder of the user's alone",
                               [] (const auto& folder) { return useFolderWithMode (folder, 0700); }, true },
        RuntimeDirectoryCase { "no runtime directory",
                               [] (const auto&) { return useRuntimeDirectory (""); }, false },
        RuntimeDirectoryCase { "a folder that others may enter",
                               [] (const auto& folder) { return useFolderWithMode (folder, 0755); }, false },
        RuntimeDirectoryCase { "a folder that the group may write",
                               [] (const auto& folder) { return useFolderWithMode (folder, 0770); }, false },
        RuntimeDirectoryCase { "a relative path",
                               [] (const auto&) { return useRuntimeDirectory ("run/user"); }, false },
        RuntimeDirectoryCase { "a folder that does not exist",
                               [] (const auto& folder) { return useRuntimeDirectory ((folder / "gone").c_str()); }, false },
        RuntimeDirectoryCase { "a plain file",
                               [] (const auto& folder)
                               {
                                   const auto file = folder / "file";
                                   std::ofstream (file).put ('x');
                                   return chmod (file.c_str(), 0700) == 0 && useRuntimeDirectory (file.c_str());
                               },
                               false },
        RuntimeDirectoryCase { "another user's folder",
                               // Only a privileged test run can hand a folder to another user.
                               [] (const auto& folder)
                               { return useFolderWithMode (folder, 0700) && chown (folder.c_str(), geteuid() + 1000, (gid_t) -1) == 0; },
                               false }));

struct EnvironmentOfAProcess
{
    const char* description;
    /** XDG_RUNTIME_DIR, given a fresh private folder: unset for null. */
    std::function<std::optional<std::string> (const std::filesystem::path& folder)> runtimeDirectory;
};

// Processes of one user started from a desktop session, through ssh or sudo,
// or as a service see different environments; all of them must arrive at the
// one section, or the sum never hears the sends.
TEST (Bridge, TheUsersSectionNameDoesNotDependOnXdgRuntimeDir)
{
    const KeepRuntimeDirectoryVariables keepVariables;
    const ScratchFolder scratch;

    const EnvironmentOfAProcess environments[] = {
        { "no XDG_RUNTIME_DIR", [] (const auto&) { return std::nullopt; } },
        { "a private folder of its own", [] (const auto& folder) { return folder.string(); } },
        { "another private folder", [] (const auto& folder) { return (folder / "other").string(); } },
        { "a relative path", [] (const auto&) { return std::string ("run/user"); } },
        { "an empty value", [] (const auto&) { return std::string(); } },
    };

    ASSERT_TRUE (std::filesystem::create_directory (scratch.path / "other"));
    ASSERT_EQ (chmod ((scratch.path / "other").c_str(), 0700), 0);

    // Once where the tests keep it, once where the system keeps it (which only
    // names the section here, and creates nothing).
    const std::optional<std::string> runtimeDirectories[] = { scratch.path.string(), std::nullopt };

    for (const auto& runtimeDirectory : runtimeDirectories)
    {
        if (runtimeDirectory.has_value())
            useRuntimeDirectory (runtimeDirectory->c_str());
        else
            unsetenv (SharedSection::testRuntimeDirectoryVariable);

        std::optional<std::string> firstName;

        for (const auto& environment : environments)
        {
            SCOPED_TRACE (std::string (environment.description) + ", runtime directory "
                          + runtimeDirectory.value_or ("of the system"));

            if (const auto value = environment.runtimeDirectory (scratch.path))
                setenv ("XDG_RUNTIME_DIR", value->c_str(), 1);
            else
                unsetenv ("XDG_RUNTIME_DIR");

            const auto name = bridgeSectionNameForCurrentUser();

            if (! firstName.has_value())
                firstName = name;

            EXPECT_EQ (name, *firstName);
        }

        if (runtimeDirectory.has_value())
        {
            EXPECT_EQ (*firstName, (scratch.path / "SorvantisPVBridgeV1").string());
        }
    }
}

//==============================================================================
// Objects already at the section's name

class WrongSizedObject : public ::testing::TestWithParam<off_t>
{
};

TEST_P (WrongSizedObject, IsNeitherUsedNorResized)
{
    ForeignObject existing (GetParam());

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (existing.name);
    EXPECT_EQ (mapping.view, nullptr);
    EXPECT_EQ (claimBridgeSlot (mapping), -1);
    closeBridgeMapping (mapping);

    EXPECT_EQ (statOfSection (existing.name).st_size, GetParam());
}

INSTANTIATE_TEST_SUITE_P (Bridge, WrongSizedObject,
                          ::testing::Values (off_t { 4096 }, off_t { 8388992 + 4096 }, off_t { 8388992 - 8 }));

/** What became of the process that created an empty object at the section's name. */
enum class EmptyObjectCreator
{
    killedBeforeSizingIt,  // its lock went with it
    sizingItNow,           // holds the lock and gives the object its size a moment later
    stuckWithoutSizingIt,  // holds the lock and never gives it a size
};

void PrintTo (EmptyObjectCreator creator, std::ostream* os)
{
    *os << (creator == EmptyObjectCreator::killedBeforeSizingIt ? "killed before sizing it"
            : creator == EmptyObjectCreator::sizingItNow       ? "sizing it now"
                                                               : "stuck without sizing it");
}

class EmptyObject : public ::testing::TestWithParam<std::tuple<SectionPlace, EmptyObjectCreator>>
{
};

// A creator killed between creating the object and giving it its size leaves
// it empty; an opener that finds nobody holding it gives it its size, while
// one whose creator is still at work waits for it and resizes nothing.
TEST_P (EmptyObject, BecomesAWorkingSectionUnlessItsCreatorStillHoldsIt)
{
    const auto [place, creator] = GetParam();
    ForeignObject existing (0, place);
    std::thread creatorAtWork;

    if (creator != EmptyObjectCreator::killedBeforeSizingIt)
    {
        ASSERT_EQ (flock (existing.fd, LOCK_EX | LOCK_NB), 0);
    }

    if (creator == EmptyObjectCreator::sizingItNow)
    {
        creatorAtWork = std::thread ([fd = existing.fd]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            EXPECT_EQ (ftruncate (fd, (off_t) bridgeSectionBytes), 0);
            EXPECT_EQ (flock (fd, LOCK_SH), 0); // as a creator does once it has cleared the section
        });
    }

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (existing.name);

    if (creatorAtWork.joinable())
        creatorAtWork.join();

    if (creator == EmptyObjectCreator::stuckWithoutSizingIt)
    {
        EXPECT_EQ (mapping.view, nullptr);
        EXPECT_EQ (statOfSection (existing.name).st_size, 0);
        return;
    }

    ASSERT_NE (mapping.view, nullptr);
    const auto info = statOfSection (existing.name);
    EXPECT_EQ ((std::size_t) info.st_size, bridgeSectionBytes);
    EXPECT_EQ (info.st_mode & 0777, mode_t { 0600 });

    // A working section: what one view publishes, a second one reads.
    const float samples[3] { 0.5f, -0.25f, 0.125f };
    ASSERT_EQ (claimBridgeSlot (mapping), 0);
    writeBridgeBlock (mapping, 0, 0, samples, samples, 3, 48000.0, 1000);

    auto second = openBridgeMapping (existing.name);
    ASSERT_NE (second.view, nullptr);
    std::vector<float> left (3), right (3);
    float* lefts[] { left.data() };
    float* rights[] { right.data() };
    bool present = false;
    readBridgeBlock (second, lefts, rights, &present, 1, 3, 1000);
    EXPECT_TRUE (present);
    EXPECT_EQ (left, std::vector<float> (std::begin (samples), std::end (samples)));

    closeBridgeMapping (second);
    closeBridgeMapping (mapping);
}

INSTANTIATE_TEST_SUITE_P (Bridge, EmptyObject,
                          ::testing::Combine (bothPlaces, ::testing::Values (EmptyObjectCreator::killedBeforeSizingIt,
                                                                             EmptyObjectCreator::sizingItNow,
                                                                             EmptyObjectCreator::stuckWithoutSizingIt)));

TEST (Bridge, AnObjectOfAnotherUserIsNotUsed)
{
    ForeignObject existing ((off_t) bridgeSectionBytes);

    // Only a privileged test run can hand an object to another user.
    if (fchown (existing.fd, geteuid() + 1000, (gid_t) -1) != 0)
        GTEST_SKIP() << "cannot change the owner of a shared-memory object here";

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (existing.name);
    EXPECT_EQ (mapping.view, nullptr);
    closeBridgeMapping (mapping);
}

TEST (Bridge, ASecondMappingOfTheNameSeesTheFirstOnesSlots)
{
    ScratchBridge first;
    auto second = openBridgeMapping (first.name);
    ASSERT_NE (second.view, nullptr);
    ASSERT_NE (second.view, first.mapping.view);

    const float samples[2] { 0.125f, 0.25f };
    ASSERT_EQ (claimBridgeSlot (first.mapping), 0);
    writeBridgeBlock (first.mapping, 0, 6, samples, samples, 2, 48000.0, 70);

    EXPECT_EQ (claimBridgeSlot (second), 1);
    EXPECT_EQ (second.slots()[0].endPosition.load(), 72);
    EXPECT_EQ (second.slots()[0].leftRing[71], 0.25f);

    closeBridgeMapping (second);
}
} // namespace
