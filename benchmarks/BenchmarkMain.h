#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

/** What every benchmark program's main does between its own set-up and
    clean-up: runs the benchmarks the command line picks, with the framework's
    message manager up (processors and editors expect it, as in a host).
    Returns the program's exit code: 1 for an argument it does not know. */
inline int runBenchmarks (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    const bool understood = ! benchmark::ReportUnrecognizedArguments (argc, argv);

    if (understood)
        benchmark::RunSpecifiedBenchmarks();

    benchmark::Shutdown();
    return understood ? 0 : 1;
}
