#pragma once

/** Where the band display lies on the canvas, in design coordinates. The main
    window's bars and the summing window's priority ticks stand on the same
    baseline and reach the same full height at the peak level, so both draw
    from these. */
namespace BandDisplayGeometry
{
constexpr float displayX = 38.0f;
constexpr float displayY = 88.0f;
constexpr float displayWidth = 769.0f;
constexpr float displayHeight = 208.0f; // also the height of the peak level
constexpr float displayBaseline = displayY + displayHeight;

/** A band quieter than this shows no phase colour and no priority tick. */
constexpr float audibleLevel = 1.0e-4f;
} // namespace BandDisplayGeometry
