// The bridge's reader and writer over a section image of arbitrary bytes. The
// section is shared with every process of the user's session: a crashed
// writer, another build or a stray program can leave any owner token, end
// position, group, sample rate and ring content in it. The reader must stay
// inside its destinations and the rings whatever the slots say, never write
// into the section, and deliver zeros for every group it found nothing for;
// the writer must keep to its slot and publish exactly what it was given,
// whatever counts and positions it gets.

#include "bridge/PVBridge.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace FuzzSupport;

namespace
{
// More destinations than the summing plug-in's nine, so that slots whose
// group lies beyond a short list are tried too.
constexpr int mostGroups = 12;
constexpr int mostChunks = 8;
constexpr int mostChunkSamples = 64;
constexpr int mostWrites = 4;

// Bytes of one slot's header: token, write state, end position, group and rate.
constexpr std::size_t headerBytes = offsetof (BridgeSlot, leftRing);

struct FreeDeleter
{
    void operator() (void* p) const noexcept { std::free (p); }
};

/** The section image, allocated once: as large and as aligned as a mapping
    (whose pages hold the section's bytes and nothing after them). */
BridgeMapping& imageMapping()
{
    constexpr std::size_t pageBytes = 4096;
    constexpr std::size_t imageBytes = (bridgeSectionBytes + pageBytes - 1) / pageBytes * pageBytes;
    static std::unique_ptr<void, FreeDeleter> image (std::aligned_alloc (pageBytes, imageBytes));
    static BridgeMapping mapping = []
    {
        // A new section is all zero bytes.
        std::memset (image.get(), 0, imageBytes);
        return BridgeMapping { image.get(), SharedSection::noHandle };
    }();
    return mapping;
}

/** Source samples for the writer: as many as it will ever read. */
const float* writerSource (int channel)
{
    static const auto samples = []
    {
        std::array<std::vector<float>, 2> s;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < bridgeRingLength; ++i)
                s[(size_t) ch].push_back ((float) (ch == 0 ? i : -i));

        return s;
    }();

    return samples[(size_t) channel].data();
}

/** a + b, held at the ends of the 64-bit range instead of overflowing. */
std::int64_t saturatingSum (std::int64_t a, std::int64_t b)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();

    if (b > 0 && a > largest - b)
        return largest;

    if (b < 0 && a < smallest - b)
        return smallest;

    return a + b;
}

std::int64_t timelinePosition (FuzzedDataProvider& data, std::int64_t near)
{
    switch (data.ConsumeIntegralInRange (0, 3))
    {
        case 0: return saturatingSum (near, data.ConsumeIntegralInRange<std::int64_t> (-2, bridgeRingLength + 2));
        case 1: return std::numeric_limits<std::int64_t>::max() - data.ConsumeIntegralInRange<std::int64_t> (0, 2 * bridgeRingLength);
        case 2: return data.ConsumeIntegralInRange<std::int64_t> (-2, 4 * bridgeRingLength);
        default: return data.ConsumeIntegral<std::int64_t>();
    }
}

void fillSlotHeaders (FuzzedDataProvider& data, BridgeSlot* slots, std::int64_t readEnd)
{
    for (int s = 0; s < bridgeSlotCount; ++s)
    {
        auto& slot = slots[s];
        slot.ownerToken.store (data.ConsumeBool() ? data.ConsumeIntegral<std::int32_t>() : 0);
        slot.writeState.store (data.ConsumeIntegral<std::uint32_t>());
        slot.endPosition.store (timelinePosition (data, readEnd));
        slot.groupIndex.store (data.ConsumeBool() ? data.ConsumeIntegralInRange (-1, mostGroups) : data.ConsumeIntegral<std::int32_t>());
        slot.sampleRate.store (wildSample (data));
    }
}

void fillRingChunks (FuzzedDataProvider& data, BridgeSlot* slots)
{
    const int chunks = data.ConsumeIntegralInRange (0, mostChunks);

    for (int c = 0; c < chunks; ++c)
    {
        auto& slot = slots[data.ConsumeIntegralInRange (0, bridgeSlotCount - 1)];
        float* ring = data.ConsumeBool() ? slot.leftRing : slot.rightRing;
        const int start = data.ConsumeIntegralInRange (0, bridgeRingLength - 1);
        const int length = std::min (data.ConsumeIntegralInRange (0, mostChunkSamples), bridgeRingLength - start);

        for (int i = 0; i < length; ++i)
            ring[start + i] = wildSample (data);
    }
}

void readOnce (FuzzedDataProvider& data, BridgeMapping& mapping)
{
    auto* const slots = mapping.slots();
    const int count = data.ConsumeIntegralInRange (-1, mostGroups);
    const int n = data.ConsumeBool() ? data.ConsumeIntegralInRange (-1, 1024) : data.ConsumeIntegralInRange (0, bridgeRingLength + 2);
    const std::int64_t position = timelinePosition (data, 0);
    fillSlotHeaders (data, slots, saturatingSum (position, std::max (n, 0)));
    fillRingChunks (data, slots);

    // Destinations of exactly n samples, so that the sanitizer sees any
    // sample written past them; the input leaves some of them out.
    const int groups = std::max (count, 0);
    const size_t length = (size_t) std::max (n, 0);
    std::vector<std::vector<float>> leftStore ((size_t) groups), rightStore ((size_t) groups);
    std::vector<float*> left ((size_t) groups + 1, nullptr), right ((size_t) groups + 1, nullptr);
    std::unique_ptr<bool[]> present (new bool[(size_t) groups + 1]);
    const bool withLeft = data.ConsumeIntegralInRange (0, 7) != 0;
    const bool withRight = data.ConsumeIntegralInRange (0, 7) != 0;
    const bool withPresent = data.ConsumeIntegralInRange (0, 7) != 0;

    for (size_t g = 0; g < (size_t) groups; ++g)
    {
        if (data.ConsumeIntegralInRange (0, 7) != 0)
        {
            leftStore[g].assign (length, 1.0f);
            left[g] = leftStore[g].data();
        }

        if (data.ConsumeIntegralInRange (0, 7) != 0)
        {
            rightStore[g].assign (length, 1.0f);
            right[g] = rightStore[g].data();
        }

        present[g] = true;
    }

    std::array<std::uint8_t, bridgeSlotCount * headerBytes> headersBefore;

    for (int s = 0; s < bridgeSlotCount; ++s)
        std::memcpy (headersBefore.data() + (size_t) s * headerBytes, &slots[s], headerBytes);

    readBridgeBlock (mapping, withLeft ? left.data() : nullptr, withRight ? right.data() : nullptr,
                     withPresent ? present.get() : nullptr, count, n, position);

    for (int s = 0; s < bridgeSlotCount; ++s)
        check (std::memcmp (headersBefore.data() + (size_t) s * headerBytes, &slots[s], headerBytes) == 0,
               "the reader wrote into the section");

    if (! withPresent || n <= 0)
        return;

    // A group that nothing covered reads as silence, and nothing is found
    // before the timeline's start.
    for (size_t g = 0; g < (size_t) groups; ++g)
    {
        check (! (position < 0 && present[g]), "a negative position found a group");

        if (present[g])
            continue;

        for (const auto* destination : { withLeft ? left[g] : nullptr, withRight ? right[g] : nullptr })
            if (destination != nullptr)
                check (std::all_of (destination, destination + n, [] (float x) { return x == 0.0f; }),
                       "an absent group carries samples");
    }
}

void writeOnce (FuzzedDataProvider& data, BridgeMapping& mapping)
{
    auto* const slots = mapping.slots();
    const int slot = data.ConsumeIntegralInRange (-2, bridgeSlotCount + 1);
    const int group = data.ConsumeBool() ? data.ConsumeIntegralInRange (-1, mostGroups) : data.ConsumeIntegral<int>();
    const int count = data.ConsumeBool() ? data.ConsumeIntegralInRange (-2, bridgeRingLength + 8) : data.ConsumeIntegral<int>();
    const double sampleRate = data.ConsumeFloatingPoint<double>();
    const std::int64_t position = timelinePosition (data, 0);
    const bool withLeft = data.ConsumeIntegralInRange (0, 7) != 0;
    const bool withRight = data.ConsumeIntegralInRange (0, 7) != 0;
    const float* left = withLeft ? writerSource (0) : nullptr;
    const float* right = withRight ? writerSource (1) : nullptr;

    std::array<std::uint8_t, bridgeSlotCount * headerBytes> headersBefore;

    for (int s = 0; s < bridgeSlotCount; ++s)
        std::memcpy (headersBefore.data() + (size_t) s * headerBytes, &slots[s], headerBytes);

    writeBridgeBlock (mapping, slot, group, left, right, count, sampleRate, position);

    const auto published = std::min (count, bridgeRingLength);
    const bool fits = position >= 0 && count >= 0 && position <= std::numeric_limits<std::int64_t>::max() - published;
    const bool valid = slot >= 0 && slot < bridgeSlotCount && left != nullptr && right != nullptr && fits;

    // Other slots never change; the target slot changes only for a valid write.
    for (int s = 0; s < bridgeSlotCount; ++s)
        if (! (valid && s == slot))
            check (std::memcmp (headersBefore.data() + (size_t) s * headerBytes, &slots[s], headerBytes) == 0,
                   "a write changed a slot it had no business with");

    if (! valid)
        return;

    const auto& target = slots[slot];
    check (target.endPosition.load() == position + published, "the end position is not the end of the block");
    check (target.groupIndex.load() == group, "the group is not the one written");

    if (published > 0)
    {
        for (const int i : { 0, published - 1 })
        {
            const auto index = (size_t) ((position + i) & bridgeRingMask);
            check (target.leftRing[index] == left[i] && target.rightRing[index] == right[i],
                   "a sample is not where its timeline position puts it");
        }
    }
}
} // namespace

// The input is a sequence of reads and writes over one section image.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data (bytes, size);
    auto& mapping = imageMapping();

    while (data.remaining_bytes() > 0)
    {
        if (data.ConsumeBool())
            readOnce (data, mapping);
        else
            for (int w = data.ConsumeIntegralInRange (1, mostWrites); w > 0; --w)
                writeOnce (data, mapping);
    }

    return 0;
}
