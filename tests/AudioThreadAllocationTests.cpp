#include "tests/AllocationCounter.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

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

    AllocationCounter counter;

    for (int block = 0; block < 50; ++block)
        play (512, block % 2 == 0 ? -1.0f : 0.5f, tone);

    // Blocks of every length up to the prepared one, as hosts split their
    // cycles: all of them processed in the scratch buffers prepared for the
    // longest.
    for (const int n : { 512, 480, 512, 100, 412, 512, 333, 17, 1, 512 })
        play (n, -1.0f, tone);

    // Silence until the gate closes, then sound again.
    for (int block = 0; block < 12; ++block)
        play (512, 0.0f, quiet);
    play (512, -1.0f, tone);

    EXPECT_EQ (counter.stop(), 0);
}

namespace
{
// The addresses go to a volatile sink: an allocation nobody looks at may be
// left out by the compiler, and the counter would see nothing.
float* volatile allocationSink = nullptr;
} // namespace

TEST (AudioThread, TheAllocationCounterSeesAllocations)
{
    AllocationCounter withNew;
    std::vector<float> grown;
    grown.resize (100);
    allocationSink = grown.data();
    EXPECT_GE (withNew.stop(), 1) << "operator new";

    AllocationCounter withMalloc;
    juce::HeapBlock<float> block (64);
    allocationSink = block.get();
    EXPECT_GE (withMalloc.stop(), 1) << "the C allocator";
}
