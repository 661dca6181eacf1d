#include "benchmarks/BenchmarkMain.h"
#include "editor/SorvantisEditor.h"
#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "prefs/Settings.h"
#include "tests/ParameterSetting.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksBeforePainting = 40;   // enough for every band's meter to settle
constexpr double defaultFramesPerSecond = 48.0;

/** Fills the processor's meters as playback does: a decaying 55 Hz kick on the
    track against a partly anti-phase bass line at 41 and 82 Hz on the
    sidechain, with every band of the display shown (20 to 160 Hz). */
void playKickAgainstBass (SorvantisProcessor& processor)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    setParameter (processor, ParamIDs::hpf, 20.0f);
    setParameter (processor, ParamIDs::sweep, 160.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int block = 0; block < blocksBeforePainting; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (block * blockSize + i) / sampleRate;
            const auto sinceKick = std::fmod (t, 0.25);
            const auto kick = 0.8 * std::exp (-sinceKick * 12.0) * std::sin (twoPi * 55.0 * sinceKick);
            const auto bass = -0.5 * std::sin (twoPi * 41.2 * t) - 0.2 * std::sin (twoPi * 82.4 * t);

            buffer.setSample (0, i, (float) kick);
            buffer.setSample (1, i, (float) (0.9 * kick));
            buffer.setSample (2, i, (float) bass);
            buffer.setSample (3, i, (float) (0.95 * bass));
        }

        processor.processBlock (buffer, midi);
    }
}

/** Fills the summing processor's meters with what playback of eight
    priorities leaves there: each priority loud around its own part of the band
    range and quieter elsewhere, so every band draws eight ticks, the mix line
    and the phase strip, with a suggested trim on every knob. The meters are
    written directly rather than by processing through the bridge. */
void publishEightPriorities (SorvantisProcessor& processor)
{
    setParameter (processor, ParamIDs::hpf, 20.0f);
    setParameter (processor, ParamIDs::sweep, 160.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto numBands = processor.sumBandLevels.size();
    constexpr float bumpWidthBands = 12.0f;

    for (int k = 0; k < SorvantisProcessor::numPriorities; ++k)
    {
        auto& levels = processor.priorityBandLevels[k];
        levels.assign (numBands, 0.0f);
        const auto centre = 10.0f + 16.0f * (float) k;

        for (size_t i = 0; i < numBands; ++i)
        {
            const auto distance = ((float) i - centre) / bumpWidthBands;
            levels[i] = 0.02f + 0.5f * std::exp (-distance * distance);
        }

        processor.trimSuggestions[k] = -12.0f + 3.5f * (float) k;
    }

    for (size_t i = 0; i < numBands; ++i)
    {
        auto mix = 0.0f;

        for (const auto& levels : processor.priorityBandLevels)
            mix += levels[i];

        processor.sumBandLevels[i] = 0.3f * mix;
    }

    processor.inputBandLevels = processor.priorityBandLevels[0];
    processor.sidechainBandLevels = processor.priorityBandLevels[1];
    processor.filledBandSamples = 3 * blockSize;
    processor.totalBandSamples = (int) numBands * blockSize;
}

/** An open editor at an interface size (in percent) over a processor whose
    meters show playback, with the first-run overlay dismissed, and the
    picture that the editor is painted into. */
struct OpenEditor
{
    explicit OpenEditor (int interfacePercent, SorvantisProcessor::Variant variant = SorvantisProcessor::Variant::main)
        : processor (variant)
    {
        processor.updateThreadStarted = true; // no request to the web site

        if (processor.isSumming())
            publishEightPriorities (processor);
        else
            playKickAgainstBass (processor);

        saveSetting (SettingsKeys::tutorialSeen, true);
        editor = std::make_unique<SorvantisEditor> (processor);
        editor->applyInterfaceScale ((float) interfacePercent / 100.0f);
        editor->stopTimer(); // the benchmark drives the ticks itself
        editor->timerCallback();

        frame = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    }

    void paint()
    {
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (100, 100));
    }

    SorvantisProcessor processor;
    std::unique_ptr<SorvantisEditor> editor;
    juce::Image frame;
};

/** The part of one 48 Hz frame period that one iteration takes. */
benchmark::Counter shareOfFrame()
{
    return benchmark::Counter (1.0 / defaultFramesPerSecond,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** One full repaint of the main editor as its timer asks for it: back-plate,
    band display with every band lit, knobs and buttons, the button lettering,
    the INPUT leader layer and the GREATER mode layer. The argument is the
    interface size in percent. frame_share is the part of one 48 Hz frame
    period that the paint takes on the message thread. */
void paintWholeEditor (benchmark::State& state)
{
    OpenEditor open ((int) state.range (0));

    // What the window does once when it opens stays out of the figures: the
    // timer's repaints that follow are what loads the message thread.
    open.paint();

    for (auto _ : state)
        open.paint();

    state.counters["frame_share"] = shareOfFrame();
}

/** One full repaint of the summing editor as its timer asks for it:
    back-plate, band display with eight priority ticks in every band, the
    knobs, the trim knobs with their suggestion dots, the enable switches and
    the button lettering. The argument is the interface size in percent. */
void paintWholeSummingEditor (benchmark::State& state)
{
    OpenEditor open ((int) state.range (0), SorvantisProcessor::Variant::summing);
    open.paint();

    for (auto _ : state)
        open.paint();

    state.counters["frame_share"] = shareOfFrame();
}

/** A repaint right after the conflict mode changed (GREATER and WAVE in
    turn): the one repaint after a click on a mode or leader button, which
    shows another art layer than the one before. */
void paintAfterSwitchingTheMode (benchmark::State& state)
{
    OpenEditor open ((int) state.range (0));
    open.paint();
    bool wave = false;

    for (auto _ : state)
    {
        wave = ! wave;
        (wave ? open.editor->waveButton : open.editor->greaterButton).setToggleState (true, juce::dontSendNotification);
        open.paint();
    }

    state.counters["frame_share"] = shareOfFrame();
}
} // namespace

BENCHMARK (paintWholeEditor)
    ->ArgName ("interfacePercent")
    ->Arg (75)
    ->Arg (100)
    ->Arg (150)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (paintWholeSummingEditor)
    ->ArgName ("interfacePercent")
    ->Arg (75)
    ->Arg (100)
    ->Arg (150)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (paintAfterSwitchingTheMode)
    ->ArgName ("interfacePercent")
    ->Arg (75)
    ->Arg (100)
    ->Arg (150)
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The editor writes the settings file: keep the user's own out of reach.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("sorvantis-benchmark-home", {}, false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const int result = runBenchmarks (argc, argv);

    home.deleteRecursively();
    return result;
}
