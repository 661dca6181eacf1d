/*
 * Draws, for each visible trim knob that has a real suggestion, a dot on the knob's rim at the
 * angle its pointer would take at the processor's suggested trim. Paint reads the suggestions
 * straight from the processor's atomic slots, so the overlay keeps no state of its own beyond the
 * pointers the editor sets. Until the processor pointer is set, nothing is drawn.
 */
#include "sum/TrimSuggestionOverlay.h"

#include "engine/SorvantisProcessor.h"

#include <cmath>

namespace
{
/** Suggestions below this mean "none" (the processor writes -1000 dB). */
constexpr float lowestRealSuggestionDb = -200.0f;
constexpr float dotDiameter = 5.2f;
const juce::Colour dotColour (0xffff0000);
} // namespace

TrimSuggestionOverlay::TrimSuggestionOverlay()
{
    setInterceptsMouseClicks (false, false);
}

TrimSuggestionOverlay::~TrimSuggestionOverlay() = default;

void TrimSuggestionOverlay::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    g.setColour (dotColour);

    for (int k = 0; k < numKnobs; ++k)
    {
        auto* knob = knobs[k];

        if (knob == nullptr || ! knob->isVisible())
            continue;

        const auto suggestionDb = processor->trimSuggestions[k].load();

        if (suggestionDb < lowestRealSuggestionDb)
            continue;

        // The same angle the knob's pointer takes at that value, on the knob's
        // outer circle (the overlay shares the canvas's coordinates).
        const auto rotary = knob->getRotaryParameters();
        // The proportion is clamped to 0..1, so a suggestion outside the knob's range sits at the
        // nearest end stop, not past it.
        const auto proportion = (float) juce::jlimit (0.0, 1.0, knob->valueToProportionOfLength ((double) suggestionDb));
        const auto angle = rotary.startAngleRadians + (rotary.endAngleRadians - rotary.startAngleRadians) * proportion;

        const auto bounds = knob->getBounds().toFloat();
        const auto radius = bounds.getWidth() * 0.5f;
        // Angle 0 points straight up and grows clockwise, so x adds sin and y subtracts cos with y
        // growing downward. For example, a 44-pixel knob has radius 22, and angle 0 puts the dot
        // 22 pixels above the knob's centre.
        const juce::Point<float> centre (bounds.getCentreX() + std::sin (angle) * radius,
                                         bounds.getCentreY() - std::cos (angle) * radius);

        g.fillEllipse (centre.x - dotDiameter * 0.5f, centre.y - dotDiameter * 0.5f, dotDiameter, dotDiameter);
    }
}
