#include "sum/ToggleDotLAF.h"

namespace
{
const juce::Colour enabledBodyColour (0xffe8b54a);
const juce::Colour disabledBodyColour (0xff3b3b44);
constexpr float outlineAlpha = 0.3f;
constexpr float outlineThickness = 1.0f;
constexpr float disabledDotAlpha = 0.85f;
constexpr float bodyInset = 1.0f;
constexpr float dotInset = 2.0f; // between the body's edge and the dot
} // namespace

ToggleDotLAF::ToggleDotLAF() = default;
ToggleDotLAF::~ToggleDotLAF() = default;

void ToggleDotLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto on = button.getToggleState();

    const auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> body (bounds.getX() + bodyInset, bounds.getY() + bodyInset,
                                       juce::jmax (bounds.getWidth() - 2.0f * bodyInset, 0.0f),
                                       juce::jmax (bounds.getHeight() - 2.0f * bodyInset, 0.0f));
    const auto corner = body.getHeight() * 0.5f;

    g.setColour (on ? enabledBodyColour : disabledBodyColour);
    g.fillRoundedRectangle (body, corner);
    g.setColour (juce::Colours::black.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (body, corner, outlineThickness);

    // On a wide switch the dot sits at the right end when on and at the left
    // end when off; on the round switches of the window only the colours differ.
    const auto diameter = body.getHeight() - 2.0f * dotInset;
    const auto dotX = on ? body.getRight() - diameter - dotInset : body.getX() + dotInset;

    g.setColour (on ? juce::Colours::white : juce::Colours::white.withAlpha (disabledDotAlpha));
    g.fillEllipse (dotX, body.getY() + dotInset, diameter, diameter);
}
