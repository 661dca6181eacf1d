#include "benchmarks/BenchmarkMain.h"
#include "bridge/PVBridge.h"
#include "engine/BandLanes.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "tests/KickBassMaterial.h"
#include "tests/ParameterSetting.h"
#include "tests/TestPlayHead.h"

#include <benchmark/benchmark.h>

#include <string>

#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksOfMaterial = 375; // four seconds, played in a loop

/** Switches the band work to the instruction set the benchmark's argument
    names, or marks the benchmark skipped where this processor lacks it. */
bool useTargetOrSkip (benchmark::State& state, int argumentIndex)
{
    const auto target = (BandLanes::Target) state.range (argumentIndex);

    if (! BandLanes::useTarget (target))
    {
        state.SkipWithError ("this processor lacks the instruction set");
        return false;
    }

    state.SetLabel (BandLanes::nameOf (target));
    return true;
}

/** Reports core_share, the part of one core that real-time processing needs
    (0.25 = a quarter of a core): each iteration processes one block, so the
    counter is the block's length in seconds over the time it took. */
void reportCoreShare (benchmark::State& state)
{
    const double blockSeconds = blockSize / sampleRate;
    state.counters["core_share"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
}

/** The engine at 48 kHz with blocks of 512, stereo input and stereo
    sidechain. Arguments: Target End in Hz (120 is the default, 160 processes
    all 141 bands), and 0 for the default settings or 1 with More, Tighten and
    Saturation all working, and the instruction set of the band work (0 one
    band at a time, 1 SSE2, 2 AVX2, 3 AVX-512). core_share is the part of one core that real-time
    processing of this stream needs (0.25 = a quarter of a core). */
void processConflictingKickAndBass (benchmark::State& state)
{
    static const auto material = makeKickBassMaterial (sampleRate, blocksOfMaterial * blockSize);

    if (! useTargetOrSkip (state, 2))
        return;

    SorvantisProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    setParameter (processor, ParamIDs::sweep, (float) state.range (0));
    if (state.range (1) != 0)
    {
        setParameter (processor, ParamIDs::more, 0.3f);
        setParameter (processor, ParamIDs::tighten, 0.5f);
        setParameter (processor, ParamIDs::saturation, 0.4f);
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    int block = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, material, ch, block * blockSize, blockSize);
        block = (block + 1) % blocksOfMaterial;
        state.ResumeTiming();

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    BandLanes::useBestTarget();
    reportCoreShare (state);
}

/** Track k of the summing benchmark's session, taken from the kick-and-bass
    material: the kick on even, the bass on odd priorities, each at its own
    level and every third one inverted, so that the priorities fight. */
float priorityTrackSample (const juce::AudioBuffer<float>& material, int k, int i)
{
    const float source = material.getSample (k % 2 == 0 ? 0 : 2, i);
    const float level = 1.0f - 0.08f * (float) k;
    return (k % 3 == 2 ? -level : level) * source;
}

/** The summing plug-in at 48 kHz with blocks of 512, fed through a real bridge
    section by one send per active priority and one on the Master track, with
    More, Tighten and Saturation all working. Arguments: Target End in Hz, the
    number of active priorities, and the instruction set of the band work (as
    for the main engine). The sends' writing is not timed: only
    what the summing plug-in's own block costs. */
void processSummedPriorities (benchmark::State& state)
{
    static const auto material = makeKickBassMaterial (sampleRate, blocksOfMaterial * blockSize);
    const int numActive = (int) state.range (1);

    if (! useTargetOrSkip (state, 2))
        return;

    constexpr int length = blocksOfMaterial * blockSize;

    // Each send's track, stereo, from the material.
    std::vector<std::vector<float>> tracks ((size_t) numActive + 1, std::vector<float> ((size_t) length));

    for (int i = 0; i < length; ++i)
    {
        float master = 0.0f;

        for (int k = 0; k < numActive; ++k)
        {
            tracks[(size_t) k][(size_t) i] = priorityTrackSample (material, k, i);
            master += tracks[(size_t) k][(size_t) i];
        }

        tracks[(size_t) numActive][(size_t) i] = master;
    }

    std::vector<int> slots, groups;

    for (int k = 0; k <= numActive; ++k)
    {
        slots.push_back (claimBridgeSlot());
        groups.push_back (k < numActive ? k : bridgeMasterGroup);

        if (slots.back() < 0)
        {
            state.SkipWithError ("no bridge slot for a send");
            return;
        }
    }

    SorvantisProcessor processor (SorvantisProcessor::Variant::summing);
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    setParameter (processor, ParamIDs::sweep, (float) state.range (0));
    setParameter (processor, ParamIDs::more, 0.3f);
    setParameter (processor, ParamIDs::tighten, 0.5f);
    setParameter (processor, ParamIDs::saturation, 0.4f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t s = 0; s < slots.size(); ++s)
        {
            const float* samples = tracks[s].data() + block * blockSize;
            writeBridgeBlock (slots[s], groups[s], samples, samples, blockSize, sampleRate, playHead.timeInSamples);
        }
        buffer.clear();
        block = (block + 1) % blocksOfMaterial;
        state.ResumeTiming();

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        playHead.timeInSamples += blockSize;
    }

    processor.setPlayHead (nullptr);

    for (const int slot : slots)
        releaseBridgeSlot (slot);

    BandLanes::useBestTarget();
    reportCoreShare (state);
}
} // namespace

BENCHMARK (processConflictingKickAndBass)
    ->ArgNames ({ "targetEndHz", "busy", "target" })
    ->ArgsProduct ({ { 120, 160 }, { 0, 1 },
                     { (int) BandLanes::Target::oneLane, (int) BandLanes::Target::sse2,
                       (int) BandLanes::Target::avx2, (int) BandLanes::Target::avx512 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processSummedPriorities)
    ->ArgNames ({ "targetEndHz", "priorities", "target" })
    ->ArgsProduct ({ { 120, 160 }, { 2, 8 },
                     { (int) BandLanes::Target::oneLane, (int) BandLanes::Target::sse2,
                       (int) BandLanes::Target::avx2, (int) BandLanes::Target::avx512 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // A bridge section of the benchmark's own, never the one the user's
    // plug-ins share.
    const auto sectionName = "/SorvantisPVBridgeEngineBench." + std::to_string (geteuid()) + "." + std::to_string (getpid());
    setBridgeSectionName (sectionName);

    const int result = runBenchmarks (argc, argv);

    SharedSection::remove (sectionName);
    return result;
}
