#include "bridge/PVBridge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace
{
// Counts this module's claims; mixed into the owner tokens.
std::atomic<std::uint32_t> bridgeClaimCounter { 0 };

// The name for the module's own mapping: empty means the user's real section.
std::mutex sectionNameMutex;
std::string chosenSectionName;
bool moduleMappingMade = false;

bool isSlotIndex (int slot) noexcept
{
    return static_cast<unsigned int> (slot) < static_cast<unsigned int> (bridgeSlotCount);
}

// Copies count samples into a ring starting at the ring index of position,
// continuing at index 0 when the ring's end is reached.
void copyIntoRing (float* ring, const float* samples, int count, std::int64_t position) noexcept
{
    const auto start = static_cast<int> (position & bridgeRingMask);
    const int firstPart = std::min (count, bridgeRingLength - start);
    std::memcpy (ring + start, samples, static_cast<std::size_t> (firstPart) * sizeof (float));
    std::memcpy (ring, samples + firstPart, static_cast<std::size_t> (count - firstPart) * sizeof (float));
}
} // namespace

BridgeMapping& getBridgeMapping()
{
    // A function-local static is initialised once, and threads that arrive
    // meanwhile wait for it. The record has no destructor: the view stays mapped
    // until the process ends, because send and summing instances of this module
    // may still be running while static objects are torn down.
    static BridgeMapping mapping = [] {
        std::string name;
        {
            const std::lock_guard<std::mutex> lock (sectionNameMutex);
            moduleMappingMade = true;
            name = chosenSectionName.empty() ? bridgeSectionNameForCurrentUser() : chosenSectionName;
        }
        return openBridgeMapping (name);
    }();

    return mapping;
}

bool setBridgeSectionName (std::string systemName)
{
    const std::lock_guard<std::mutex> lock (sectionNameMutex);

    if (moduleMappingMade)
        return false;

    chosenSectionName = std::move (systemName);
    return true;
}

std::string bridgeSectionNameForCurrentUser()
{
    return SharedSection::nameForCurrentUser (bridgeSectionBaseName);
}

BridgeMapping openBridgeMapping (const std::string& systemName)
{
    const auto section = SharedSection::open (systemName, bridgeSectionBytes);
    return { section.view, section.handle };
}

void closeBridgeMapping (BridgeMapping& mapping)
{
    SharedSection::Mapping section { mapping.view, mapping.section };
    SharedSection::close (section, bridgeSectionBytes);
    mapping = {};
}

std::int32_t makeBridgeOwnerToken (std::uint32_t processId, std::uint32_t claimCount) noexcept
{
    // The upper 16 bits of the process id fall away in the shift. Zero means
    // "free", so the one combination that cancels out (for example the first
    // claim of a process whose id is a multiple of 65536) becomes 1 instead.
    const std::uint32_t token = (processId << 16) ^ claimCount;
    return token == 0 ? 1 : static_cast<std::int32_t> (token);
}

int claimBridgeSlot()
{
    return claimBridgeSlot (getBridgeMapping());
}

int claimBridgeSlot (BridgeMapping& mapping)
{
    auto* const slots = mapping.slots();

    if (slots == nullptr)
        return -1;

    const auto claimCount = bridgeClaimCounter.fetch_add (1);
    const auto token = makeBridgeOwnerToken (SharedSection::currentProcessId(), claimCount);

    for (int i = 0; i < bridgeSlotCount; ++i)
    {
        std::int32_t expected = 0;

        if (slots[i].ownerToken.compare_exchange_strong (expected, token))
        {
            // Until the first write, no window at a position of 0 or more can end
            // at or below 0, so readers leave the slot alone.
            slots[i].endPosition.store (0, std::memory_order_release);
            return i;
        }
    }

    return -1;
}

void writeBridgeBlock (int slot, int group, const float* left, const float* right,
                       int count, double sampleRate, std::int64_t position) noexcept
{
    writeBridgeBlock (getBridgeMapping(), slot, group, left, right, count, sampleRate, position);
}

void writeBridgeBlock (BridgeMapping& mapping, int slot, int group, const float* left, const float* right,
                       int count, double sampleRate, std::int64_t position) noexcept
{
    auto* const slots = mapping.slots();

    if (! isSlotIndex (slot) || left == nullptr || right == nullptr || position < 0 || count < 0 || slots == nullptr)
        return;

    count = std::min (count, bridgeRingLength);

    // A block whose end the timeline cannot hold (a position within a block
    // of the largest 64-bit value) publishes nothing: its end would overflow.
    if (position > std::numeric_limits<std::int64_t>::max() - count)
        return;

    auto& target = slots[slot];

    copyIntoRing (target.leftRing, left, count, position);
    copyIntoRing (target.rightRing, right, count, position);

    // Publication order, which readers rely on: samples, group, sample rate,
    // end position. The exchange is a full barrier, and the end position is
    // one aligned 64-bit release store, so a reader that sees the new end
    // sees every sample below it.
    target.groupIndex.exchange (group);
    target.sampleRate.store (static_cast<float> (sampleRate), std::memory_order_relaxed);
    target.endPosition.store (position + count, std::memory_order_release);
}

void releaseBridgeSlot (int slot)
{
    releaseBridgeSlot (getBridgeMapping(), slot);
}

void releaseBridgeSlot (BridgeMapping& mapping, int slot)
{
    auto* const slots = mapping.slots();

    if (! isSlotIndex (slot) || slots == nullptr)
        return;

    // Samples, group and end position stay as they are; the zero token alone
    // makes readers skip the slot.
    slots[slot].ownerToken.store (0, std::memory_order_release);
}

void readBridgeBlock (float* const* left, float* const* right, bool* present,
                      int count, int n, std::int64_t position) noexcept
{
    readBridgeBlock (getBridgeMapping(), left, right, present, count, n, position);
}

void readBridgeBlock (const BridgeMapping& mapping, float* const* left, float* const* right, bool* present,
                      int count, int n, std::int64_t position) noexcept
{
    if (count <= 0 || n < 0)
        return;

    for (int g = 0; g < count; ++g)
    {
        if (left != nullptr && left[g] != nullptr)
            std::fill (left[g], left[g] + n, 0.0f);

        if (right != nullptr && right[g] != nullptr)
            std::fill (right[g], right[g] + n, 0.0f);

        if (present != nullptr)
            present[g] = false;
    }

    const auto* const slots = mapping.slots();

    if (slots == nullptr || position < 0 || left == nullptr || right == nullptr)
        return;

    for (int s = 0; s < bridgeSlotCount; ++s)
    {
        const auto& slot = slots[s];

        // Field order matters: token, then end position (acquire, pairing with
        // the writer's release), then group, then the samples below that end.
        if (slot.ownerToken.load (std::memory_order_acquire) == 0)
            continue;

        const auto end = slot.endPosition.load (std::memory_order_acquire);

        // Covered: the window's end is published and its start still in the
        // ring. Written so that no end position, however wild, overflows.
        if (end < n || position > end - n || position < end - bridgeRingLength)
            continue;

        const auto g = slot.groupIndex.load (std::memory_order_acquire);

        if (g < 0 || g >= count || left[g] == nullptr || right[g] == nullptr)
            continue;

        for (int j = 0; j < n; ++j)
        {
            const auto index = static_cast<std::size_t> ((position + j) & bridgeRingMask);
            left[g][j] += slot.leftRing[index];
            right[g][j] += slot.rightRing[index];
        }

        if (present != nullptr)
            present[g] = true;
    }
}
