#pragma once

#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "tests/ParameterSetting.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

/** Small signal toolkit and a prepared processor for engine tests. */
namespace EngineTest
{
constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<float>;

struct Stereo
{
    Signal left, right;

    static Stereo mono (const Signal& s) { return { s, s }; }
    size_t size() const { return left.size(); }
};

/** Two channels of a buffer, from firstChannel on, times gain: a track or a
    sidechain out of the multichannel test material. */
inline Stereo channelPair (const juce::AudioBuffer<float>& buffer, int firstChannel, float gain = 1.0f)
{
    Stereo pair { Signal ((size_t) buffer.getNumSamples()), Signal ((size_t) buffer.getNumSamples()) };

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        pair.left[(size_t) i] = gain * buffer.getSample (firstChannel, i);
        pair.right[(size_t) i] = gain * buffer.getSample (firstChannel + 1, i);
    }

    return pair;
}

inline Signal silence (size_t length) { return Signal (length, 0.0f); }

/** amplitude * sin(2 pi f t), starting at sample startAt (silence before). */
inline Signal sine (double sampleRate, double hz, float amplitude, size_t length, size_t startAt = 0)
{
    Signal s (length, 0.0f);

    for (size_t i = startAt; i < length; ++i)
        s[i] = amplitude * (float) std::sin (2.0 * pi * hz * (double) i / sampleRate);

    return s;
}

inline Signal scaled (const Signal& s, float gain)
{
    Signal r (s);
    for (auto& x : r)
        x *= gain;
    return r;
}

inline Signal plus (const Signal& a, const Signal& b)
{
    Signal r (a);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] += b[i];
    return r;
}

inline Signal minus (const Signal& a, const Signal& b) { return plus (a, scaled (b, -1.0f)); }

/** The signal as it comes out of a pure delay of the given length. */
inline Signal delayed (const Signal& s, int samples)
{
    Signal r (s.size(), 0.0f);
    for (size_t i = (size_t) samples; i < s.size(); ++i)
        r[i] = s[i - (size_t) samples];
    return r;
}

inline double rms (const Signal& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) s[i] * s[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline double maxAbsDifference (const Signal& a, const Signal& b, size_t from, size_t to)
{
    double worst = 0.0;
    for (size_t i = from; i < to; ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst;
}

/** Normalised correlation of a and b over [from, to): +1 in phase, -1 inverted. */
inline double correlation (const Signal& a, const Signal& b, size_t from, size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** The 64-bit FNV-1a hash of every byte added, in order: the reference tests
    record an engine's output and meters as one such number, so that any
    changed bit shows. */
class Fnv1a
{
public:
    void add (const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }

    void add (const std::vector<float>& values) { add (values.data(), values.size() * sizeof (float)); }

    std::uint64_t hash = 14695981039346656037ull;
};

/** A layout with these input and output buses, in order. */
inline juce::AudioProcessor::BusesLayout makeLayout (std::initializer_list<juce::AudioChannelSet> inputs,
                                                     std::initializer_list<juce::AudioChannelSet> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& s : inputs)
        layout.inputBuses.add (s);
    for (const auto& s : outputs)
        layout.outputBuses.add (s);
    return layout;
}

/** The signal through a Linkwitz-Riley low-pass like the engine's crossover:
    the reference against which low-band additions are compared. */
inline Signal lowPassed (const Signal& s, double sampleRate, float cutoffHz)
{
    juce::dsp::LinkwitzRileyFilter<float> filter;
    filter.prepare ({ sampleRate, 512, 1 });
    filter.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    filter.setCutoffFrequency (cutoffHz);

    Signal r (s.size());
    for (size_t i = 0; i < s.size(); ++i)
        r[i] = filter.processSample (0, s[i]);
    return r;
}

/** A processor prepared the way a host prepares it, with or without its
    stereo sidechain bus, that runs whole signals block by block. */
class PreparedEngine
{
public:
    explicit PreparedEngine (double rate = 48000.0, int block = 512, bool withSidechain = true)
        : sampleRate (rate), blockSize (block)
    {
        if (withSidechain)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            EXPECT_TRUE (processor.setBusesLayout (layout));
        }

        prepare (rate, block);
    }

    void prepare (double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    void set (const char* id, float value) { setParameter (processor, id, value); }

    int channels() const { return juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()); }

    /** Runs input and sidechain through the processor in blocks of blockSize,
        or of the given lengths taken in turn and repeated (the last block may
        be shorter only if the signal ends there), and returns the output. */
    Stereo run (const Stereo& input, const Stereo& sidechain, const std::vector<int>& lengths = {})
    {
        Stereo out { Signal (input.size(), 0.0f), Signal (input.size(), 0.0f) };
        juce::AudioBuffer<float> buffer (channels(), blockSize);
        juce::MidiBuffer midi;
        size_t blockIndex = 0;

        for (size_t start = 0; start < input.size();)
        {
            const int wanted = lengths.empty() ? blockSize : lengths[blockIndex++ % lengths.size()];
            const int n = (int) std::min ((size_t) wanted, input.size() - start);
            buffer.setSize (channels(), n, false, false, true);
            fill (buffer, 0, input.left, start, n);
            fill (buffer, 1, input.right, start, n);
            if (buffer.getNumChannels() >= 4)
            {
                fill (buffer, 2, sidechain.left, start, n);
                fill (buffer, 3, sidechain.right, start, n);
            }

            process (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                out.left[start + (size_t) i] = buffer.getSample (0, i);
                out.right[start + (size_t) i] = buffer.getSample (1, i);
            }

            start += (size_t) n;
        }

        return out;
    }

    /** Processes one block of the given per-channel contents in place. */
    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        process (buffer, midi);
    }

    /** A signal length of about s seconds, in whole blocks. */
    size_t seconds (double s) const
    {
        const auto blocks = (size_t) std::ceil (s * sampleRate / blockSize);
        return blocks * (size_t) blockSize;
    }

    SorvantisProcessor processor;
    double sampleRate;
    int blockSize;

    /** The host's own bypass switch: blocks go to processBlockBypassed. */
    bool hostBypass = false;

private:
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        if (hostBypass)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }

    static void fill (juce::AudioBuffer<float>& buffer, int channel, const Signal& s, size_t start, int n)
    {
        for (int i = 0; i < n; ++i)
            buffer.setSample (channel, i, s.empty() ? 0.0f : s[start + (size_t) i]);
    }
};
} // namespace EngineTest
