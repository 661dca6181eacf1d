#include "tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <map>
#include <vector>

using BridgeTestSupport::ScratchBridge;

namespace
{
// What the summing plug-in asks for: the eight priorities, then the Master track.
constexpr int destinationCount = 9;

/** One slot as the reader finds it in the section. */
struct SlotState
{
    int slot;
    bool owned;
    int group;
    std::int64_t endPosition;
};

struct ReadCase
{
    const char* description;
    std::vector<SlotState> slots;
    std::int64_t position;
    int n;
    /** Destination group -> the slots whose window it must hold, summed; every
        group not listed must read as silence and be absent. */
    std::map<int, std::vector<int>> delivered;
    /** A group whose right destination the caller leaves out; -1 for none. */
    int groupWithoutRightDestination = -1;
    /** A group whose left destination the caller leaves out; -1 for none. */
    int groupWithoutLeftDestination = -1;
    /** The caller passes no array of left destinations at all. */
    bool withoutLeftDestinations = false;
};

void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.description; }

// Every slot's rings carry a pattern of their own: a power of two per slot
// times a value that changes with the ring index, so every sum of slots and
// every misplaced index gives a different, exactly representable number.
float ringSample (int slot, std::int64_t ringIndex)
{
    return (float) (1 << slot) * (float) (1 + ringIndex % 251);
}

class BridgeReading : public ::testing::TestWithParam<ReadCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NE (bridge.mapping.view, nullptr);

        for (const auto& state : GetParam().slots)
        {
            auto& slot = bridge.slot (state.slot);

            for (int i = 0; i < bridgeRingLength; ++i)
            {
                slot.leftRing[i] = ringSample (state.slot, i);
                slot.rightRing[i] = -ringSample (state.slot, i);
            }

            slot.ownerToken.store (state.owned ? 1000 + state.slot : 0);
            slot.groupIndex.store (state.group);
            slot.endPosition.store (state.endPosition);
        }
    }

    ScratchBridge bridge;
};

TEST_P (BridgeReading, SumsEveryOwnedSlotThatHoldsTheWholeWindowIntoItsGroup)
{
    const auto& c = GetParam();
    constexpr float leftover = 12345.0f; // what the destinations held before the read
    const auto length = (size_t) std::max (c.n, 1);

    std::array<std::vector<float>, destinationCount> left, right;
    std::array<float*, destinationCount> leftPointers {}, rightPointers {};
    bool present[destinationCount];

    for (int g = 0; g < destinationCount; ++g)
    {
        left[(size_t) g].assign (length, leftover);
        right[(size_t) g].assign (length, leftover);
        leftPointers[(size_t) g] = g == c.groupWithoutLeftDestination ? nullptr : left[(size_t) g].data();
        rightPointers[(size_t) g] = g == c.groupWithoutRightDestination ? nullptr : right[(size_t) g].data();
        present[g] = true;
    }

    readBridgeBlock (bridge.mapping, c.withoutLeftDestinations ? nullptr : leftPointers.data(), rightPointers.data(),
                     present, destinationCount, c.n, c.position);

    for (int g = 0; g < destinationCount; ++g)
    {
        SCOPED_TRACE ("group " + std::to_string (g));
        const auto found = c.delivered.find (g);
        const bool expectPresent = found != c.delivered.end();
        EXPECT_EQ (present[g], expectPresent);

        int wrongSamples = 0;

        for (int j = 0; j < c.n; ++j)
        {
            float expected = 0.0f;

            if (expectPresent)
                for (const int slot : found->second)
                    expected += ringSample (slot, (c.position + j) & bridgeRingMask);

            if (leftPointers[(size_t) g] != nullptr && ! c.withoutLeftDestinations)
                wrongSamples += left[(size_t) g][(size_t) j] != expected ? 1 : 0;

            if (rightPointers[(size_t) g] != nullptr)
                wrongSamples += right[(size_t) g][(size_t) j] != -expected ? 1 : 0;
        }

        EXPECT_EQ (wrongSamples, 0);
    }
}

constexpr std::int64_t pos = 100000; // a window start well past the first lap of the ring
constexpr int n = 512;

/** A full section: slots 0 to 14 on Priority 1 and the sixteenth send, in
    slot 15, on Master; every one of them holds the window. */
std::vector<SlotState> everySlotOwned()
{
    std::vector<SlotState> slots;

    for (int s = 0; s < bridgeSlotCount; ++s)
        slots.push_back ({ s, true, s == bridgeSlotCount - 1 ? bridgeMasterGroup : 0, pos + n });

    return slots;
}

std::vector<int> firstFifteenSlots()
{
    std::vector<int> slots;

    for (int s = 0; s < bridgeSlotCount - 1; ++s)
        slots.push_back (s);

    return slots;
}

INSTANTIATE_TEST_SUITE_P (
    Bridge, BridgeReading,
    ::testing::Values (
        ReadCase { "a slot one sample short of the window's end is not read", { { 0, true, 0, pos + n - 1 } }, pos, n, {} },
        ReadCase { "a slot that ends with the window is read", { { 0, true, 0, pos + n } }, pos, n, { { 0, { 0 } } } },
        ReadCase { "a slot whose ring still holds the window's start is read", { { 0, true, 0, pos + 65536 } }, pos, n,
                   { { 0, { 0 } } } },
        ReadCase { "a slot that has overwritten the window's start is not read", { { 0, true, 0, pos + 65537 } }, pos, n, {} },
        ReadCase { "a window across the ring's end reads indexes 65534, 65535, 0 and 1", { { 5, true, 4, 65538 } }, 65534,
                   4, { { 4, { 5 } } } },
        ReadCase { "two sends on Priority 3 are summed, each other group keeps to itself",
                   { { 0, true, 2, pos + n }, { 1, true, 0, pos + 4 * n }, { 6, true, 2, pos + 2 * n }, { 7, true, 5, pos } },
                   pos, n, { { 2, { 0, 6 } }, { 0, { 1 } } } },
        ReadCase { "a send on Master arrives in the ninth destination", { { 3, true, bridgeMasterGroup, pos + n } }, pos, n,
                   { { 8, { 3 } } } },
        ReadCase { "a released slot is never read, however recent its data",
                   { { 0, false, 1, pos + n }, { 1, true, 1, pos + n } }, pos, n, { { 1, { 1 } } } },
        ReadCase { "a freshly claimed slot is not read before its first write", { { 0, true, 1, 0 } }, 0, n, {} },
        ReadCase { "position -1 reads nothing, whatever the section holds", { { 0, true, 0, n - 1 }, { 1, true, 8, n } },
                   -1, n, {} },
        ReadCase { "a group index outside 0..8 is left out",
                   { { 0, true, 9, pos + n }, { 1, true, -1, pos + n }, { 2, true, INT_MAX, pos + n }, { 3, true, 1, pos + n } },
                   pos, n, { { 1, { 3 } } } },
        ReadCase { "a group whose right destination is missing gets nothing", { { 0, true, 6, pos + n }, { 1, true, 7, pos + n } },
                   pos, n, { { 7, { 1 } } }, 6 },
        ReadCase { "a group whose left destination is missing gets nothing, its right one is cleared",
                   { { 0, true, 6, pos + n }, { 1, true, 7, pos + n } }, pos, n, { { 7, { 1 } } }, -1, 6 },
        ReadCase { "without left destinations nothing is read, every right one is cleared", { { 0, true, 6, pos + n } },
                   pos, n, {}, -1, -1, true },
        ReadCase { "with all sixteen slots owned, the last one is read too", everySlotOwned(), pos, n,
                   { { 0, firstFifteenSlots() }, { bridgeMasterGroup, { bridgeSlotCount - 1 } } } },
        ReadCase { "a negative length reads nothing", { { 0, true, 0, pos + n } }, pos, -1, {} }));
} // namespace
