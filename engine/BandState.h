#pragma once

/** Tracker of one band-pass band: a running phase reset at each zero crossing
    (so sin(phase) is a clean copy of the band's waveform) and an attack/release
    envelope of the band's magnitude. Plain floats, stepped once per sample. */
struct BandState
{
    float frequency = 0.0f;      // Hz
    float phaseIncrement = 0.0f; // radians per sample
    float lastSample = 0.0f;     // band-passed sample of the previous step
    float phase = 0.0f;          // radians, 0 at a rising and pi at a falling crossing
    float envelope = 0.0f;       // follower of |band sample|
};
