/*
 * Tests of the editor window: the first-run overlay, the placement of every widget at design
 * coordinates and at stored scales, the binding of knobs and buttons to parameters, the timer
 * rate, the settings panel and the update check. Most tests open an editor on a fixture processor
 * whose update check counts as started, and which uses a settings file emptied before each test.
 * They call timerCallback by hand rather than waiting for the timer, and press buttons through the
 * simulated click. Stored settings are checked by reading the file back from disk, as another
 * module would.
 */
#include "tests/EditorTestSupport.h"

#include "engine/Parameters.h"

#include <stdexcept>

using namespace EditorTestSupport;

namespace
{
using EditorWindow = EditorFixture;

// Lists the 18 widgets of the design layout other than the overlay's own two buttons, the update
// button and the settings panel. The overlay hides all of them, and dismissing it shows all of
// them again.
std::vector<juce::Component*> controlsHiddenByTheOverlay (SorvantisEditor& e)
{
    return { &e.gearButton, &e.hpfKnob, &e.sweepKnob, &e.thresholdKnob, &e.moreKnob, &e.saturationKnob,
             &e.tightenKnob, &e.tightenWindowKnob, &e.scTrimKnob, &e.outputKnob, &e.dryWetKnob,
             &e.bypassButton, &e.nullButton, &e.scButton, &e.inputButton,
             &e.priorityButton, &e.greaterButton, &e.waveButton };
}
} // namespace

//==============================================================================
TEST_F (EditorWindow, FirstOpeningShowsTheOverlayWithOnlyItsTwoButtons)
{
    auto editor = openEditor();
    // The tick is called by hand; the update-button test below shows that this tick is where the
    // update button's visibility is settled.
    editor->timerCallback();

    EXPECT_TRUE (editor->tutorialVisible);
    EXPECT_TRUE (editor->gotItButton.isVisible());
    EXPECT_TRUE (editor->dontShowAgainButton.isVisible());
    EXPECT_FALSE (editor->updateButton.isVisible());
    EXPECT_FALSE (editor->settingsPanel->isVisible());

    for (auto* control : controlsHiddenByTheOverlay (*editor))
        EXPECT_FALSE (control->isVisible()) << "control at " << control->getBounds().toString();

    // The overlay's buttons lie on top of every other widget of the canvas.
    juce::Array<juce::Component*> children (editor->canvas.getChildren());
    // The tooltip window always stays on top, so it is taken out first. After that,
    // Don't-show-again must be the topmost child and Got-it the one below it.
    children.removeFirstMatchingValue (&editor->tooltipWindow);
    EXPECT_EQ (children.getLast(), &editor->dontShowAgainButton);
    EXPECT_EQ (children[children.size() - 2], &editor->gotItButton);
}

TEST_F (EditorWindow, GotItClosesTheOverlayForThisWindowOnly)
{
    {
        auto editor = openEditor();
        // The tick after the click checks that the overlay does not come back on the next refresh.
        click (editor->gotItButton);
        editor->timerCallback();

        EXPECT_FALSE (editor->tutorialVisible);
        EXPECT_FALSE (editor->gotItButton.isVisible());
        EXPECT_FALSE (editor->dontShowAgainButton.isVisible());

        for (auto* control : controlsHiddenByTheOverlay (*editor))
            EXPECT_TRUE (control->isVisible());
    }

    // Got-it writes no key at all, not even false, so the next editor of the same processor shows
    // the overlay again.
    EXPECT_FALSE (readSettingsFromDisk()->containsKey (SettingsKeys::tutorialSeen));

    auto nextEditor = openEditor();
    EXPECT_TRUE (nextEditor->tutorialVisible);
}

TEST_F (EditorWindow, DontShowAgainClosesTheOverlayForGood)
{
    {
        auto editor = openEditor();
        // No tick follows the click: the overlay closes and the controls show inside the click
        // handler itself.
        click (editor->dontShowAgainButton);
        EXPECT_FALSE (editor->tutorialVisible);
        EXPECT_TRUE (editor->hpfKnob.isVisible());
    }

    // Stored at once, so another plug-in module reading the file sees it too.
    EXPECT_TRUE (readSettingsFromDisk()->getBoolValue (SettingsKeys::tutorialSeen, false));

    auto nextEditor = openEditor();
    EXPECT_FALSE (nextEditor->tutorialVisible);
    EXPECT_FALSE (nextEditor->gotItButton.isVisible());
    EXPECT_TRUE (nextEditor->gearButton.isVisible());
}

// An update is flagged before opening, yet the button appears only on a tick after the overlay has
// closed. The click alone does not show it.
TEST_F (EditorWindow, UpdateButtonWaitsForTheOverlayToClose)
{
    processor.updateAvailable = true;
    auto editor = openEditor();

    editor->timerCallback();
    EXPECT_FALSE (editor->updateButton.isVisible());

    click (editor->gotItButton);
    EXPECT_FALSE (editor->updateButton.isVisible());

    editor->timerCallback();
    EXPECT_TRUE (editor->updateButton.isVisible());
}

TEST_F (EditorWindow, UpdateButtonStaysHiddenWithoutAnUpdate)
{
    auto editor = openEditorWithoutOverlay();
    editor->timerCallback();
    EXPECT_FALSE (editor->updateButton.isVisible());
    EXPECT_TRUE (editor->bypassButton.isVisible());
}

//==============================================================================
class EditorLayout : public EditorFixture
{
protected:
    // Maps the names used in designBounds to the editor's members. An unknown name throws
    // invalid_argument, so a misspelt entry fails the test instead of being skipped.
    static juce::Component& widgetOf (SorvantisEditor& e, const char* name)
    {
        const std::pair<const char*, juce::Component*> widgets[] = {
            { "bypass", &e.bypassButton }, { "null", &e.nullButton }, { "update", &e.updateButton },
            { "gear", &e.gearButton }, { "settings", e.settingsPanel.get() }, { "input", &e.inputButton },
            { "sc", &e.scButton }, { "priority", &e.priorityButton }, { "greater", &e.greaterButton },
            { "wave", &e.waveButton }, { "hpf", &e.hpfKnob }, { "sweep", &e.sweepKnob },
            { "threshold", &e.thresholdKnob }, { "more", &e.moreKnob }, { "saturation", &e.saturationKnob },
            { "tighten", &e.tightenKnob }, { "tightenWindow", &e.tightenWindowKnob },
            { "scTrim", &e.scTrimKnob }, { "output", &e.outputKnob }, { "dryWet", &e.dryWetKnob },
            { "gotIt", &e.gotItButton }, { "dontShowAgain", &e.dontShowAgainButton },
        };

        for (const auto& [widgetName, widget] : widgets)
            if (juce::String (widgetName) == name)
                return *widget;

        throw std::invalid_argument (name);
    }

    // Bounds in the unscaled 845 x 540 canvas space. They hold at every interface scale because
    // only the canvas transform changes.
    inline static const std::pair<const char*, juce::Rectangle<int>> designBounds[] = {
        { "bypass", { 338, 33, 70, 26 } }, { "null", { 416, 33, 70, 26 } },
        { "update", { 360, 340, 190, 44 } }, { "gear", { 816, 512, 26, 26 } },
        { "settings", { 561, 56, 272, 270 } }, { "input", { 35, 334, 61, 35 } },
        { "sc", { 96, 334, 59, 35 } }, { "priority", { 593, 334, 87, 35 } },
        { "greater", { 680, 334, 73, 35 } }, { "wave", { 753, 334, 57, 35 } },
        { "hpf", { 39, 443, 44, 44 } }, { "sweep", { 128, 443, 44, 44 } },
        { "threshold", { 212, 443, 44, 44 } }, { "more", { 291, 443, 44, 44 } },
        { "saturation", { 369, 443, 44, 44 } }, { "tighten", { 447, 443, 44, 44 } },
        { "tightenWindow", { 524, 443, 44, 44 } }, { "scTrim", { 602, 443, 44, 44 } },
        { "output", { 680, 443, 44, 44 } }, { "dryWet", { 761, 443, 44, 44 } },
        { "gotIt", { 237, 398, 170, 48 } }, { "dontShowAgain", { 442, 398, 210, 48 } },
    };

    void expectDesignLayout (SorvantisEditor& editor)
    {
        // The canvas keeps its design size at the origin; scaling comes from its transform, never
        // from its bounds.
        EXPECT_EQ (editor.canvas.getBounds(), juce::Rectangle<int> (0, 0, 845, 540));

        for (const auto& [name, bounds] : designBounds)
        {
            auto& widget = widgetOf (editor, name);
            EXPECT_EQ (widget.getBounds(), bounds) << name;
            // Each widget must be a child of the canvas, or the canvas transform would not scale
            // it.
            EXPECT_EQ (widget.getParentComponent(), &editor.canvas) << name;
        }
    }
};

TEST_F (EditorLayout, EveryWidgetSitsAtItsDesignPlaceInsideTheCanvas)
{
    auto editor = openEditorWithoutOverlay();

    EXPECT_EQ (editor->getWidth(), 845);
    EXPECT_EQ (editor->getHeight(), 540);
    expectDesignLayout (*editor);

    // Only the canvas is a direct child; the tooltip window moved in with the rest.
    EXPECT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), &editor->canvas);

    // The settings panel starts below the widgets added after it.
    const auto& children = editor->canvas.getChildren();
    // At first the settings panel lies below hpfKnob in the canvas, and the update button above
    // waveButton. The gear test below shows the panel being raised when it opens.
    EXPECT_LT (children.indexOf (editor->settingsPanel.get()), children.indexOf (&editor->hpfKnob));
    EXPECT_LT (children.indexOf (&editor->waveButton), children.indexOf (&editor->updateButton));
}

// storedScale is written to the settings before the editor opens. width and height are the window
// size expected after rounding, and appliedScale is the scale the editor settles on.
struct ScaleCase
{
    double storedScale;
    int width, height;
    float appliedScale;
};

class StoredInterfaceScale : public EditorLayout,
                             public ::testing::WithParamInterface<ScaleCase>
{
};

TEST_P (StoredInterfaceScale, SizesTheWindowAndScalesTheCanvas)
{
    const auto c = GetParam();
    saveSetting (SettingsKeys::uiScale, c.storedScale);
    auto editor = openEditorWithoutOverlay();

    // The window is the design size times the scale, rounded: 845 x 0.75 = 633.75 gives 634 and
    // 540 x 0.75 = 405; 845 x 1.5 = 1267.5 gives 1268; 845 x 1.25 = 1056.25 gives 1056.
    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), c.height);
    EXPECT_FLOAT_EQ (editor->interfaceScale, c.appliedScale);
    EXPECT_TRUE (editor->canvas.getTransform() == juce::AffineTransform::scale (c.appliedScale));

    // The canvas covers the window at every size; widgets keep design coordinates.
    const auto canvasCorner = editor->getLocalPoint (&editor->canvas, juce::Point<float> (845.0f, 540.0f));
    // The tolerance covers that rounding: at 0.75 the scaled canvas corner is 633.75 while the
    // window is 634 wide.
    EXPECT_NEAR (canvasCorner.x, (float) c.width, 0.5f);
    EXPECT_NEAR (canvasCorner.y, (float) c.height, 0.5f);
    expectDesignLayout (*editor);

    // Each opening writes back the size it applied.
    EXPECT_DOUBLE_EQ (readSettingsFromDisk()->getDoubleValue (SettingsKeys::uiScale, -1.0), (double) c.appliedScale);
}

// The cases at 0.0 and -2.0 open at 1.0, and the write-back then replaces the bad stored value
// with 1.0.
INSTANTIATE_TEST_SUITE_P (Sizes, StoredInterfaceScale,
                          ::testing::Values (ScaleCase { 0.75, 634, 405, 0.75f },
                                             ScaleCase { 1.0, 845, 540, 1.0f },
                                             ScaleCase { 1.5, 1268, 810, 1.5f },
                                             ScaleCase { 1.25, 1056, 675, 1.25f },
                                             // A damaged value opens a usable window at full size.
                                             ScaleCase { 0.0, 845, 540, 1.0f },
                                             ScaleCase { -2.0, 845, 540, 1.0f }));

//==============================================================================
using EditorControls = EditorFixture;

TEST_F (EditorControls, KnobsAndButtonsFollowTheirParameters)
{
    auto editor = openEditorWithoutOverlay();

    // rawValue reads the parameter in its own units, so the knob's 90 arrives as 90 and not as a
    // normalised value.
    editor->sweepKnob.setValue (90.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::sweep), 90.0f);

    // The host writes a normalised 0.25, and the knob shows it in parameter units after going
    // through the parameter's range.
    setFromHost (ParamIDs::threshold, 0.25f);
    EXPECT_DOUBLE_EQ (editor->thresholdKnob.getValue(), -60.0);

    click (editor->bypassButton);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::bypass), 1.0f);

    EXPECT_EQ (editor->hpfKnob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (editor->hpfKnob.getTextBoxPosition(), juce::Slider::NoTextBox);
}

// Priority and Greater act as exclusive choices: clicking Greater turns Priority off, and each
// parameter is written exactly once.
TEST_F (EditorControls, ClickingGreaterWhilePriorityIsOnSwitchesTheMode)
{
    setFromHost (ParamIDs::modeGreaterWins, 0.0f);
    setFromHost (ParamIDs::modeLeaderAlways, 1.0f);
    auto editor = openEditorWithoutOverlay();
    ASSERT_TRUE (editor->priorityButton.getToggleState());

    // The log starts after the editor is open, so it holds only what the click causes, keyed by
    // the parameter's display name.
    HostParameterLog host (processor);
    click (editor->greaterButton);

    EXPECT_TRUE (editor->greaterButton.getToggleState());
    EXPECT_FALSE (editor->priorityButton.getToggleState());
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::modeGreaterWins), 1.0f);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::modeLeaderAlways), 0.0f);
    EXPECT_EQ (host.valuesOf ("Greater Wins"), std::vector<float> { 1.0f });
    EXPECT_EQ (host.valuesOf ("Leader Always"), std::vector<float> { 0.0f });
}

// With three modes on at once, the editor keeps the last one in this order, shown on the wave
// button. It writes the other two back to 0 while opening.
TEST_F (EditorControls, OpeningWithSeveralModesOnKeepsOnlyTheLastOne)
{
    setFromHost (ParamIDs::modeLeaderAlways, 1.0f);
    setFromHost (ParamIDs::modeGreaterWins, 1.0f);
    setFromHost (ParamIDs::modeTrajectory, 1.0f);

    auto editor = openEditorWithoutOverlay();

    EXPECT_TRUE (editor->waveButton.getToggleState());
    EXPECT_FALSE (editor->greaterButton.getToggleState());
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::modeLeaderAlways), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::modeGreaterWins), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::modeTrajectory), 1.0f);
}

// Input and SC share the leader parameter: 0 means input and 1 means sidechain. The tick is needed
// before either button shows its state.
TEST_F (EditorControls, ClickingScWhileInputLeadsWritesInputThenSidechain)
{
    auto editor = openEditorWithoutOverlay();
    editor->timerCallback();
    ASSERT_TRUE (editor->inputButton.getToggleState());

    HostParameterLog host (processor);
    click (editor->scButton);

    // Switching from input writes 0 first and then 1, so the host sees two changes.
    EXPECT_EQ (host.valuesOf ("Leader SC Right"), (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::leader), 1.0f);
    EXPECT_TRUE (editor->scButton.getToggleState());
    EXPECT_FALSE (editor->inputButton.getToggleState());

    // Clicking the button that is already on writes its value again.
    click (editor->scButton);
    EXPECT_EQ (host.valuesOf ("Leader SC Right"), (std::vector<float> { 0.0f, 1.0f, 1.0f }));
}

// Host changes reach the buttons only by polling on a tick. The log starts after the host's write
// of 1.0, so any extra entry would be a write-back made by the editor.
TEST_F (EditorControls, HostChangeOfTheLeaderShowsWithinOneTickWithoutWriteBack)
{
    auto editor = openEditorWithoutOverlay();

    // Before the first tick neither leader button is on.
    EXPECT_FALSE (editor->scButton.getToggleState());
    EXPECT_FALSE (editor->inputButton.getToggleState());

    setFromHost (ParamIDs::leader, 1.0f);
    HostParameterLog host (processor);
    editor->timerCallback();

    EXPECT_TRUE (editor->scButton.getToggleState());
    EXPECT_FALSE (editor->inputButton.getToggleState());

    setFromHost (ParamIDs::leader, 0.0f);
    editor->timerCallback();

    EXPECT_FALSE (editor->scButton.getToggleState());
    EXPECT_TRUE (editor->inputButton.getToggleState());
    EXPECT_EQ (host.valuesOf ("Leader SC Right"), std::vector<float> { 0.0f }) << "only the host's own change";
}

TEST_F (EditorControls, TheTimerTicksAtTheStoredRefreshRate)
{
    saveSetting (SettingsKeys::refreshRate, 30);
    auto editor = openEditorWithoutOverlay();
    // The interval is 1000 / rate in whole milliseconds: 1000 / 30 = 33.3 gives 33.
    EXPECT_EQ (editor->getTimerInterval(), 33);

    // A rate of 0 stops the timer instead of dividing by zero.
    editor->restartTimerAtRate (0);
    EXPECT_FALSE (editor->isTimerRunning());
}

TEST_F (EditorControls, TheTimerStartsAt48HzByDefault)
{
    auto editor = openEditor();
    // With no stored rate the default 48 Hz gives 1000 / 48 = 20.8, cut to 20 ms. This holds even
    // while the overlay is up.
    EXPECT_EQ (editor->getTimerInterval(), 20);
}

TEST_F (EditorControls, GearOpensAndClosesTheSettingsPanelOnTop)
{
    auto editor = openEditorWithoutOverlay();
    auto& panel = *editor->settingsPanel;

    // Opening the panel raises it to the top of the canvas, above the widgets that lay over it at
    // first.
    click (editor->gearButton);
    EXPECT_TRUE (panel.isVisible());

    // Only the tooltip window, which always stays on top, lies above the panel.
    juce::Array<juce::Component*> children (editor->canvas.getChildren());
    children.removeFirstMatchingValue (&editor->tooltipWindow);
    EXPECT_EQ (children.getLast(), &panel);

    click (editor->gearButton);
    EXPECT_FALSE (panel.isVisible());

    // Reopened, the panel must also close from its own close button, not only from the gear.
    click (editor->gearButton);
    click (panel.closeButton);
    EXPECT_FALSE (panel.isVisible());
}

//==============================================================================
class EditorUpdateCheck : public ::testing::Test
{
protected:
    // No EditorFixture here, so updateThreadStarted keeps its initial false and the editor itself
    // starts the check.
    void SetUp() override
    {
        useFreshSettings();
    }
};

TEST_F (EditorUpdateCheck, TheFirstEditorOfAProcessorStartsTheCheck)
{
    SorvantisProcessor processor;
    EXPECT_FALSE (processor.updateThreadStarted.load());

    {
        // Opening the first editor sets the flag and launches the thread.
        SorvantisEditor editor (processor);
        EXPECT_TRUE (processor.updateThreadStarted.load());
        EXPECT_TRUE (processor.updateThread.joinable());
    }

    // The local request fails, so no update is ever announced.
    SorvantisEditor secondEditor (processor);
    EXPECT_TRUE (processor.updateThreadStarted.load());
    // Joining waits for the request to finish before updateAvailable is read; without it the read
    // could race the thread.
    processor.updateThread.join();
    EXPECT_FALSE (processor.updateAvailable.load());
}

TEST_F (EditorUpdateCheck, TheProcessorAnswersWithAnEditor)
{
    SorvantisProcessor processor;
    // Set before createEditorIfNeeded, so this editor starts no network request.
    processor.updateThreadStarted = true;

    EXPECT_TRUE (processor.hasEditor());
    // The test owns the returned editor; the unique_ptr deletes it at the end of scope.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<SorvantisEditor*> (editor.get()), nullptr);
}
