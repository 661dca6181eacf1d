#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

/** Kick and bass that fight in the low end, as a four-channel buffer: the
    track (channels 0 and 1) carries a decaying 55 Hz kick with a click every
    half second, the sidechain (channels 2 and 3) a bass line between 41 and
    82 Hz, partly in anti-phase with the kick, with a little noise. The same
    seed always gives the same samples. */
inline juce::AudioBuffer<float> makeKickBassMaterial (double sampleRate, int length)
{
    juce::AudioBuffer<float> material (4, length);
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double bassNotes[] = { 41.2, 55.0, 61.7, 82.4 };

    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        const double sinceKick = std::fmod (t, 0.5);
        const double kick = 0.8 * std::exp (-sinceKick * 12.0) * std::sin (twoPi * 55.0 * sinceKick)
                            + 0.3 * std::exp (-sinceKick * 400.0) * std::sin (twoPi * 2000.0 * sinceKick);
        const double note = bassNotes[(int) (t / 0.25) % 4];
        const double bass = -0.5 * std::sin (twoPi * note * t) - 0.1 * std::sin (twoPi * 2.0 * note * t);

        material.setSample (0, i, (float) kick);
        material.setSample (1, i, (float) (0.9 * kick));
        material.setSample (2, i, (float) bass + noise (random));
        material.setSample (3, i, (float) (0.95 * bass) + noise (random));
    }

    return material;
}
