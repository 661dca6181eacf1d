#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The summing window's priority enable switches: a rounded body, amber while
    the priority takes part and dark grey while it is switched off, with a white
    dot at the end of the body that matches the state. The switches carry no
    text; the captions are part of the back-plate art. */
class ToggleDotLAF : public juce::LookAndFeel_V4
{
public:
    ToggleDotLAF();
    ~ToggleDotLAF() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleDotLAF)
};
