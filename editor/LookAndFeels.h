#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>

/** The ten rotary knobs: a pointer picture (a dot at the top of a transparent
    square) turned about the knob's centre over the knob art of the back-plate. */
class SorvantisKnobLAF : public juce::LookAndFeel_V4
{
public:
    SorvantisKnobLAF();
    ~SorvantisKnobLAF() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    juce::Image knobImage;

private:
    /** The pointer picture resampled to a knob's box. Every knob of a window has
        the same size, so this holds one entry in practice and spares a resample
        of the picture for every knob at every repaint. */
    const juce::Image& getResampledKnobImage (int width, int height);

    std::map<std::pair<int, int>, juce::Image> resampledKnobImages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvantisKnobLAF)
};

/** The leader and mode buttons: their lit state is a layer of the canvas art,
    so the button itself only shows a soft pill while hovered or pressed. */
class RadioButtonLAF : public juce::LookAndFeel_V4
{
public:
    RadioButtonLAF();
    ~RadioButtonLAF() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

protected:
    static void drawHighlightPill (juce::Graphics&, juce::Button&, bool highlighted, bool down);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioButtonLAF)
};

/** BYPASS and NULL: a pill picture that follows the toggle state, with the
    same hover pill as the radio buttons on top. */
class MomentaryButtonLAF : public RadioButtonLAF
{
public:
    MomentaryButtonLAF();
    ~MomentaryButtonLAF() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image buttonOnImage;
    juce::Image buttonOffImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MomentaryButtonLAF)
};

/** The settings button: a gear glyph over a faint circle on hover and press. */
class GearButtonLAF : public juce::LookAndFeel_V4
{
public:
    GearButtonLAF();
    ~GearButtonLAF() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearButtonLAF)
};
