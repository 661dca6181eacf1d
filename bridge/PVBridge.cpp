#include "bridge/PVBridge.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>

#ifndef _WIN32
 #include <cerrno>
 #include <fcntl.h>
 #include <unistd.h>
#endif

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

//==============================================================================
// An owner's life, told to other processes. Outside Windows the section is a
// file that outlives every process, so a slot's token alone cannot tell a live
// owner from one that crashed or was killed. A claim therefore takes a write
// lock on the slot's bytes of that file, an open-file-description lock: it
// belongs to the mapping's descriptor, is dropped when the slot is released,
// and the system drops it when the owner's process ends, however it ends. An
// owned slot whose bytes nobody holds a lock on has lost its owner.
//
// The lock changes of this process's claims and releases go one at a time:
// claims through one mapping share its descriptor, whose locks the system
// cannot tell apart, so a claim that took a slot's lock and then lost the
// race for its token must not drop the lock of the claim that won it.
std::mutex ownershipMutex;

enum class SlotLock
{
    taken,
    heldElsewhere,
    // No such locks here (Windows, a system without them, a view with no file
    // behind it): claims go on without one, as sweeps cannot take one either.
    unavailable
};

#if ! defined(_WIN32) && defined(F_OFD_SETLK)

bool setSlotLock (int descriptor, int slot, short type) noexcept
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t> (slot) * static_cast<off_t> (sizeof (BridgeSlot));
    range.l_len = static_cast<off_t> (sizeof (BridgeSlot));
    return fcntl (descriptor, F_OFD_SETLK, &range) == 0;
}

SlotLock lockSlot (int descriptor, int slot) noexcept
{
    if (descriptor == SharedSection::noHandle)
        return SlotLock::unavailable;

    if (setSlotLock (descriptor, slot, F_WRLCK))
        return SlotLock::taken;

    return errno == EAGAIN || errno == EACCES ? SlotLock::heldElsewhere : SlotLock::unavailable;
}

// Another process's sweep, claim or release holds a slot's lock for a
// moment, microseconds, in the middle of its steps: a sweep locks an ended
// owner's slot and only then clears its token, so for that moment the slot
// looks owned and no other sweep can free it; a claim locks a free slot
// before it sets the token, a release clears the token before it unlocks.
// A claim that meets any of them may find every slot taken, though one is
// free a moment later. So a claim that finds no slot passes again, sweep
// included, after a short pause, for a few milliseconds in all: a send
// restarted after a crash, exactly what the sweeps are for, may meet the
// sweep that frees its predecessor's slot, and it claims only once. Only a
// section that looks full pays the wait, and it is the whole wait, whatever
// locks the claim meets.
constexpr int claimRetries = 10;
constexpr auto pauseBetweenClaimPasses = std::chrono::milliseconds (1);

void unlockSlot (int descriptor, int slot) noexcept
{
    if (descriptor != SharedSection::noHandle)
        setSlotLock (descriptor, slot, F_UNLCK);
}

int freeSlotsWithoutOwnerLock (const BridgeMapping& mapping)
{
    auto* const slots = mapping.slots();

    if (slots == nullptr || mapping.section == SharedSection::noHandle)
        return 0;

    const auto isOwned = [] (const BridgeSlot& slot) { return slot.ownerToken.load (std::memory_order_relaxed) != 0; };

    if (std::none_of (slots, slots + bridgeSlotCount, isOwned))
        return 0;

    // Locks of one open file description never conflict with each other, so
    // through the mapping's own descriptor every slot this module owns would
    // look abandoned. A description of its own for the same file sees every
    // owner's lock, this process's included.
    const auto path = "/proc/self/fd/" + std::to_string (mapping.section);
    const int probe = ::open (path.c_str(), O_RDWR | O_CLOEXEC);

    if (probe < 0)
        return 0;

    int freed = 0;

    for (int i = 0; i < bridgeSlotCount; ++i)
    {
        // Owned, and nobody holds its lock: the owner has ended. Holding the
        // lock while freeing keeps a claim off the slot meanwhile. A slot whose
        // lock is held belongs to a live owner, or a claim or another sweep is
        // at it right now.
        if (! isOwned (slots[i]) || ! setSlotLock (probe, i, F_WRLCK))
            continue;

        if (slots[i].ownerToken.exchange (0) != 0)
            ++freed;

        setSlotLock (probe, i, F_UNLCK);
    }

    ::close (probe);
    return freed;
}

#else

SlotLock lockSlot (SharedSection::Handle, int) noexcept { return SlotLock::unavailable; }
void unlockSlot (SharedSection::Handle, int) noexcept {}

// A Windows section ends with its last handle, and a system without these
// locks cannot tell a live owner from an ended one: nothing is freed here.
int freeSlotsWithoutOwnerLock (const BridgeMapping&) { return 0; }

// Nothing here frees a slot halfway through its steps, so a claim that finds
// no slot has nothing to wait for.
constexpr int claimRetries = 0;
constexpr auto pauseBetweenClaimPasses = std::chrono::milliseconds (0);

#endif

// Runs when no other mapping of the section exists anywhere: whoever claimed a
// slot has ended, crashed or not, and nobody will ever release it. Only the
// fields the claim protocol looks at are reset; the rings keep their bytes.
void freeEverySlot (void* view)
{
    auto* const slots = static_cast<BridgeSlot*> (view);

    for (int i = 0; i < bridgeSlotCount; ++i)
    {
        slots[i].ownerToken.store (0);
        slots[i].endPosition.store (0);
    }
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

//==============================================================================
// The slot's write state: the length of the block being stored in the low bits
// (a block publishes at most a whole ring, 65536, which takes 17 bits) and a
// count of ring clears above them, odd while a clear and the block after it are
// being stored. A reader compares it before and after copying a window.
constexpr int clearCountShift = 17;
constexpr std::uint32_t pendingLengthMask = (1u << clearCountShift) - 1;
static_assert (bridgeRingLength <= static_cast<int> (pendingLengthMask));

constexpr std::uint32_t makeWriteState (std::uint32_t clearCount, int pendingLength) noexcept
{
    return (clearCount << clearCountShift) | static_cast<std::uint32_t> (pendingLength);
}

constexpr std::uint32_t clearCountOf (std::uint32_t state) noexcept { return state >> clearCountShift; }

// Held to a whole ring: the section may hold any bytes (another build, a stray
// program), and no block ever stores more.
constexpr int pendingLengthOf (std::uint32_t state) noexcept
{
    return std::min (static_cast<int> (state & pendingLengthMask), bridgeRingLength);
}

constexpr bool isClearing (std::uint32_t state) noexcept { return (clearCountOf (state) & 1u) != 0; }

// Whether the rings of a slot whose end position is end hold the whole window
// [position, position + n), pendingLength more samples being stored past that
// end. Written so that no end position, however wild, overflows.
bool coversWindow (std::int64_t end, int pendingLength, std::int64_t position, int n) noexcept
{
    return end >= n && position <= end - n && position >= end - (bridgeRingLength - pendingLength);
}

// Adds count samples of one channel's ring, from ring on, to a destination;
// the compiler vectorises the plain loop.
void addRun (float* destination, const float* ring, int count) noexcept
{
    for (int j = 0; j < count; ++j)
        destination[j] += ring[j];
}

// Adds a window of one channel, at most a whole ring long, to a destination:
// up to the ring's end, then on from index 0.
void addWindow (float* destination, const float* ring, int n, std::int64_t position) noexcept
{
    const auto start = static_cast<int> (position & bridgeRingMask);
    const int firstPart = std::min (n, bridgeRingLength - start);
    addRun (destination, ring + start, firstPart);
    addRun (destination + firstPart, ring, n - firstPart);
}

/** One slot's window as one read finds it: the write state and end position
    loaded before copying, which the copy must be checked against. */
struct WindowLook
{
    std::uint32_t writeState = 0;
    bool covered = false;
};

// Field order matters: token, write state (acquire: a writer's finished clear
// comes with the end position it published), then end position (acquire,
// pairing with the writer's release), then group, then the samples below that
// end.
WindowLook lookAtWindow (const BridgeSlot& slot, std::int64_t position, int n) noexcept
{
    WindowLook look;

    if (slot.ownerToken.load (std::memory_order_acquire) == 0)
        return look;

    look.writeState = slot.writeState.load (std::memory_order_acquire);
    const auto end = slot.endPosition.load (std::memory_order_acquire);

    // While a clear runs, the rings hold zeros that no end position tells of.
    look.covered = ! isClearing (look.writeState) && coversWindow (end, 0, position, n);
    return look;
}

// After a window was copied: whether the writer left it alone meanwhile. It did
// unless it began a clear (the clear count moved on), or moved the end position
// or the block it is storing now so far that the ring no longer holds the
// whole window. The acquire fence keeps the loads below after the copy's loads,
// so a writer whose stores the copy saw has its write state seen here.
bool writerLeftWindowAlone (const BridgeSlot& slot, std::uint32_t stateBefore, std::int64_t position, int n) noexcept
{
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto stateAfter = slot.writeState.load (std::memory_order_acquire);
    const auto endAfter = slot.endPosition.load (std::memory_order_acquire);

    return clearCountOf (stateAfter) == clearCountOf (stateBefore)
           && coversWindow (endAfter, pendingLengthOf (stateAfter), position, n);
}

// One pass of a claim: frees the slots of sends whose process has ended, then
// takes the lowest free slot that nobody else holds the lock of, giving it the
// token. Returns its index, or -1 when the pass found none.
int claimInOnePass (BridgeMapping& mapping, std::int32_t token)
{
    auto* const slots = mapping.slots();
    const std::lock_guard<std::mutex> lock (ownershipMutex);

    freeSlotsWithoutOwnerLock (mapping);

    for (int i = 0; i < bridgeSlotCount; ++i)
    {
        if (slots[i].ownerToken.load (std::memory_order_relaxed) != 0)
            continue;

        // The lock comes before the token, so that a sweep never finds the
        // slot owned and unlocked while its owner lives.
        const auto slotLock = lockSlot (mapping.section, i);

        if (slotLock == SlotLock::heldElsewhere)
            continue;

        std::int32_t expected = 0;

        if (! slots[i].ownerToken.compare_exchange_strong (expected, token))
        {
            if (slotLock == SlotLock::taken)
                unlockSlot (mapping.section, i);

            continue;
        }

        // An owner that died while clearing left an odd clear count, which
        // would hide every window of the new owner from readers: the count
        // goes on from the next even value, with no block being stored.
        const auto clearCount = clearCountOf (slots[i].writeState.load (std::memory_order_relaxed));
        slots[i].writeState.store (makeWriteState (clearCount + (clearCount & 1u), 0), std::memory_order_relaxed);

        // Until the first write, no window at a position of 0 or more can end
        // at or below 0, so readers leave the slot alone.
        slots[i].endPosition.store (0, std::memory_order_release);
        return i;
    }

    return -1;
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
    const auto section = SharedSection::open (systemName, bridgeSectionBytes, freeEverySlot);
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
    if (mapping.slots() == nullptr)
        return -1;

    const auto claimCount = bridgeClaimCounter.fetch_add (1);
    const auto token = makeBridgeOwnerToken (SharedSection::currentProcessId(), claimCount);

    for (int retry = 0;; ++retry)
    {
        if (const int slot = claimInOnePass (mapping, token); slot >= 0 || retry == claimRetries)
            return slot;

        // Outside the ownership mutex, so that this process's other claims
        // and releases go on meanwhile.
        std::this_thread::sleep_for (pauseBetweenClaimPasses);
    }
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

    // The end position must stay a valid timeline position: a block that would
    // end past the largest one publishes nothing.
    if (position > std::numeric_limits<std::int64_t>::max() - count)
        return;

    auto& target = slots[slot];

    // Readers take every ring sample in the 65536 below the end position as this
    // track's audio. Unless the block carries on from the last one, or publishes
    // the same window again while the transport stands, most of those samples
    // were left by an earlier pass of the timeline or an earlier owner of the
    // slot; a reader two blocks behind would add them to the mix after every
    // start, seek or loop jump. What this pass has not written is silence.
    const auto previousEnd = target.endPosition.load (std::memory_order_relaxed);
    const bool clearsRings = position != previousEnd && position + count != previousEnd;

    // A reader may be copying a window on another thread meanwhile. The write
    // state tells it, before any sample is stored, how far this block reaches
    // and whether the rings are being cleared, so that it can drop a window
    // this block touched instead of summing it torn. Only the owner writes the
    // state. The release store keeps it after the previous block's end
    // position, the release fence keeps every sample store after it.
    auto clearCount = clearCountOf (target.writeState.load (std::memory_order_relaxed));

    if (clearsRings)
        ++clearCount;

    target.writeState.store (makeWriteState (clearCount, count), std::memory_order_release);
    std::atomic_thread_fence (std::memory_order_release);

    if (clearsRings)
    {
        std::fill (std::begin (target.leftRing), std::end (target.leftRing), 0.0f);
        std::fill (std::begin (target.rightRing), std::end (target.rightRing), 0.0f);
    }

    copyIntoRing (target.leftRing, left, count, position);
    copyIntoRing (target.rightRing, right, count, position);

    // Publication order, which readers rely on: samples, group, sample rate,
    // end position. The group's release store keeps the samples before it,
    // and the end position is one aligned 64-bit release store, so a reader
    // that sees the new end (with an acquire load) sees every sample below it
    // and the group that goes with them. Nothing here needs a full barrier:
    // no load of this writer has to wait for these stores.
    target.groupIndex.store (group, std::memory_order_release);
    target.sampleRate.store (static_cast<float> (sampleRate), std::memory_order_relaxed);
    target.endPosition.store (position + count, std::memory_order_release);

    // Done: no block being stored, and an even clear count again, after the
    // end position that goes with it.
    if (clearsRings)
        ++clearCount;

    target.writeState.store (makeWriteState (clearCount, 0), std::memory_order_release);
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
    // makes readers skip the slot. The token goes before the lock, so that a
    // sweep never finds the slot owned and unlocked.
    const std::lock_guard<std::mutex> lock (ownershipMutex);
    slots[slot].ownerToken.store (0, std::memory_order_release);
    unlockSlot (mapping.section, slot);
}

int freeBridgeSlotsOfEndedOwners()
{
    return freeBridgeSlotsOfEndedOwners (getBridgeMapping());
}

int freeBridgeSlotsOfEndedOwners (const BridgeMapping& mapping)
{
    return freeSlotsWithoutOwnerLock (mapping);
}

void readBridgeBlock (float* const* left, float* const* right, bool* present,
                      int count, int n, std::int64_t position) noexcept
{
    readBridgeBlock (getBridgeMapping(), left, right, present, count, n, position);
}

void readBridgeBlock (const BridgeMapping& mapping, float* const* left, float* const* right, bool* present,
                      int count, int n, std::int64_t position) noexcept
{
    for (int g = 0; g < count; ++g)
    {
        if (present != nullptr)
            present[g] = false;

        if (n < 0)
            continue;

        if (left != nullptr && left[g] != nullptr)
            std::fill (left[g], left[g] + n, 0.0f);

        if (right != nullptr && right[g] != nullptr)
            std::fill (right[g], right[g] + n, 0.0f);
    }

    const auto* const slots = mapping.slots();

    // A negative length is no window at all: no group can be present for it.
    if (slots == nullptr || position < 0 || n < 0 || left == nullptr || right == nullptr)
        return;

    // The group each slot's window went into in this read, -1 for none; a slot
    // found torn is left out of the rest of the read.
    std::int8_t summedInto[bridgeSlotCount];
    std::fill (std::begin (summedInto), std::end (summedInto), std::int8_t { -1 });

    for (int s = 0; s < bridgeSlotCount; ++s)
    {
        const auto& slot = slots[s];
        const auto look = lookAtWindow (slot, position, n);

        if (! look.covered)
            continue;

        const auto g = slot.groupIndex.load (std::memory_order_acquire);

        if (g < 0 || g >= count || left[g] == nullptr || right[g] == nullptr)
            continue;

        addWindow (left[g], slot.leftRing, n, position);
        addWindow (right[g], slot.rightRing, n, position);

        if (writerLeftWindowAlone (slot, look.writeState, position, n))
        {
            summedInto[s] = static_cast<std::int8_t> (g);

            if (present != nullptr)
                present[g] = true;

            continue;
        }

        // Torn: the writer jumped, looped or lapped the ring during the copy.
        // The slot is absent for this block, and its group is summed again
        // from the slots before it that went into it. Those are read afresh
        // and checked again; each one found torn now drops out too, so this
        // ends after at most one round per slot.
        for (bool again = true; again;)
        {
            again = false;
            std::fill (left[g], left[g] + n, 0.0f);
            std::fill (right[g], right[g] + n, 0.0f);

            if (present != nullptr)
                present[g] = false;

            for (int t = 0; t < s && ! again; ++t)
            {
                if (summedInto[t] != g)
                    continue;

                const auto& earlier = slots[t];
                const auto earlierLook = lookAtWindow (earlier, position, n);

                if (earlierLook.covered)
                {
                    addWindow (left[g], earlier.leftRing, n, position);
                    addWindow (right[g], earlier.rightRing, n, position);

                    if (writerLeftWindowAlone (earlier, earlierLook.writeState, position, n))
                    {
                        if (present != nullptr)
                            present[g] = true;

                        continue;
                    }

                    again = true;
                }

                summedInto[t] = -1;
            }
        }
    }
}
