/*
 * Tests the editor's look-and-feel classes by drawing into transparent ARGB images and measuring
 * alpha. inkCentre gives the alpha-weighted centre of whatever was drawn. The helpers that measure
 * angles turn that centre into a clockwise angle from the top, so the knob dot can be compared
 * with the slider proportion. Further tests check the button highlight fractions, the momentary
 * button pictures and the gear glyph.
 */
#include "editor/LookAndFeels.h"

#include <gtest/gtest.h>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// The range spans 1.6 pi and is centred on 2 pi, which is straight up: proportion 0.5 gives 1.2 pi
// + 0.8 pi = 2 pi, or 0 after wrapping.
constexpr float defaultStartAngle = 1.2f * pi;
constexpr float defaultEndAngle = 2.8f * pi;

juce::Image transparentImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

/** Alpha-weighted centre of everything drawn, or nothing when the image is empty. */
std::optional<juce::Point<float>> inkCentre (const juce::Image& image)
{
    double sumX = 0, sumY = 0, sumAlpha = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = image.getPixelAt (x, y).getAlpha();
            // Adding 0.5 weights each pixel at its centre, so a lone opaque pixel at (0, 0) yields
            // (0.5, 0.5).
            sumX += (x + 0.5) * alpha;
            sumY += (y + 0.5) * alpha;
            sumAlpha += alpha;
        }

    // An image with no alpha at all would divide by zero here.
    if (sumAlpha <= 0)
        return std::nullopt;

    return juce::Point<float> ((float) (sumX / sumAlpha), (float) (sumY / sumAlpha));
}

/** Clockwise angle from straight up, in [0, 2 pi). */
float clockwiseAngleFromTop (juce::Point<float> centre, juce::Point<float> p)
{
    // The y difference is flipped because image y grows downward. For centre (22, 22), the point
    // (32, 22) gives atan2 (10, 0) = pi / 2, a quarter turn clockwise.
    const auto angle = std::atan2 (p.x - centre.x, centre.y - p.y);
    return angle < 0.0f ? angle + 2.0f * pi : angle;
}

float angularDistance (float a, float b)
{
    // Takes the shorter way round. For a = 0.1 and b = 2 pi - 0.1, d is 2 pi - 0.2, so the result
    // is 0.2.
    const auto d = std::fmod (std::abs (a - b), 2.0f * pi);
    return juce::jmin (d, 2.0f * pi - d);
}

uint8_t alphaAtCentre (const juce::Image& image)
{
    return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getAlpha();
}
} // namespace

//==============================================================================
class KnobPointer : public ::testing::TestWithParam<float>
{
protected:
    SorvantisKnobLAF lookAndFeel;
    juce::Slider slider;
};

TEST_P (KnobPointer, TurnsThroughTheDefaultRotaryRange)
{
    const auto proportion = GetParam();
    auto image = transparentImage (44, 44);
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 44, 44, proportion, defaultStartAngle, defaultEndAngle, slider);
    }

    const auto dot = inkCentre (image);
    ASSERT_TRUE (dot.has_value());

    const juce::Point<float> knobCentre (22.0f, 22.0f);
    // Proportion 0.25 gives 1.2 pi + 0.4 pi = 1.6 pi; proportion 1 gives 2.8 pi, which wraps to
    // 0.8 pi.
    const auto expectedAngle = std::fmod (defaultStartAngle + proportion * (defaultEndAngle - defaultStartAngle), 2.0f * pi);
    EXPECT_LT (angularDistance (clockwiseAngleFromTop (knobCentre, *dot), expectedAngle), 0.1f);
    EXPECT_GT (dot->getDistanceFrom (knobCentre), 15.0f) << "the dot sits at the rim";
}

INSTANTIATE_TEST_SUITE_P (Positions, KnobPointer, ::testing::Values (0.0f, 0.25f, 0.5f, 1.0f));

TEST (KnobPointerArea, FillsAnyKnobBoxWithoutKeepingTheAspectRatio)
{
    SorvantisKnobLAF lookAndFeel;
    juce::Slider slider;
    auto image = transparentImage (100, 60);
    {
        juce::Graphics g (image);
        // Middle of the range: the picture's own orientation, dot at the top centre.
        lookAndFeel.drawRotarySlider (g, 10, 5, 60, 30, 0.5f, defaultStartAngle, defaultEndAngle, slider);
    }

    const auto dot = inkCentre (image);
    ASSERT_TRUE (dot.has_value());
    EXPECT_NEAR (dot->x, 40.0f, 1.5f);
    EXPECT_LT (dot->y, 10.0f);

    // Nothing is drawn outside the knob's box.
    for (const auto p : { juce::Point<int> (5, 20), juce::Point<int> (80, 20), juce::Point<int> (40, 45) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0);
}

TEST (KnobPointerArea, AMissingPictureDrawsNothing)
{
    SorvantisKnobLAF lookAndFeel;
    lookAndFeel.knobImage = {};
    juce::Slider slider;
    auto image = transparentImage (44, 44);
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 44, 44, 0.5f, defaultStartAngle, defaultEndAngle, slider);
    }

    EXPECT_FALSE (inkCentre (image).has_value());
}

//==============================================================================
struct HighlightCase
{
    bool highlighted, down;
    int radioAlpha; // white pill, 0.06 on hover and 0.12 while pressed
    int gearAlpha;  // white circle, 0.1 on hover and 0.25 while pressed
};

class ButtonHighlight : public ::testing::TestWithParam<HighlightCase>
{
};

TEST_P (ButtonHighlight, DrawsAFaintPillOrCircleOnlyWhileHoveredOrPressed)
{
    const auto c = GetParam();
    juce::TextButton button;
    button.setSize (60, 30);

    RadioButtonLAF radio;
    auto radioImage = transparentImage (60, 30);
    {
        juce::Graphics g (radioImage);
        radio.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
    }
    EXPECT_NEAR (alphaAtCentre (radioImage), c.radioAlpha, 2);
    EXPECT_EQ (radioImage.getPixelAt (0, 0).getAlpha(), 0) << "the pill is inset and rounded";

    GearButtonLAF gear;
    button.setSize (26, 26);
    auto gearImage = transparentImage (26, 26);
    {
        juce::Graphics g (gearImage);
        gear.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
    }
    EXPECT_NEAR (alphaAtCentre (gearImage), c.gearAlpha, 2);
    // (2, 2) lies about 15.6 px from the centre (13, 13), outside a circle of radius 13.
    EXPECT_EQ (gearImage.getPixelAt (2, 2).getAlpha(), 0) << "a circle, not a square";
}

// The expected alphas are the fractions times 255: 0.06 gives 15, 0.12 gives 31, 0.1 gives 26 and
// 0.25 gives 64. Pressing overrides hovering, so the last two rows agree.
INSTANTIATE_TEST_SUITE_P (States, ButtonHighlight,
                          ::testing::Values (HighlightCase { false, false, 0, 0 },
                                             HighlightCase { true, false, 15, 26 },
                                             HighlightCase { false, true, 31, 64 },
                                             HighlightCase { true, true, 31, 64 }));

TEST (MomentaryButton, ShowsTheOnOrOffPictureWithTheHoverPillOnTop)
{
    MomentaryButtonLAF lookAndFeel;
    ASSERT_TRUE (lookAndFeel.buttonOnImage.isValid());
    ASSERT_TRUE (lookAndFeel.buttonOffImage.isValid());

    juce::TextButton button;
    // Clicking toggles the state, and the toggle state chooses between the on and off pictures.
    button.setClickingTogglesState (true);
    button.setSize (70, 26);

    const auto paintBackground = [&] (bool on, bool highlighted)
    {
        button.setToggleState (on, juce::dontSendNotification);
        auto image = transparentImage (70, 26);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, false);
        // Samples a point below the middle of the 70 by 26 button.
        return image.getPixelAt (35, 20);
    };

    const auto on = paintBackground (true, false);
    const auto off = paintBackground (false, false);
    EXPECT_GT (on.getRed(), on.getGreen() + 40) << "rose pill";
    EXPECT_LT (std::abs (off.getRed() - off.getGreen()), 25) << "grey pill";
    EXPECT_GT (paintBackground (false, true).getBrightness(), off.getBrightness()) << "hover pill on top";
}

TEST (GearButton, DrawsTheGearGlyphInsteadOfItsText)
{
    GearButtonLAF lookAndFeel;
    juce::TextButton button ("not shown");
    button.setSize (26, 26);

    auto image = transparentImage (26, 26);
    {
        juce::Graphics g (image);
        lookAndFeel.drawButtonText (g, button, false, false);
    }

    int strongestAlpha = 0;

    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x)
            strongestAlpha = juce::jmax (strongestAlpha, (int) image.getPixelAt (x, y).getAlpha());

    // 0.6 times 255 gives 153.
    EXPECT_NEAR (strongestAlpha, 153, 3) << "white at alpha 0.6";

    const auto glyph = inkCentre (image);
    ASSERT_TRUE (glyph.has_value());
    EXPECT_NEAR (glyph->x, 13.0f, 2.5f);
    EXPECT_NEAR (glyph->y, 13.0f, 2.5f);
}
