#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/LookAndFeels.h"
#include "editor/SettingsPanel.h"
#include "sum/ToggleDotLAF.h"
#include "sum/TrimSuggestionOverlay.h"

#include <array>
#include <memory>
#include <vector>

class SorvantisProcessor;

/** One candidate of the value read-out: the knob that is tested for mouse down
    and mouse over, its parameter and a text put before the value. */
struct ValueReadoutEntry
{
    juce::Slider* slider = nullptr;
    juce::String parameterId;
    juce::String prefix;
};

/** One full-frame picture (the back-plate or an art layer, 2240 x 1432) as
    the canvas shows it. Resampling the full-size art at every repaint would
    take most of the message thread at the refresh rate, so the picture is
    resampled once to the pixel size the design area has in the graphics
    context (design size x interface size x display scale) and then copied
    one to one, and only over the part of it that is not transparent. Another
    picture or another pixel scale (a new interface size, a move to another
    screen) resamples it once again. Message thread only. */
class FullFrameLayer
{
public:
    /** Draws all of the picture stretched over the whole design area, without
        filling its alpha channel with the current brush; an invalid picture
        draws nothing. */
    void draw (juce::Graphics&, const juce::Image& picture);

private:
    juce::Image source;          // what the copy below was made from
    float pixelScale = 0.0f;     // and at which scale
    juce::Image resampled;
    juce::Rectangle<int> visibleArea; // design area that holds every pixel that is not transparent
};

/** The window of the main and of the summing plug-in. The whole interface is
    one fixed 845 x 540 design inside the canvas; the interface size is a
    scaling transform on the canvas plus a matching editor size. A timer copies
    the processor's meters and repaints; the canvas paints the background, band
    display and read-outs.

    Which of the two windows an editor is follows its processor's variant. The
    summing window leaves out the sidechain trim and the leader and mode
    controls and adds a trim knob per priority, the enable switches of
    priorities 3 to 8, a suggestion dot on each trim knob and per-priority level
    ticks in the band display; its own steps live in sum/SummingEditor.cpp. The
    main window never uses the summing members. */
class SorvantisEditor : public juce::AudioProcessorEditor,
                        public juce::Timer
{
public:
    explicit SorvantisEditor (SorvantisProcessor&);
    ~SorvantisEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void resized() override;
    void timerCallback() override;

    /** Fixed design size; every widget, picture and drawing is placed in it. */
    static constexpr int designWidth = 845;
    static constexpr int designHeight = 540;

    /** Holds the whole design and paints through the editor's painting routines. */
    class UICanvas : public juce::Component
    {
    public:
        explicit UICanvas (SorvantisEditor& ownerEditor) : owner (&ownerEditor) {}
        ~UICanvas() override = default;

        void paint (juce::Graphics& g) override { owner->paintInterface (g); }
        void paintOverChildren (juce::Graphics& g) override { owner->paintOverlays (g); }

        SorvantisEditor* owner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UICanvas)
    };

    // Handlers (button clicks, settings panel callbacks).
    void toggleSettingsPanel();
    static void openWebsite();
    void setLeaderToSidechain();
    void setLeaderToInput();
    void restartTimerAtRate (int framesPerSecond);
    void dismissTutorial();
    void dismissTutorialForGood();
    void applyScaleChoice (float scale);

    // First-run overlay and interface size.
    void showTutorialIfNeeded();
    void closeTutorial (bool rememberDismissal);
    void setControlsVisible (bool visible);
    void applyInterfaceScale (float scale);

    // Painting, in design coordinates.
    void paintInterface (juce::Graphics&);
    void paintTutorialOverlay (juce::Graphics&);
    void paintOverlays (juce::Graphics&);
    void paintValueReadout (juce::Graphics&);
    /** The knobs the value read-out can show, main knobs first, so that a main
        knob wins over a trim knob. */
    std::vector<ValueReadoutEntry> makeValueReadoutEntries();
    /** What the value read-out shows now: the knob being dragged, else the
        knob under the mouse; empty when there is none. */
    juce::String valueReadoutText();

    // The summing window's own steps (sum/SummingEditor.cpp).
    void addPriorityControls();
    void attachPriorityControls();
    void addTrimSuggestionOverlay();
    void layOutPriorityControls();
    void showPriorityControls (bool shown);
    void paintPriorityTicks (juce::Graphics&, int band, float slotX, float slotWidth, float peak);
    void addTrimReadoutEntries (std::vector<ValueReadoutEntry>&);

    //==============================================================================
    SorvantisProcessor& processorRef;
    juce::TooltipWindow tooltipWindow { this, 700 };

    std::unique_ptr<SorvantisKnobLAF> knobLookAndFeel;
    std::unique_ptr<MomentaryButtonLAF> momentaryLookAndFeel;
    std::unique_ptr<RadioButtonLAF> radioLookAndFeel;
    std::unique_ptr<GearButtonLAF> gearLookAndFeel;
    std::unique_ptr<ToggleDotLAF> toggleDotLookAndFeel; // summing window only

    UICanvas canvas { *this };
    float interfaceScale = 1.0f;

    juce::TextButton gearButton;
    std::unique_ptr<SettingsPanel> settingsPanel;
    juce::TextButton bypassButton { "BYPASS" };
    juce::TextButton nullButton { "NULL" };
    juce::TextButton scButton { "SC" };
    juce::TextButton inputButton { "INPUT" };
    juce::TextButton priorityButton { "PRIORITY" };
    juce::TextButton greaterButton { "GREATER" };
    juce::TextButton waveButton { "WAVE" };
    juce::TextButton updateButton { "Update Available" };

    juce::Slider thresholdKnob, sweepKnob, moreKnob, outputKnob, saturationKnob,
        dryWetKnob, hpfKnob, tightenKnob, tightenWindowKnob, scTrimKnob;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::array<std::unique_ptr<ButtonAttachment>, 5> buttonAttachments;
    std::array<std::unique_ptr<SliderAttachment>, 10> sliderAttachments;

    // Summing window only. Entry k of the trim knobs is priority k + 1; entry j
    // of the switches is priority j + 3 (priorities 1 and 2 have none, and the
    // last two entries are never set up or shown).
    static constexpr int numPriorities = TrimSuggestionOverlay::numKnobs;
    static constexpr int numEnableSwitches = 6; // priorities 3 to 8
    juce::Slider trimKnobs[numPriorities];
    juce::ToggleButton enableToggles[numPriorities];
    std::array<std::unique_ptr<SliderAttachment>, numPriorities> trimAttachments;
    std::array<std::unique_ptr<ButtonAttachment>, numPriorities> enableAttachments;
    std::unique_ptr<TrimSuggestionOverlay> trimOverlay;

    // The timer's copies of the processor's per-band vectors; painting reads
    // only these, never the processor's vectors themselves.
    std::vector<float> sumLevelSnapshot;
    std::vector<float> inputLevelSnapshot;
    std::vector<float> sidechainLevelSnapshot;
    std::vector<float> fillLevelSnapshot;
    std::vector<float> phaseDifferenceSnapshot;
    std::vector<float> priorityLevelSnapshots[numPriorities]; // summing window only
    std::vector<float> rolloffWeightSnapshot;
    std::vector<ValueReadoutEntry> valueReadoutEntries; // built once, in the constructor
    float targetEndHz = 160.0f;
    float targetStartHz = 20.0f;

    juce::Image backplateImage, buttonTextImage, updateBadgeImage, inputSelectedImage,
        scSelectedImage, prioritySelectedImage, greaterSelectedImage, waveSelectedImage;

    bool tutorialVisible = false;
    juce::TextButton gotItButton { "Got It" };
    juce::TextButton dontShowAgainButton { "Don't Show Again" };

private:
    void copyMeterSnapshots();

    // The full-frame pictures as drawn: one layer for each place in the
    // painting order, so only the pictures on show are held resampled.
    FullFrameLayer backplateLayer, buttonTextLayer, leaderLayer, modeLayer, updateBadgeLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvantisEditor)
};
