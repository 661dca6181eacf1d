/*
 * Draws custom looks for JUCE widgets: a pointer picture turned to the slider's angle for rotary
 * knobs, a soft translucent pill on hover or press for radio-style buttons, an on/off picture plus
 * that same pill for toggle buttons, and a gear glyph over a faint circle. Pictures are decoded
 * from embedded data when each look is constructed. The knob look also keeps rescaled copies keyed
 * by box size, made on the first paint at each size. MomentaryButtonLAF inherits RadioButtonLAF's
 * protected pill helper, so both show the same hover and press state.
 */
#include "editor/LookAndFeels.h"

#include "editor/EditorFonts.h"

#include "BinaryData.h"

namespace
{
juce::Image loadEmbeddedImage (const char* data, int size)
{
    // JUCE's image cache returns an invalid Image when the bytes cannot be decoded, which is why
    // the draw methods check isValid before drawing.
    return juce::ImageCache::getFromMemory (data, size);
}

/** Local bounds shrunk on every side, never below an empty rectangle. */
juce::Rectangle<float> shrunkLocalBounds (const juce::Component& c, float amount)
{
    // Example: a 70x26 button shrunk by 1 gives (1, 1, 68, 24); a 3-pixel-wide component shrunk by
    // 2 gets width 0 rather than a negative one.
    const auto b = c.getLocalBounds().toFloat();
    return { b.getX() + amount, b.getY() + amount,
             juce::jmax (0.0f, b.getWidth() - 2.0f * amount),
             juce::jmax (0.0f, b.getHeight() - 2.0f * amount) };
}
} // namespace

//==============================================================================
SorvantisKnobLAF::SorvantisKnobLAF()
    : knobImage (loadEmbeddedImage (BinaryData::knob_pointer_png, BinaryData::knob_pointer_pngSize))
{
}

SorvantisKnobLAF::~SorvantisKnobLAF() = default;

// Entries are never removed, so the map holds one picture per distinct box size. The returned
// reference stays valid because inserting into a std::map never moves existing nodes.
const juce::Image& SorvantisKnobLAF::getResampledKnobImage (int width, int height)
{
    const auto key = std::make_pair (width, height);
    auto found = resampledKnobImages.find (key);

    if (found == resampledKnobImages.end())
        found = resampledKnobImages.emplace (key, knobImage.rescaled (width, height, juce::Graphics::mediumResamplingQuality)).first;

    return found->second;
}

void SorvantisKnobLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider&)
{
    // There is nothing to draw if the picture failed to load or the box is empty, and no
    // zero-sized copy is cached.
    if (! knobImage.isValid() || width <= 0 || height <= 0)
        return;

    // Linear blend of the two angles: with a start of -2.4, an end of 2.4 and a position of 0.25,
    // the angle is -2.4 + 0.25 * 4.8 = -1.2 radians.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto halfWidth = (float) width / 2.0f;
    const auto halfHeight = (float) height / 2.0f;

    // Centre the picture on the origin, turn it, then move it to the knob's centre.
    const auto transform = juce::AffineTransform::translation (-halfWidth, -halfHeight)
                               .rotated (angle)
                               .translated ((float) x + halfWidth, (float) y + halfHeight);

    // The copy already matches the box, so the transform only rotates and moves it. A non-square
    // box stretches the picture.
    g.drawImageTransformed (getResampledKnobImage (width, height), transform, false);
}

//==============================================================================
RadioButtonLAF::RadioButtonLAF() = default;
RadioButtonLAF::~RadioButtonLAF() = default;

void RadioButtonLAF::drawHighlightPill (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    // At rest the button paints nothing here, so the colour argument is unused.
    if (! highlighted && ! down)
        return;

    constexpr float pressedAlpha = 0.12f;
    constexpr float hoverAlpha = 0.06f;

    // A radius of half the height makes the ends fully round: a 24-pixel-high pill gets radius 12.
    // Press takes the stronger alpha over hover.
    const auto r = shrunkLocalBounds (button, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (down ? pressedAlpha : hoverAlpha));
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
}

void RadioButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    drawHighlightPill (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

//==============================================================================
MomentaryButtonLAF::MomentaryButtonLAF()
    : buttonOnImage (loadEmbeddedImage (BinaryData::button_on_png, BinaryData::button_on_pngSize)),
      buttonOffImage (loadEmbeddedImage (BinaryData::button_off_png, BinaryData::button_off_pngSize))
{
}

MomentaryButtonLAF::~MomentaryButtonLAF() = default;

void MomentaryButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The picture follows the toggle state, not the down flag, so it changes only after a click
    // has toggled the state.
    const auto& picture = button.getToggleState() ? buttonOnImage : buttonOffImage;

    // The whole picture is stretched to the button's bounds.
    if (picture.isValid())
        g.drawImage (picture, 0, 0, button.getWidth(), button.getHeight(),
                     0, 0, picture.getWidth(), picture.getHeight());

    // Drawn after the picture so the pill lies on top of it.
    drawHighlightPill (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

//==============================================================================
GearButtonLAF::GearButtonLAF() = default;
GearButtonLAF::~GearButtonLAF() = default;

void GearButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! shouldDrawButtonAsHighlighted && ! shouldDrawButtonAsDown)
        return;

    g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsDown ? 0.25f : 0.1f));
    // A 26x26 button gets a 22x22 circle at (2, 2).
    g.fillEllipse (shrunkLocalBounds (button, 2.0f));
}

// The highlight flags are ignored: the glyph looks the same in every state, and only the circle
// drawn in drawButtonBackground shows hover and press.
void GearButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    static const auto gearGlyph = juce::String::fromUTF8 ("\xe2\x9a\x99"); // U+2699

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (EditorFonts::segoeUISymbol (17.0f));
    g.drawText (gearGlyph, button.getLocalBounds(), juce::Justification::centred, true);
}
