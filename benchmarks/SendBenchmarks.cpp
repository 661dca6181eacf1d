// How long the send plug-in's audio path takes per block: the bridge write alone
// (also right after a jump of the timeline), the whole processBlock (bridge
// write plus the output delay), and the first block after preparation next to
// a later one; the summing plug-in's read of the bridge; and how long a send's
// claim of a slot takes, also when it has to wait.

#include "benchmarks/BenchmarkMain.h"
#include "bridge/PVBridge.h"
#include "send/SorvantisSendProcessor.h"
#include "tests/TestPlayHead.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
void fillWithNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (1);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

/** Publishes one block per iteration, each gap samples after the end of the
    one before it (0: playback goes on). */
void writeBridgeBlocks (benchmark::State& state, int gap)
{
    const int blockLength = (int) state.range (0);
    juce::AudioBuffer<float> buffer (2, blockLength);
    fillWithNoise (buffer);

    const int slot = claimBridgeSlot();
    std::int64_t position = 0;

    for (auto _ : state)
    {
        writeBridgeBlock (slot, 0, buffer.getReadPointer (0), buffer.getReadPointer (1), blockLength, 48000.0, position);
        position += blockLength + gap;
        benchmark::ClobberMemory();
    }

    releaseBridgeSlot (slot);
    state.SetItemsProcessed (state.iterations() * blockLength);
}

void BM_WriteBridgeBlock (benchmark::State& state) { writeBridgeBlocks (state, 0); }

// The dearest block: one after a jump of the timeline, which silences both
// rings of the slot before it is written.
void BM_WriteBridgeBlockAfterJump (benchmark::State& state) { writeBridgeBlocks (state, 1); }

void BM_SendProcessBlock (benchmark::State& state)
{
    const int blockLength = (int) state.range (0);
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (48000.0, blockLength);
    processor.prepareToPlay (48000.0, blockLength);

    juce::AudioBuffer<float> buffer (2, blockLength);
    fillWithNoise (buffer);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        playHead.timeInSamples += blockLength;
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockLength);
}
/** One block of a send in a process that has only just mapped the section,
    prepared and started at a new timeline position: the first block after
    preparation (argument 1: 0), which silences both rings of its slot, or a
    later one (argument 1: how many blocks came before it). */
void BM_SendBlockAfterPreparation (benchmark::State& state)
{
    const int blockLength = (int) state.range (0);
    const auto blocksBefore = (int) state.range (1);
    SorvantisSendProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (48000.0, blockLength);

    juce::AudioBuffer<float> buffer (2, blockLength);
    fillWithNoise (buffer);
    juce::MidiBuffer midi;
    juce::int64 start = 1'000'000;

    for (auto _ : state)
    {
        state.PauseTiming();

        // None of the section's pages in this process's page tables, as in a
        // host that has only just loaded the plug-in; the bytes stay.
        madvise (getBridgeMapping().view, bridgeSectionBytes, MADV_DONTNEED);
        processor.prepareToPlay (48000.0, blockLength);

        // Every start a jump away from where the last one ended.
        start += 100'000;
        playHead.timeInSamples = start;

        for (int block = 0; block < blocksBefore; ++block)
        {
            processor.processBlock (buffer, midi);
            playHead.timeInSamples += blockLength;
        }

        state.ResumeTiming();
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockLength);
}

/** The summing plug-in's read of one block while four sends publish: two on
    Priority 1, one on Priority 2 and one on Master, each covering the window
    two blocks behind its end, as the summing processor reads it. */
void BM_ReadBridgeBlock (benchmark::State& state)
{
    constexpr int groupCount = bridgeMasterGroup + 1;
    constexpr int sendGroups[] { 0, 0, 1, bridgeMasterGroup };
    const int blockLength = (int) state.range (0);
    const std::int64_t end = 10 * (std::int64_t) bridgeRingLength;

    juce::AudioBuffer<float> published (2, bridgeRingLength);
    fillWithNoise (published);
    int slots[std::size (sendGroups)];

    for (size_t s = 0; s < std::size (sendGroups); ++s)
    {
        slots[s] = claimBridgeSlot();
        writeBridgeBlock (slots[s], sendGroups[s], published.getReadPointer (0), published.getReadPointer (1),
                          bridgeRingLength, 48000.0, end - bridgeRingLength);
    }

    juce::AudioBuffer<float> left (groupCount, blockLength), right (groupCount, blockLength);
    bool present[groupCount] {};
    const std::int64_t position = end - 2 * (std::int64_t) blockLength;

    for (auto _ : state)
    {
        readBridgeBlock (left.getArrayOfWritePointers(), right.getArrayOfWritePointers(), present, groupCount,
                         blockLength, position);
        benchmark::ClobberMemory();
    }

    for (const int slot : slots)
        releaseBridgeSlot (slot);

    state.SetItemsProcessed (state.iterations() * blockLength);
}

/** What a claim finds in the section; "elsewhere" is another mapping of it,
    as another process has. */
enum class ClaimScene
{
    freeSlots,
    // The last free slot is being freed by a sweep elsewhere, which lets it
    // go a millisecond after the claim starts.
    lastSlotMidSweep,
    everySlotLive,
    everyFreeSlotLockedElsewhere
};

void BM_ClaimBridgeSlot (benchmark::State& state)
{
    const auto scene = (ClaimScene) state.range (0);
    const auto name = "/SorvantisPVBridgeClaimBench." + std::to_string (geteuid()) + "." + std::to_string (getpid());
    SharedSection::remove (name);
    auto here = openBridgeMapping (name);
    auto elsewhere = openBridgeMapping (name);

    if (scene != ClaimScene::freeSlots)
        for (int s = 0; s < bridgeSlotCount; ++s)
            claimBridgeSlot (elsewhere);

    // Locks without tokens: slots that claims, releases or sweeps elsewhere
    // never let go of.
    if (scene == ClaimScene::everyFreeSlotLockedElsewhere)
        for (int s = 0; s < bridgeSlotCount; ++s)
            elsewhere.slots()[s].ownerToken.store (0);

    constexpr int lastSlot = bridgeSlotCount - 1;

    for (auto _ : state)
    {
        std::thread sweep;

        if (scene == ClaimScene::lastSlotMidSweep)
        {
            state.PauseTiming();
            sweep = std::thread ([&] {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                releaseBridgeSlot (elsewhere, lastSlot);
            });
            state.ResumeTiming();
        }

        const int slot = claimBridgeSlot (here);

        state.PauseTiming();

        if (sweep.joinable())
            sweep.join();

        if (slot >= 0)
            releaseBridgeSlot (here, slot);

        if (scene == ClaimScene::lastSlotMidSweep)
            claimBridgeSlot (elsewhere);

        state.ResumeTiming();
    }

    closeBridgeMapping (elsewhere);
    closeBridgeMapping (here);
    SharedSection::remove (name);
}
} // namespace

BENCHMARK (BM_WriteBridgeBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_WriteBridgeBlockAfterJump)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_SendProcessBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_SendBlockAfterPreparation)->ArgNames ({ "block", "blocksBefore" })->Args ({ 512, 0 })->Args ({ 512, 1 })->Args ({ 512, 8 });
BENCHMARK (BM_ReadBridgeBlock)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ClaimBridgeSlot)
    ->ArgName ("scene")
    ->Arg ((int) ClaimScene::freeSlots)
    ->Arg ((int) ClaimScene::lastSlotMidSweep)
    ->Arg ((int) ClaimScene::everySlotLive)
    ->Arg ((int) ClaimScene::everyFreeSlotLockedElsewhere)
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

int main (int argc, char** argv)
{
    // A section of the benchmark's own, never the one the user's plug-ins share.
    const auto sectionName = "/SorvantisPVBridgeBench." + std::to_string (geteuid()) + "." + std::to_string (getpid());
    setBridgeSectionName (sectionName);

    const int result = runBenchmarks (argc, argv);

    SharedSection::remove (sectionName);
    return result;
}
