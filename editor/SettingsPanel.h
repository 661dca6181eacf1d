#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The settings card that the gear button opens: update check on start-up,
    display refresh rate, interface size, contact links and a close button.
    Every choice is stored at once; rate and size also go to the owner through
    the two callbacks. Shared by the main and summing editors. */
class SettingsPanel : public juce::Component
{
public:
    SettingsPanel();
    ~SettingsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (int)> onRefreshRateChanged;
    std::function<void (float)> onScaleChanged;

    static constexpr int panelWidth = 272;
    static constexpr int panelHeight = 270;
    static constexpr std::array<int, 4> refreshRateChoices { 24, 30, 48, 60 };     // Hz
    static constexpr std::array<float, 3> scaleChoices { 0.75f, 1.0f, 1.5f };
    static constexpr int refreshRadioGroup = 2001;
    static constexpr int scaleRadioGroup = 2002;

    juce::ToggleButton updateCheckToggle { "Check for updates on startup" };
    std::array<juce::TextButton, refreshRateChoices.size()> refreshButtons;
    std::array<juce::TextButton, scaleChoices.size()> scaleButtons;
    juce::TextButton emailButton;
    juce::TextButton websiteButton;
    juce::TextButton closeButton { "x" };

    /** Opens the maker's web site; the editor's update button uses it too. */
    static void openWebsite();

private:
    void saveUpdateCheckChoice();
    void chooseRefreshRate (size_t index);
    void chooseInterfaceScale (size_t index);
    static void openContactEmail();
    void hideSettingsPanel();

    void setUpChoiceButton (juce::TextButton&, int radioGroup, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
