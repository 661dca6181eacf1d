/*
 * Builds the fixed-size settings card: an update-check toggle, two radio rows of choice buttons
 * for refresh rate and interface size, two link buttons and a close button. The constructor reads
 * stored values through getSettingsFile to preselect the toggle and the matching choices without
 * notifications, then wires each click to a private handler. The toggle and refresh handlers save
 * at once through saveSetting. Rate and size go to the owner through onRefreshRateChanged and
 * onScaleChanged, each called only if set. resized and paint share fixed vertical positions, so
 * moving a row means moving its label in paint as well.
 */
#include "editor/SettingsPanel.h"

#include "prefs/BuildSettings.h"
#include "prefs/Settings.h"
#include "prefs/UpdateCheck.h"

namespace
{
// The first colour fills unselected choices and both link buttons; the on colour fills the
// selected choice.
const juce::Colour choiceButtonColour (0xff2a2a3a);
const juce::Colour choiceButtonOnColour (0xff4a7adf);
const juce::Colour cardColour (0xf2141420);
const juce::Colour footerColour (0xff888899);

// A single corner radius is shared by the card fill and its outline.
constexpr float cornerSize = 8.0f;
// Left and right inset. Full-width rows span w - 2 * margin, which is 244 at the 272-pixel panel
// width.
constexpr int margin = 14;
constexpr int buttonGap = 3;
} // namespace

SettingsPanel::SettingsPanel()
{
    emailButton.setButtonText ("Email: " + juce::String (BuildSettings::contactEmail));
    websiteButton.setButtonText ("Visit: " + juce::String (BuildSettings::webDomain));

    // The buttons are members and already exist, so the resized call this triggers can place them.
    setSize (panelWidth, panelHeight);

    auto& settings = getSettingsFile();

    updateCheckToggle.setToggleState (settings.getBoolValue (SettingsKeys::checkForUpdates,
                                                             SettingsKeys::defaultCheckForUpdates),
                                      juce::dontSendNotification);
    updateCheckToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    updateCheckToggle.onClick = [this] { saveUpdateCheckChoice(); };
    addAndMakeVisible (updateCheckToggle);

    // A stored rate that matches none of the choices, such as 25, leaves every refresh button
    // unlit.
    const auto storedRate = settings.getIntValue (SettingsKeys::refreshRate, SettingsKeys::defaultRefreshRate);

    for (size_t i = 0; i < refreshButtons.size(); ++i)
    {
        auto& button = refreshButtons[i];
        setUpChoiceButton (button, refreshRadioGroup, juce::String (refreshRateChoices[i]));
        // The index is captured by value, so each button reports its own choice.
        button.onClick = [this, i] { chooseRefreshRate (i); };

        if (refreshRateChoices[i] == storedRate)
            button.setToggleState (true, juce::dontSendNotification);

        addAndMakeVisible (button);
    }

    for (auto* link : { &emailButton, &websiteButton })
    {
        link->setColour (juce::TextButton::buttonColourId, choiceButtonColour);
        link->setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.75f));
    }

    // Both handlers are static, so the lambdas capture nothing.
    emailButton.onClick = [] { openContactEmail(); };
    addAndMakeVisible (emailButton);
    websiteButton.onClick = [] { openWebsite(); };
    addAndMakeVisible (websiteButton);

    const auto storedScale = (float) settings.getDoubleValue (SettingsKeys::uiScale, SettingsKeys::defaultUiScale);
    // Kept in the same order as scaleChoices, since both are indexed by i.
    const char* const scaleTexts[] = { "75%", "100%", "150%" };

    for (size_t i = 0; i < scaleButtons.size(); ++i)
    {
        auto& button = scaleButtons[i];
        setUpChoiceButton (button, scaleRadioGroup, scaleTexts[i]);
        button.onClick = [this, i] { chooseInterfaceScale (i); };

        // A scale within 0.01 of a choice counts as that choice.
        if (std::abs (scaleChoices[i] - storedScale) < 0.01f)
            button.setToggleState (true, juce::dontSendNotification);

        addAndMakeVisible (button);
    }

    // The close button has a transparent fill, so only its dimmed text shows.
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.55f));
    closeButton.onClick = [this] { hideSettingsPanel(); };
    addAndMakeVisible (closeButton);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::setUpChoiceButton (juce::TextButton& button, int radioGroup, const juce::String& text)
{
    // Clicking lights the button, and the shared radio group turns off the others in its row.
    button.setClickingTogglesState (true);
    button.setRadioGroupId (radioGroup);
    button.setColour (juce::TextButton::buttonColourId, choiceButtonColour);
    button.setColour (juce::TextButton::buttonOnColourId, choiceButtonOnColour);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.7f));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.setButtonText (text);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (cardColour);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (juce::Colours::white.withAlpha (0.13f));
    // Insetting by half a pixel puts the 1-pixel stroke on pixel centres inside the card. The
    // clamp keeps the size from going negative on a tiny panel.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                            juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), cornerSize, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // w - 46 keeps the title clear of the close button, which starts at w - 28.
    g.drawText ("Settings", margin, 9, w - 46, 20, juce::Justification::left, true);

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawHorizontalLine (34, 0.0f, (float) w);

    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    // Each label sits 16 pixels above its row of buttons, at 92 and 204.
    g.drawText ("Display refresh (fps):", margin, 76, w - 2 * margin, 14, juce::Justification::left, true);
    g.drawText ("Interface size:", margin, 188, w - 2 * margin, 14, juce::Justification::left, true);

    g.setColour (footerColour);
    g.drawText ("Sorvantis v" + juce::String (runningVersion) + juce::String::fromUTF8 ("  \xc2\xb7  ")
                    + juce::String (BuildSettings::webDomain),
                margin, h - 18, w - 2 * margin, 14, juce::Justification::left, true);
}

void SettingsPanel::resized()
{
    const auto w = getWidth();

    closeButton.setBounds (w - 28, 7, 22, 22);
    updateCheckToggle.setBounds (margin, 44, w - 2 * margin, 22);

    // The margins and three gaps take 37 pixels. At width 272 each button gets 235 / 4 = 58, so
    // the row ends at 14 + 4 * 58 + 9 = 255, and integer division drops 3 pixels.
    const auto refreshWidth = (w - 37) / 4;

    for (size_t i = 0; i < refreshButtons.size(); ++i)
        refreshButtons[i].setBounds (margin + (int) i * (refreshWidth + buttonGap), 92, refreshWidth, 24);

    emailButton.setBounds (margin, 128, w - 2 * margin, 24);
    websiteButton.setBounds (margin, 156, w - 2 * margin, 24);

    // At width 272 each of the three buttons gets 238 / 3 = 79, and the row ends at 257.
    const auto scaleWidth = (w - 34) / 3;

    for (size_t i = 0; i < scaleButtons.size(); ++i)
        scaleButtons[i].setBounds (margin + (int) i * (scaleWidth + buttonGap), 204, scaleWidth, 24);
}

void SettingsPanel::saveUpdateCheckChoice()
{
    // onClick runs after the click has toggled the state, so the new value is what gets saved.
    saveSetting (SettingsKeys::checkForUpdates, updateCheckToggle.getToggleState());
}

void SettingsPanel::chooseRefreshRate (size_t index)
{
    const auto rate = refreshRateChoices[index];
    saveSetting (SettingsKeys::refreshRate, rate);

    // The rate has already been saved, so it persists even when no owner is listening.
    if (onRefreshRateChanged)
        onRefreshRateChanged (rate);
}

void SettingsPanel::chooseInterfaceScale (size_t index)
{
    // The owner's scaling stores the size; the panel only passes the choice on.
    if (onScaleChanged)
        onScaleChanged (scaleChoices[index]);
}

void SettingsPanel::openContactEmail()
{
    // launchInDefaultBrowser hands the mailto URL to the system, which opens the default mail
    // program.
    juce::URL ("mailto:" + juce::String (BuildSettings::contactEmail)).launchInDefaultBrowser();
}

void SettingsPanel::openWebsite()
{
    juce::URL ("https://" + juce::String (BuildSettings::webDomain)).launchInDefaultBrowser();
}

void SettingsPanel::hideSettingsPanel()
{
    // Every choice was already handled when it was clicked, so closing only hides the card. The
    // editor's toggleSettingsPanel shows it again.
    setVisible (false);
}
