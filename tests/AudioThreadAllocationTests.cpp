#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// Counts heap allocations made on the calling thread while a test watches:
// operator new and the C allocator are both routed through here (the C
// allocator forwards to glibc's own entry points).
namespace
{
thread_local bool watching = false;
thread_local int allocations = 0;

void noteAllocation() noexcept
{
    if (watching)
        ++allocations;
}

/** Counts the allocations made by the calling thread in its lifetime. */
struct AllocationWatch
{
    AllocationWatch()
    {
        allocations = 0;
        watching = true;
    }

    ~AllocationWatch() { watching = false; }

    int count() const { return allocations; }
};
} // namespace

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}
}

void* operator new (size_t size)
{
    noteAllocation();

    if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (size_t size) { return operator new (size); }
void operator delete (void* pointer) noexcept { std::free (pointer); }
void operator delete[] (void* pointer) noexcept { std::free (pointer); }
void operator delete (void* pointer, size_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { std::free (pointer); }

using namespace EngineTest;

TEST (AudioThread, ProcessingAllocatesNothingUpToThePreparedBlockLength)
{
    PreparedEngine engine;
    engine.set (ParamIDs::more, 0.4f);
    engine.set (ParamIDs::tighten, 0.6f);
    engine.set (ParamIDs::saturation, 0.5f);
    engine.set (ParamIDs::nullTest, 1.0f);
    engine.set (ParamIDs::dryWet, 0.7f);

    const auto tone = sine (48000.0, 60.0, 0.3f, 512);
    const auto quiet = silence (512);
    // Sized through setSize, so that later resizes of this host buffer reuse
    // its memory as well.
    juce::AudioBuffer<float> buffer;
    buffer.setSize (4, 512);
    const auto play = [&] (int n, float sidechainGain, const Signal& main)
    {
        buffer.setSize (4, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, main[(size_t) i]);
            buffer.setSample (1, i, main[(size_t) i]);
            buffer.setSample (2, i, sidechainGain * tone[(size_t) i]);
            buffer.setSample (3, i, sidechainGain * tone[(size_t) i]);
        }
        engine.processBlock (buffer);
    };

    AllocationWatch watch;

    for (int block = 0; block < 50; ++block)
        play (512, block % 2 == 0 ? -1.0f : 0.5f, tone);

    // A change of block length re-slices the scratch buffers it already has.
    play (256, -1.0f, tone);
    play (256, -1.0f, tone);
    play (512, -1.0f, tone);

    // Silence until the gate closes, then sound again.
    for (int block = 0; block < 12; ++block)
        play (512, 0.0f, quiet);
    play (512, -1.0f, tone);

    EXPECT_EQ (watch.count(), 0);
}

TEST (AudioThread, TheAllocationWatchSeesAllocations)
{
    AllocationWatch watch;
    std::vector<float> grown;
    grown.resize (100);
    juce::HeapBlock<float> block (64);
    EXPECT_GE (watch.count(), 2);
}
