#include "editor/EditorFonts.h"

namespace
{
bool isInstalled (const juce::String& typefaceName)
{
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains (typefaceName, true);
}

/** Impact is a condensed face; a condensed stand-in keeps the texts within the
    boxes the layout gives them. */
juce::Font condensedStandIn (float height)
{
    if (isInstalled ("Roboto Condensed"))
        return juce::Font ("Roboto Condensed", height, juce::Font::plain);

    constexpr float condensedWidth = 0.8f;
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain)
        .withHorizontalScale (condensedWidth);
}
} // namespace

namespace EditorFonts
{
juce::Font impact (float height)
{
    if (isInstalled ("Impact"))
        return juce::Font ("Impact", height, juce::Font::plain);

    return condensedStandIn (height);
}

juce::Font segoeUISymbol (float height)
{
    if (isInstalled ("Segoe UI Symbol"))
        return juce::Font ("Segoe UI Symbol", height, juce::Font::plain);

    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}
} // namespace EditorFonts
