#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's typefaces are Windows fonts ("Impact" for the canvas texts,
    "Segoe UI Symbol" for the gear). Where a system lacks one, a stand-in from
    the installed faces draws the text; asking for a missing family by name
    would give an empty typeface there, and the text would not show at all. */
namespace EditorFonts
{
juce::Font impact (float height);
juce::Font segoeUISymbol (float height);
} // namespace EditorFonts
