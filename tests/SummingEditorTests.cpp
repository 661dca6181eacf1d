#include "tests/EditorTestSupport.h"

#include "engine/Parameters.h"
#include "sum/SumParameters.h"

#include <set>

using namespace EditorTestSupport;

namespace
{
/** Editor tests on the summing plug-in's processor. */
class SummingEditorFixture : public EditorFixture
{
protected:
    SummingEditorFixture() : EditorFixture (SorvantisProcessor::Variant::summing) {}

    /** The component a click at a design point would reach, as the editor's
        hit test finds it at the window's interface size. */
    static juce::Component* componentAtDesignPoint (SorvantisEditor& editor, juce::Point<int> designPoint)
    {
        editor.setVisible (true); // as a host shows it; hidden components take no clicks
        const auto inEditor = editor.getLocalPoint (&editor.canvas, designPoint.toFloat());
        return editor.getComponentAt (inEditor.roundToInt());
    }
};

// Priority k + 1's trim knob, and the enable switch over it (none for 1 and 2).
struct PriorityPlace
{
    juce::Rectangle<int> knob;
    juce::Rectangle<int> enableSwitch;
};

const PriorityPlace priorityPlaces[] = {
    { { 126, 347, 44, 44 }, {} },
    { { 207, 347, 44, 44 }, {} },
    { { 289, 347, 44, 44 }, { 296, 302, 31, 31 } },
    { { 366, 347, 44, 44 }, { 373, 302, 31, 31 } },
    { { 443, 347, 44, 44 }, { 450, 302, 31, 31 } },
    { { 522, 347, 44, 44 }, { 528, 302, 31, 31 } },
    { { 601, 347, 44, 44 }, { 608, 302, 31, 31 } },
    { { 675, 347, 44, 44 }, { 682, 302, 31, 31 } },
};

const std::pair<const char*, int> mainKnobColumns[] = {
    { ParamIDs::hpf, 39 }, { ParamIDs::sweep, 128 }, { ParamIDs::threshold, 212 },
    { ParamIDs::more, 291 }, { ParamIDs::saturation, 369 }, { ParamIDs::tighten, 447 },
    { ParamIDs::tightenWindow, 524 }, { ParamIDs::output, 680 }, { ParamIDs::dryWet, 761 },
};

constexpr int scTrimColumn = 602;
constexpr int knobRowY = 443;
} // namespace

//==============================================================================
class SummingLayout : public SummingEditorFixture,
                      public ::testing::WithParamInterface<float>
{
};

TEST_P (SummingLayout, PriorityControlsTakeTheirPlacesAndSidechainTrimIsGone)
{
    const auto scale = GetParam();
    saveSetting (SettingsKeys::uiScale, (double) scale);
    auto editor = openEditorWithoutOverlay();
    editor->timerCallback();

    EXPECT_EQ (editor->getWidth(), juce::roundToInt (845.0f * scale));

    for (int k = 0; k < 8; ++k)
    {
        const auto& place = priorityPlaces[k];
        auto& knob = editor->trimKnobs[k];
        EXPECT_EQ (knob.getBounds(), place.knob) << "priority " << k + 1;
        EXPECT_EQ (knob.getParentComponent(), &editor->canvas);
        EXPECT_TRUE (knob.isVisible());

        // The suggestion overlay lies over everything and still lets the
        // click through to the control under it.
        EXPECT_EQ (componentAtDesignPoint (*editor, place.knob.getCentre()), &knob) << "priority " << k + 1;

        if (k < 2)
            continue;

        auto& toggle = editor->enableToggles[k - 2];
        EXPECT_EQ (toggle.getBounds(), place.enableSwitch) << "priority " << k + 1;
        EXPECT_TRUE (toggle.isVisible());
        EXPECT_EQ (componentAtDesignPoint (*editor, place.enableSwitch.getCentre()), &toggle) << "priority " << k + 1;
    }

    // The last two switch slots are never part of the window.
    EXPECT_EQ (editor->enableToggles[6].getParentComponent(), nullptr);
    EXPECT_EQ (editor->enableToggles[7].getParentComponent(), nullptr);

    // The knob row keeps its main places, with an empty one where SC Trim was.
    for (const auto& [parameterId, x] : mainKnobColumns)
    {
        auto* hit = componentAtDesignPoint (*editor, { x + 22, knobRowY + 22 });
        auto* knob = dynamic_cast<juce::Slider*> (hit);
        ASSERT_NE (knob, nullptr) << parameterId;
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (x, knobRowY, 44, 44)) << parameterId;
    }

    EXPECT_EQ (editor->scTrimKnob.getParentComponent(), nullptr);
    EXPECT_FALSE (editor->scTrimKnob.isVisible());
    EXPECT_EQ (componentAtDesignPoint (*editor, { scTrimColumn + 22, knobRowY + 22 }), &editor->canvas);

    // The overlay covers exactly the canvas, above every control; only the
    // first-run buttons (and the tooltip window) lie higher.
    auto& overlay = *editor->trimOverlay;
    EXPECT_EQ (overlay.getParentComponent(), &editor->canvas);
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 845, 540));
    const auto& children = editor->canvas.getChildren();

    for (int i = children.indexOf (&overlay) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i] == &editor->gotItButton || children[i] == &editor->dontShowAgainButton
                     || children[i] == &editor->tooltipWindow)
            << "at " << children[i]->getBounds().toString();

    // No leader or mode control in this window.
    for (auto* button : { &editor->scButton, &editor->inputButton, &editor->priorityButton,
                          &editor->greaterButton, &editor->waveButton })
        EXPECT_FALSE (button->isVisible()) << button->getButtonText();

    EXPECT_TRUE (editor->bypassButton.isVisible());
}

INSTANTIATE_TEST_SUITE_P (Sizes, SummingLayout, ::testing::Values (0.75f, 1.0f, 1.5f));

using SummingControls = SummingEditorFixture;

TEST_F (SummingControls, TooltipsNameThePriority)
{
    auto editor = openEditorWithoutOverlay();

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (editor->trimKnobs[k].getTooltip(), "Trim for Priority " + juce::String (k + 1) + " (dB)");

    for (int j = 0; j < 6; ++j)
        EXPECT_EQ (editor->enableToggles[j].getTooltip(), "Enable Priority " + juce::String (j + 3));

    // The shared controls keep the main window's wording.
    EXPECT_EQ (editor->nullButton.getTooltip(), "Listen to the isolated changes made by Sorvantis");
}

TEST_F (SummingControls, OpensOnASavedStateAndKeepsControlsAndParametersInStep)
{
    {
        SorvantisProcessor saved (SorvantisProcessor::Variant::summing);
        auto* trim3 = saved.apvts.getParameter (SumParamIDs::trim (3));
        trim3->setValueNotifyingHost (trim3->convertTo0to1 (-6.0f));
        saved.apvts.getParameter (SumParamIDs::enable (5))->setValueNotifyingHost (0.0f);

        juce::MemoryBlock state;
        saved.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    auto editor = openEditorWithoutOverlay();

    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (editor->trimKnobs[k].getValue(), k == 2 ? -6.0 : 0.0, 1.0e-4) << "priority " << k + 1;

    for (int j = 0; j < 6; ++j)
        EXPECT_EQ (editor->enableToggles[j].getToggleState(), j != 2) << "priority " << j + 3;

    // Turning a knob and clicking a switch write their own priority's parameter.
    HostParameterLog host (processor);
    editor->trimKnobs[7].setValue (12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (SumParamIDs::trim (8)), 12.0f);
    EXPECT_FLOAT_EQ (rawValue (SumParamIDs::trim (7)), 0.0f);

    click (editor->enableToggles[1]);
    EXPECT_FLOAT_EQ (rawValue (SumParamIDs::enable (4)), 0.0f);
    EXPECT_EQ (host.valuesOf ("Enable 4"), std::vector<float> { 0.0f });

    // A host change shows on the switch by the next tick.
    setFromHost (SumParamIDs::enable (3), 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (editor->enableToggles[0].getToggleState());
    EXPECT_TRUE (editor->enableToggles[3].getToggleState());
}

TEST_F (SummingControls, FirstRunOverlayHidesThePriorityControlsUntilItCloses)
{
    auto editor = openEditor();
    ASSERT_TRUE (editor->tutorialVisible);
    editor->timerCallback();

    const auto priorityControls = [&]
    {
        std::vector<juce::Component*> controls { editor->trimOverlay.get() };

        for (auto& knob : editor->trimKnobs)
            controls.push_back (&knob);

        for (int j = 0; j < 6; ++j)
            controls.push_back (&editor->enableToggles[j]);

        return controls;
    };

    for (auto* control : priorityControls())
        EXPECT_FALSE (control->isVisible()) << "at " << control->getBounds().toString();

    click (editor->gotItButton);

    for (auto* control : priorityControls())
        EXPECT_TRUE (control->isVisible()) << "at " << control->getBounds().toString();

    // Closing the overlay shows every canvas child, the leader and mode
    // buttons too; the next tick takes those away again.
    EXPECT_TRUE (editor->waveButton.isVisible());
    editor->timerCallback();
    EXPECT_FALSE (editor->waveButton.isVisible());
    EXPECT_FALSE (editor->scButton.isVisible());
    EXPECT_FALSE (editor->scTrimKnob.isVisible());

    // Nor does a change of the interface size bring SC Trim back.
    editor->applyScaleChoice (0.75f);
    EXPECT_FALSE (editor->scTrimKnob.isVisible());
    EXPECT_EQ (editor->scTrimKnob.getParentComponent(), nullptr);
}

//==============================================================================
namespace
{
/** Watches a set of controls while their editor is destroyed: whenever one of
    them goes, every other one still alive must already have let go of its
    look-and-feel (it then falls back to the default one), so no look-and-feel
    can be destroyed while a control still uses it. */
struct LookAndFeelTeardownWatch : public juce::ComponentListener
{
    explicit LookAndFeelTeardownWatch (std::vector<juce::Component*> watchedControls)
        : controls (std::move (watchedControls))
    {
        for (auto* c : controls)
            c->addComponentListener (this);
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        deleted.insert (&component);

        for (auto* c : controls)
            if (deleted.count (c) == 0 && &c->getLookAndFeel() != &juce::LookAndFeel::getDefaultLookAndFeel())
                stillAttached.insert (c);
    }

    std::vector<juce::Component*> controls;
    std::set<juce::Component*> deleted;
    std::set<juce::Component*> stillAttached;
};
} // namespace

TEST_F (SummingControls, ClosingTheWindowDetachesEveryControlBeforeItsLookAndFeelGoes)
{
    for (int round = 0; round < 3; ++round)
    {
        auto editor = openEditorWithoutOverlay();
        ASSERT_NE (editor->toggleDotLookAndFeel, nullptr);
        ASSERT_EQ (&editor->enableToggles[0].getLookAndFeel(), editor->toggleDotLookAndFeel.get());
        ASSERT_EQ (&editor->trimKnobs[0].getLookAndFeel(), editor->knobLookAndFeel.get());

        std::vector<juce::Component*> controls {
            &editor->gearButton, &editor->bypassButton, &editor->nullButton, &editor->scButton,
            &editor->inputButton, &editor->priorityButton, &editor->greaterButton, &editor->waveButton,
            &editor->thresholdKnob, &editor->sweepKnob, &editor->moreKnob, &editor->outputKnob,
            &editor->saturationKnob, &editor->dryWetKnob, &editor->hpfKnob, &editor->tightenKnob,
            &editor->tightenWindowKnob,
            // The first widget the teardown destroys; it reports the state
            // right after the destructor's own steps.
            &editor->dontShowAgainButton,
        };

        for (auto& knob : editor->trimKnobs)
            controls.push_back (&knob);

        for (auto& toggle : editor->enableToggles)
            controls.push_back (&toggle);

        LookAndFeelTeardownWatch watch (controls);

        const juce::WeakReference<juce::LookAndFeel> toggleLook (editor->toggleDotLookAndFeel.get());
        const juce::WeakReference<juce::LookAndFeel> knobLook (editor->knobLookAndFeel.get());
        const juce::Component::SafePointer<juce::Component> overlay (editor->trimOverlay.get());

        editor.reset();

        EXPECT_EQ (watch.deleted.size(), controls.size()) << "round " << round;
        EXPECT_TRUE (watch.stillAttached.empty()) << watch.stillAttached.size() << " controls kept a look-and-feel";

        // Nothing of the window outlives it.
        EXPECT_EQ (toggleLook.get(), nullptr);
        EXPECT_EQ (knobLook.get(), nullptr);
        EXPECT_EQ (overlay.getComponent(), nullptr);
    }
}

TEST_F (SummingControls, TheSummingProcessorAnswersWithThisWindow)
{
    EXPECT_TRUE (processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* window = dynamic_cast<SorvantisEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    EXPECT_NE (window->trimOverlay, nullptr);
}

//==============================================================================
namespace
{
class SummingPointer : public SummingEditorFixture
{
protected:
    void SetUp() override
    {
        SummingEditorFixture::SetUp();
        saveSetting (SettingsKeys::uiScale, 1.5); // the pointer meets the canvas transform
        editor = openEditorWithoutOverlay();
        peer = window.show (*editor);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        editor.reset();
    }

    juce::Point<float> centreOf (juce::Component& c) const
    {
        return editor->getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat();
    }

    InMemoryDesktopWindow window;
    std::unique_ptr<SorvantisEditor> editor;
    InMemoryPeer* peer = nullptr;
};
} // namespace

TEST_F (SummingPointer, DragsAndClicksReachTheControlsThroughTheOverlay)
{
    ASSERT_NE (peer, nullptr);

    // Drag trim knob 3 upwards: the knob turns, its parameter follows, and
    // the read-out names the priority while the drag lasts.
    const auto knobCentre = centreOf (editor->trimKnobs[2]);
    window.pointerAt (knobCentre, false);
    window.pointerAt (knobCentre, true);
    window.pointerAt (knobCentre.translated (0.0f, -30.0f), true);

    const auto trimDb = rawValue (SumParamIDs::trim (3));
    EXPECT_GT (trimDb, 3.0f);
    EXPECT_FLOAT_EQ ((float) editor->trimKnobs[2].getValue(), trimDb);

    const auto* parameter = processor.apvts.getParameter (SumParamIDs::trim (3));
    EXPECT_EQ (editor->valueReadoutText(), "P3  " + parameter->getCurrentValueAsText() + " dB");
    EXPECT_TRUE (editor->valueReadoutText().startsWith ("P3  "));

    window.pointerAt (knobCentre.translated (0.0f, -30.0f), false);

    // A click on the switch of priority 5 turns it off.
    const auto switchCentre = centreOf (editor->enableToggles[2]);
    window.pointerAt (switchCentre, false);
    window.pointerAt (switchCentre, true);
    window.pointerAt (switchCentre, false);
    EXPECT_FLOAT_EQ (rawValue (SumParamIDs::enable (5)), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (SumParamIDs::enable (4)), 1.0f);
}
