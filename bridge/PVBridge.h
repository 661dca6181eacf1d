#pragma once

#include "bridge/SharedSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

/** The bridge that carries audio from send instances to summing instances: one
    named shared-memory section of 16 fixed-size slots, read and written by
    plug-ins in any process of the user's session. Writing and reading take no
    lock and there is no header: the slot layout below, the writer's order of
    stores and the reader's window test are the whole protocol, so every offset
    and size is part of the format and must never change. (Owners hold a lock
    on their slot's bytes outside Windows, only so that others can tell when an
    owner has died; the audio path never touches it.) */

/** Timeline samples each slot's rings hold; a timeline position t lives at ring index t & bridgeRingMask. */
inline constexpr int bridgeRingLength = 65536;
inline constexpr std::int64_t bridgeRingMask = bridgeRingLength - 1;
inline constexpr int bridgeSlotCount = 16;

/** Group index of the Master track; 0..7 are the priorities 1 to 8. */
inline constexpr int bridgeMasterGroup = 8;

/** One send instance's share of the section. The mapped bytes are used as this
    record in place: it is never constructed, and a new section (all zero bytes)
    is 16 free slots. */
struct BridgeSlot
{
    /** 0: free; anything else: owned by one send instance. */
    std::atomic<std::int32_t> ownerToken;
    /** What the owner is storing right now, for readers that copy a window
        while it writes: the low 17 bits hold the length of the block being
        stored (0 between blocks), the upper 15 bits count the clears of both
        rings and are odd while one runs. Zero in a new section. */
    std::atomic<std::uint32_t> writeState;
    /** Timeline position (samples) one past the last sample written; 0 until the owner's first write. */
    std::atomic<std::int64_t> endPosition;
    /** Group of the last block written: 0..7 for priorities 1 to 8, 8 for the Master track. */
    std::atomic<std::int32_t> groupIndex;
    /** Host sample rate of the last block written, in Hz. */
    std::atomic<float> sampleRate;
    float leftRing[bridgeRingLength];
    float rightRing[bridgeRingLength];
};

// The atomics must be nothing but their plain value, and lock-free, so that
// another process (or another build of this code) sees the same bytes.
static_assert (sizeof (std::atomic<std::int32_t>) == 4 && alignof (std::atomic<std::int32_t>) == 4);
static_assert (sizeof (std::atomic<std::uint32_t>) == 4 && alignof (std::atomic<std::uint32_t>) == 4);
static_assert (sizeof (std::atomic<std::int64_t>) == 8 && alignof (std::atomic<std::int64_t>) == 8);
static_assert (sizeof (std::atomic<float>) == 4 && alignof (std::atomic<float>) == 4);
static_assert (std::atomic<std::int32_t>::is_always_lock_free);
static_assert (std::atomic<std::uint32_t>::is_always_lock_free);
static_assert (std::atomic<std::int64_t>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::is_standard_layout_v<BridgeSlot>);

static_assert (offsetof (BridgeSlot, ownerToken) == 0);
static_assert (offsetof (BridgeSlot, writeState) == 4);
static_assert (offsetof (BridgeSlot, endPosition) == 8);
static_assert (offsetof (BridgeSlot, groupIndex) == 16);
static_assert (offsetof (BridgeSlot, sampleRate) == 20);
static_assert (offsetof (BridgeSlot, leftRing) == 24);
static_assert (offsetof (BridgeSlot, rightRing) == 262168);
static_assert (sizeof (BridgeSlot) == 524312);

/** Bytes in the section: 16 slots back to back, nothing before or after them. */
inline constexpr std::size_t bridgeSectionBytes = bridgeSlotCount * sizeof (BridgeSlot);
static_assert (bridgeSectionBytes == 8388992);

/** The section's base name; the system's session- or user-specific name is built from it. */
inline constexpr const char* bridgeSectionBaseName = "SorvantisPVBridgeV1";

/** One view of the section. */
struct BridgeMapping
{
    /** First byte of the mapped section; null when creating or mapping it failed. */
    void* view = nullptr;
    /** The system's handle of the section; SharedSection::noHandle when creating it failed. */
    SharedSection::Handle section = SharedSection::noHandle;

    BridgeSlot* slots() const noexcept { return static_cast<BridgeSlot*> (view); }
};

/** The module's own view of the section, made on the first call (several threads
    may make it at once; the others wait) and kept until the process ends. A failed
    attempt is never repeated. */
BridgeMapping& getBridgeMapping();

/** Chooses the section name that getBridgeMapping will use instead of the user's
    real one, so that tests and benchmarks never touch a section that running
    plug-ins share. Only has an effect before the first getBridgeMapping; returns
    whether it did. */
bool setBridgeSectionName (std::string systemName);

/** The name under which this user's plug-ins share the section. */
std::string bridgeSectionNameForCurrentUser();

/** Maps the section of the given system name, creating it when nobody has yet.
    When no other mapping of it exists anywhere, every slot is freed first: the
    processes that owned them have ended, so the slots of a crashed host come
    free once no process shares the section any more. getBridgeMapping uses
    this once; tests use it for sections of their own. */
BridgeMapping openBridgeMapping (const std::string& systemName);

/** Unmaps and closes a mapping from openBridgeMapping (never the module's own). */
void closeBridgeMapping (BridgeMapping& mapping);

/** The non-zero token that marks a slot as owned, mixed from the process id and
    the module's running claim count. */
std::int32_t makeBridgeOwnerToken (std::uint32_t processId, std::uint32_t claimCount) noexcept;

/** Claims the lowest free slot and returns its index 0..15, or -1 when the bridge
    is full or not mapped. Frees the slots of ended owners first (see
    freeBridgeSlotsOfEndedOwners). Outside Windows the claim holds a lock on
    the slot's bytes of the section until the slot is released, and the system
    drops it when the owner's process ends, however it ends; there a claim
    that finds no slot sweeps and looks again, for about ten milliseconds,
    so that it gets a slot that another process's sweep, claim or release is
    freeing or letting go of at that moment. Makes system calls, takes a lock
    and may wait: never call it on the audio thread. */
int claimBridgeSlot();
int claimBridgeSlot (BridgeMapping& mapping);

/** Frees every owned slot whose owner's process has ended without releasing it
    (crashed or killed), so that its last samples are never summed again while
    other processes keep the section. A slot owned by a live process, this one
    included, is never freed. Returns how many slots it freed. Makes system
    calls: never call it on the audio thread. On Windows it frees nothing:
    there an ended owner's slot stays owned until no process has the section. */
int freeBridgeSlotsOfEndedOwners();
int freeBridgeSlotsOfEndedOwners (const BridgeMapping& mapping);

/** Publishes one block into the slot's rings at the timeline position of its first
    sample, stamped with the group and the sample rate. A block that neither
    continues at the slot's end position nor ends there again (a start, seek or
    loop jump of the timeline) first silences both rings, so that readers never
    take an earlier pass's samples for this one's. Runs on the audio thread:
    allocates nothing, locks nothing, makes no system call. Bad arguments (slot
    outside 0..15, a null channel, a negative position or count, a block that
    would end past the largest 64-bit position) make it do nothing; blocks
    longer than the ring publish their first 65536 samples. */
void writeBridgeBlock (int slot, int group, const float* left, const float* right,
                       int count, double sampleRate, std::int64_t position) noexcept;
void writeBridgeBlock (BridgeMapping& mapping, int slot, int group, const float* left, const float* right,
                       int count, double sampleRate, std::int64_t position) noexcept;

/** Frees the slot, and drops the claim's lock; its samples stay in place but
    readers skip it from now on. */
void releaseBridgeSlot (int slot);
void releaseBridgeSlot (BridgeMapping& mapping, int slot);

/** Reads one window of the timeline, [position, position + n), for every group
    index below count: destination g receives the sum of every owned slot of
    group g whose rings hold the whole window (its end already published, its
    start not yet overwritten), and present[g] says whether any slot did. A
    slot whose writer cleared or overwrote part of the window while it was
    being copied counts as absent for this read: a window is summed whole or
    not at all.
    Destinations are cleared first, so groups without a slot read as silence; a
    negative position or length, or an unmapped bridge, reads nothing. Null
    destination arrays or entries (and a null present) are skipped. Never writes
    into the section. Runs on the audio thread: allocates nothing, locks nothing, makes no
    system call once the module's mapping exists. */
void readBridgeBlock (float* const* left, float* const* right, bool* present,
                      int count, int n, std::int64_t position) noexcept;
void readBridgeBlock (const BridgeMapping& mapping, float* const* left, float* const* right, bool* present,
                      int count, int n, std::int64_t position) noexcept;
