/*
 * Tests the settings panel alone and inside an editor. The panel shows an update-check toggle,
 * four refresh-rate buttons and three scale buttons. On their own, the toggle and the rate buttons
 * store their choice to disk at once, and the buttons reflect stored values when the panel is
 * created. A scale choice is only passed to onScaleChanged. Inside the editor, rate choices
 * restart the editor's timer, and scale choices resize the window and are stored by the editor.
 * Each test starts from fresh settings, so no stored choice carries over between tests.
 */
#include "tests/EditorTestSupport.h"

using namespace EditorTestSupport;

namespace
{
class SettingsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { useFreshSettings(); }

    // Collects the toggle state of each button in order, so a whole radio row can be compared in
    // one check.
    static std::vector<bool> statesOf (const std::array<juce::TextButton, 4>& buttons)
    {
        return { buttons[0].getToggleState(), buttons[1].getToggleState(),
                 buttons[2].getToggleState(), buttons[3].getToggleState() };
    }

    static std::vector<bool> statesOf (const std::array<juce::TextButton, 3>& buttons)
    {
        return { buttons[0].getToggleState(), buttons[1].getToggleState(), buttons[2].getToggleState() };
    }
};
} // namespace

TEST_F (SettingsPanelTest, DefaultsTickTheUpdateCheckAnd48HzAndFullSize)
{
    SettingsPanel panel;

    EXPECT_EQ (panel.getWidth(), 272);
    EXPECT_EQ (panel.getHeight(), 270);
    EXPECT_TRUE (panel.updateCheckToggle.getToggleState());
    // By default the third rate and the middle size, 100 %, are on.
    EXPECT_EQ (statesOf (panel.refreshButtons), (std::vector<bool> { false, false, true, false }));
    EXPECT_EQ (statesOf (panel.scaleButtons), (std::vector<bool> { false, true, false }));
    EXPECT_EQ (panel.refreshButtons[0].getButtonText(), "24");
    EXPECT_EQ (panel.scaleButtons[2].getButtonText(), "150%");
    EXPECT_TRUE (panel.emailButton.getButtonText().startsWith ("Email: "));
    EXPECT_TRUE (panel.websiteButton.getButtonText().startsWith ("Visit: "));
}

TEST_F (SettingsPanelTest, LaysOutItsButtonsInRows)
{
    SettingsPanel panel;

    // Buttons step by 61 pixels, a 58-pixel width plus a 3-pixel gap. The scale buttons below step
    // by 82, a 79-pixel width plus 3.
    const int refreshX[] = { 14, 75, 136, 197 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (panel.refreshButtons[i].getBounds(), juce::Rectangle<int> (refreshX[i], 92, 58, 24));

    const int scaleX[] = { 14, 96, 178 };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (panel.scaleButtons[i].getBounds(), juce::Rectangle<int> (scaleX[i], 204, 79, 24));

    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (244, 7, 22, 22));
    EXPECT_EQ (panel.updateCheckToggle.getBounds(), juce::Rectangle<int> (14, 44, 244, 22));
    EXPECT_EQ (panel.emailButton.getBounds(), juce::Rectangle<int> (14, 128, 244, 24));
    EXPECT_EQ (panel.websiteButton.getBounds(), juce::Rectangle<int> (14, 156, 244, 24));
}

struct StoredChoiceCase
{
    int storedRate;
    double storedScale;
    std::vector<bool> refreshStates;
    std::vector<bool> scaleStates;
};

class StoredChoices : public SettingsPanelTest,
                      public ::testing::WithParamInterface<StoredChoiceCase>
{
};

TEST_P (StoredChoices, MarkTheMatchingButtonsOnly)
{
    const auto& c = GetParam();
    saveSetting (SettingsKeys::refreshRate, c.storedRate);
    saveSetting (SettingsKeys::uiScale, c.storedScale);

    SettingsPanel panel;
    EXPECT_EQ (statesOf (panel.refreshButtons), c.refreshStates);
    EXPECT_EQ (statesOf (panel.scaleButtons), c.scaleStates);
}

// A stored 0.755 still marks the 75 % button, while 0.7 and a rate of 50 match no button, so every
// button stays off.
INSTANTIATE_TEST_SUITE_P (Values, StoredChoices,
                          ::testing::Values (StoredChoiceCase { 24, 0.755, { true, false, false, false }, { true, false, false } },
                                             StoredChoiceCase { 60, 1.5, { false, false, false, true }, { false, false, true } },
                                             StoredChoiceCase { 50, 0.7, { false, false, false, false }, { false, false, false } }));

TEST_F (SettingsPanelTest, UntickingTheUpdateCheckStoresItAtOnce)
{
    SettingsPanel panel;
    // The toggle writes to disk on each click, with no owner or editor involved.
    click (panel.updateCheckToggle);

    EXPECT_FALSE (panel.updateCheckToggle.getToggleState());
    EXPECT_FALSE (readSettingsFromDisk()->getBoolValue (SettingsKeys::checkForUpdates, true));

    click (panel.updateCheckToggle);
    EXPECT_TRUE (readSettingsFromDisk()->getBoolValue (SettingsKeys::checkForUpdates, false));
}

TEST_F (SettingsPanelTest, ARateIsStoredEvenWithoutAnOwner)
{
    SettingsPanel panel;
    click (panel.refreshButtons[1]);

    // The second rate button stores 30 even though the panel has no owner.
    EXPECT_EQ (readSettingsFromDisk()->getIntValue (SettingsKeys::refreshRate), 30);
    EXPECT_EQ (statesOf (panel.refreshButtons), (std::vector<bool> { false, true, false, false }));
}

TEST_F (SettingsPanelTest, AScaleChoiceIsOnlyPassedOn)
{
    SettingsPanel panel;
    std::vector<float> chosen;
    panel.onScaleChanged = [&] (float scale) { chosen.push_back (scale); };

    click (panel.scaleButtons[0]);

    // The radio group first reports the size that was on (100 %) as it turns
    // off, then the clicked one, so the owner ends at the clicked size.
    ASSERT_FALSE (chosen.empty());
    EXPECT_EQ (chosen.back(), 0.75f);
    EXPECT_TRUE (panel.scaleButtons[0].getToggleState());
    // The panel never writes the scale itself; storing it is left to whoever handles
    // onScaleChanged.
    EXPECT_FALSE (readSettingsFromDisk()->containsKey (SettingsKeys::uiScale));
}

//==============================================================================
using SettingsPanelInEditor = EditorFixture;

TEST_F (SettingsPanelInEditor, RefreshChoicesRestartTheTimerAtOnce)
{
    auto editor = openEditorWithoutOverlay();
    auto& panel = *editor->settingsPanel;

    // Each interval is 1000 ms divided by the rate and truncated, for example 1000 / 24 gives 41.
    // Clicking index 0 twice checks that choosing the button already on keeps the same timer.
    const std::pair<size_t, int> choices[] = { { 3, 16 }, { 0, 41 }, { 0, 41 }, { 1, 33 }, { 2, 20 } };

    for (const auto& [index, intervalMs] : choices)
    {
        click (panel.refreshButtons[index]);
        EXPECT_EQ (editor->getTimerInterval(), intervalMs);
        EXPECT_EQ (readSettingsFromDisk()->getIntValue (SettingsKeys::refreshRate),
                   SettingsPanel::refreshRateChoices[index]);
    }
}

TEST_F (SettingsPanelInEditor, ScaleChoicesResizeTheWindowAndAreStoredByTheEditor)
{
    auto editor = openEditorWithoutOverlay();
    auto& panel = *editor->settingsPanel;

    // The window size follows the chosen scale, and the editor stores that scale to disk.
    click (panel.scaleButtons[2]);
    EXPECT_EQ (editor->getWidth(), 1268);
    EXPECT_EQ (editor->getHeight(), 810);
    EXPECT_DOUBLE_EQ (readSettingsFromDisk()->getDoubleValue (SettingsKeys::uiScale), 1.5);

    click (panel.scaleButtons[0]);
    EXPECT_EQ (editor->getWidth(), 634);
    EXPECT_EQ (editor->getHeight(), 405);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (561, 56, 272, 270)) << "the panel scales with the canvas";

    // The next window opens at the chosen size.
    editor.reset();
    auto nextEditor = openEditor();
    EXPECT_EQ (nextEditor->getWidth(), 634);
}

TEST_F (SettingsPanelInEditor, ReopeningThePanelKeepsItsButtonStates)
{
    auto editor = openEditorWithoutOverlay();
    auto& panel = *editor->settingsPanel;

    // The gear button toggles the panel, and a second click after closing shows it again with the
    // 24 button still on.
    click (editor->gearButton);
    click (panel.refreshButtons[0]);
    click (panel.closeButton);
    EXPECT_FALSE (panel.isVisible());

    click (editor->gearButton);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.refreshButtons[0].getToggleState());
    EXPECT_FALSE (panel.refreshButtons[2].getToggleState());
}
