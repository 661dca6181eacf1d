#include "editor/SorvantisEditor.h"

#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"
#include "prefs/BuildSettings.h"
#include "prefs/Settings.h"
#include "prefs/UpdateCheck.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
constexpr int leaderRadioGroup = 1002;
constexpr int modeRadioGroup = 1001;
constexpr int knobSize = 44;
constexpr int knobRowY = 443;

juce::Image loadEmbeddedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

SorvantisEditor::SorvantisEditor (SorvantisProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    startUpdateCheck (processorRef);

    knobLookAndFeel = std::make_unique<SorvantisKnobLAF>();
    momentaryLookAndFeel = std::make_unique<MomentaryButtonLAF>();
    radioLookAndFeel = std::make_unique<RadioButtonLAF>();
    gearLookAndFeel = std::make_unique<GearButtonLAF>();

    gearButton.setLookAndFeel (gearLookAndFeel.get());
    gearButton.setTooltip ("Settings");
    addAndMakeVisible (gearButton);

    settingsPanel = std::make_unique<SettingsPanel>();
    addChildComponent (*settingsPanel);
    settingsPanel->onRefreshRateChanged = [this] (int rate) { restartTimerAtRate (rate); };
    settingsPanel->onScaleChanged = [this] (float scale) { applyScaleChoice (scale); };
    gearButton.onClick = [this] { toggleSettingsPanel(); };

    // resized() places the settings panel, so the panel exists before this.
    setSize (designWidth, designHeight);

    const auto summing = processorRef.isSumming();

    backplateImage = summing ? loadEmbeddedImage (BinaryData::sorvantisPVSumBackPlate_png,
                                                  BinaryData::sorvantisPVSumBackPlate_pngSize)
                             : loadEmbeddedImage (BinaryData::v2_backplate_png, BinaryData::v2_backplate_pngSize);
    buttonTextImage = loadEmbeddedImage (BinaryData::button_and_radio_text_png, BinaryData::button_and_radio_text_pngSize);
    updateBadgeImage = loadEmbeddedImage (BinaryData::Update_Available_png, BinaryData::Update_Available_pngSize);

    // The summing window never lights the leader and mode controls: it has none.
    if (! summing)
    {
        inputSelectedImage = loadEmbeddedImage (BinaryData::Input_Selected_png, BinaryData::Input_Selected_pngSize);
        scSelectedImage = loadEmbeddedImage (BinaryData::SC_Selected_png, BinaryData::SC_Selected_pngSize);
        prioritySelectedImage = loadEmbeddedImage (BinaryData::PrioritySelected_png, BinaryData::PrioritySelected_pngSize);
        greaterSelectedImage = loadEmbeddedImage (BinaryData::Greater_Selected_png, BinaryData::Greater_Selected_pngSize);
        waveSelectedImage = loadEmbeddedImage (BinaryData::WaveSelected_png, BinaryData::WaveSelected_pngSize);
    }

    struct KnobSetup
    {
        juce::Slider& knob;
        const char* parameterId;
        const char* tooltip;
    };

    const KnobSetup knobs[] = {
        { thresholdKnob,     ParamIDs::threshold,     "Only engages when sidechain level is above this value" },
        { sweepKnob,         ParamIDs::sweep,         "Target End: upper frequency boundary of processing (60-160 Hz)" },
        { moreKnob,          ParamIDs::more,          "Add low end energy from the sidechain reference" },
        { outputKnob,        ParamIDs::output,        "Output trim of the target window (dB)" },
        { saturationKnob,    ParamIDs::saturation,    "Soft saturation on the fill signal, scales with fill amount" },
        { dryWetKnob,        ParamIDs::dryWet,        "Global dry/wet blend (0 = dry, 1 = fully processed)" },
        { hpfKnob,           ParamIDs::hpf,           "Target Start: lower frequency bound of processing (20-100 Hz)" },
        { tightenKnob,       ParamIDs::tighten,       "Tighten depth: 0% = none, 100% = full -1x cancel of the non-priority source" },
        { tightenWindowKnob, ParamIDs::tightenWindow, "Tighten release (ms): how long the cancellation holds after a priority transient" },
        { scTrimKnob,        ParamIDs::scTrim,        "Trim on the sidechain reference feeding fill/tighten (dB)" },
    };

    // The summing plug-in has no sidechain, so its window has no SC Trim knob:
    // the knob is only built and destroyed with the class.
    const auto hasKnob = [summing, this] (const KnobSetup& k) { return ! (summing && &k.knob == &scTrimKnob); };

    for (const auto& k : knobs)
    {
        if (! hasKnob (k))
            continue;

        k.knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        k.knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        k.knob.setTooltip (k.tooltip);
        k.knob.setSliderSnapsToMousePosition (false);
        k.knob.setLookAndFeel (knobLookAndFeel.get());
        addAndMakeVisible (k.knob);
    }

    // Right after the main knobs, so the priority controls follow them in the
    // child order.
    if (summing)
        addPriorityControls();

    for (size_t i = 0; i < sliderAttachments.size(); ++i)
        if (hasKnob (knobs[i]))
            sliderAttachments[i] = std::make_unique<SliderAttachment> (processorRef.apvts, knobs[i].parameterId, knobs[i].knob);

    if (summing)
        attachPriorityControls();

    bypassButton.setTooltip ("Bypass all processing");
    nullButton.setTooltip ("Listen to the isolated changes made by Sorvantis");

    for (auto* button : { &bypassButton, &nullButton })
    {
        button->setClickingTogglesState (true);
        button->setLookAndFeel (momentaryLookAndFeel.get());
        addAndMakeVisible (*button);
    }

    buttonAttachments[0] = std::make_unique<ButtonAttachment> (processorRef.apvts, ParamIDs::bypass, bypassButton);
    buttonAttachments[1] = std::make_unique<ButtonAttachment> (processorRef.apvts, ParamIDs::nullTest, nullButton);

    gotItButton.onClick = [this] { dismissTutorial(); };
    dontShowAgainButton.onClick = [this] { dismissTutorialForGood(); };
    addChildComponent (gotItButton);
    addChildComponent (dontShowAgainButton);

    const auto setUpRadioButton = [this] (juce::TextButton& button, int group, const char* tooltip)
    {
        button.setClickingTogglesState (true);
        button.setRadioGroupId (group, juce::sendNotification);
        button.setTooltip (tooltip);
        button.setLookAndFeel (radioLookAndFeel.get());
        addAndMakeVisible (button);
    };

    setUpRadioButton (scButton, leaderRadioGroup, "SC (sidechain) is the leader channel");
    setUpRadioButton (inputButton, leaderRadioGroup, "INPUT is the leader channel");
    scButton.onClick = [this] { setLeaderToSidechain(); };
    inputButton.onClick = [this] { setLeaderToInput(); };

    setUpRadioButton (priorityButton, modeRadioGroup, "Always use the leader channel to resolve phase conflicts");
    setUpRadioButton (greaterButton, modeRadioGroup, "Whichever channel has larger magnitude wins");
    setUpRadioButton (waveButton, modeRadioGroup, "Winner is determined by trajectory of the wave");
    buttonAttachments[2] = std::make_unique<ButtonAttachment> (processorRef.apvts, ParamIDs::modeLeaderAlways, priorityButton);
    buttonAttachments[3] = std::make_unique<ButtonAttachment> (processorRef.apvts, ParamIDs::modeGreaterWins, greaterButton);
    buttonAttachments[4] = std::make_unique<ButtonAttachment> (processorRef.apvts, ParamIDs::modeTrajectory, waveButton);

    // Every mouse move over any nested child repaints, so the value read-out
    // follows the pointer without waiting for the next tick.
    addMouseListener (this, true);

    // The button is only the clickable area over the update badge picture. The
    // default look also outlines a button, so the outline goes transparent too.
    for (int colourId : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                          (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId,
                          (int) juce::ComboBox::outlineColourId })
        updateButton.setColour (colourId, juce::Colours::transparentBlack);

    updateButton.setTooltip ("Click to visit " + juce::String (BuildSettings::webDomain) + " for the latest version");
    updateButton.onClick = [] { openWebsite(); };
    addAndMakeVisible (updateButton);

    restartTimerAtRate (getSettingsFile().getIntValue (SettingsKeys::refreshRate, SettingsKeys::defaultRefreshRate));

    addAndMakeVisible (canvas);
    canvas.setBounds (0, 0, designWidth, designHeight);

    // Move every widget into the canvas, keeping their order and visibility,
    // so that the canvas transform scales all of them together.
    const auto children = getChildren();

    for (auto* child : children)
        if (child != &canvas)
            canvas.addChildComponent (child, -1);

    if (summing)
        addTrimSuggestionOverlay();

    // Built once: the read-out looks through them on every repaint.
    valueReadoutEntries = makeValueReadoutEntries();

    applyInterfaceScale ((float) getSettingsFile().getDoubleValue (SettingsKeys::uiScale, SettingsKeys::defaultUiScale));
    showTutorialIfNeeded();
}

SorvantisEditor::~SorvantisEditor()
{
    // No widget may refer to a look-and-feel while the members are torn down.
    for (auto* button : { &gearButton, &bypassButton, &nullButton, &scButton, &inputButton,
                          &priorityButton, &greaterButton, &waveButton })
        button->setLookAndFeel (nullptr);

    for (auto* knob : { &thresholdKnob, &sweepKnob, &moreKnob, &outputKnob, &saturationKnob,
                        &dryWetKnob, &hpfKnob, &tightenKnob, &tightenWindowKnob, &scTrimKnob })
        knob->setLookAndFeel (nullptr);

    // The summing window's controls; the switches' look-and-feel dies before them.
    for (auto& knob : trimKnobs)
        knob.setLookAndFeel (nullptr);

    for (int j = 0; j < numEnableSwitches; ++j)
        enableToggles[j].setLookAndFeel (nullptr);
}

void SorvantisEditor::resized()
{
    canvas.setBounds (0, 0, designWidth, designHeight);

    bypassButton.setBounds (338, 33, 70, 26);
    nullButton.setBounds (416, 33, 70, 26);
    updateButton.setBounds (360, 340, 190, 44);
    gearButton.setBounds (816, 512, 26, 26);

    if (settingsPanel != nullptr)
        settingsPanel->setBounds (561, 56, SettingsPanel::panelWidth, SettingsPanel::panelHeight);

    inputButton.setBounds (35, 334, 61, 35);
    scButton.setBounds (96, 334, 59, 35);
    priorityButton.setBounds (593, 334, 87, 35);
    greaterButton.setBounds (680, 334, 73, 35);
    waveButton.setBounds (753, 334, 57, 35);

    const std::pair<juce::Slider*, int> knobRow[] = {
        { &hpfKnob, 39 }, { &sweepKnob, 128 }, { &thresholdKnob, 212 }, { &moreKnob, 291 },
        { &saturationKnob, 369 }, { &tightenKnob, 447 }, { &tightenWindowKnob, 524 },
        { &scTrimKnob, 602 }, { &outputKnob, 680 }, { &dryWetKnob, 761 },
    };

    for (const auto& [knob, x] : knobRow)
        knob->setBounds (x, knobRowY, knobSize, knobSize);

    // The summing back-plate leaves SC Trim's place in the row empty.
    if (processorRef.isSumming())
    {
        scTrimKnob.setVisible (false);
        layOutPriorityControls();
    }

    gotItButton.setBounds (237, 398, 170, 48);
    dontShowAgainButton.setBounds (442, 398, 210, 48);
}

void SorvantisEditor::mouseMove (const juce::MouseEvent&)
{
    repaint();
}

//==============================================================================
void SorvantisEditor::timerCallback()
{
    const auto sidechainLeads = processorRef.apvts.getRawParameterValue (ParamIDs::leader)->load() > 0.5f;
    scButton.setToggleState (sidechainLeads, juce::dontSendNotification);
    inputButton.setToggleState (! sidechainLeads, juce::dontSendNotification);

    copyMeterSnapshots();

    targetEndHz = processorRef.apvts.getRawParameterValue (ParamIDs::sweep)->load();
    targetStartHz = processorRef.apvts.getRawParameterValue (ParamIDs::hpf)->load();

    // The whole window, the suggestion dots over the trim knobs with it.
    repaint();

    updateButton.setVisible (processorRef.updateAvailable.load() && ! tutorialVisible);

    const auto shown = ! tutorialVisible;
    bypassButton.setVisible (shown);
    nullButton.setVisible (shown);

    // The summing engine reads neither the leader nor the conflict mode, so
    // its window never shows their buttons.
    for (auto* button : { &scButton, &inputButton, &priorityButton, &greaterButton, &waveButton })
        button->setVisible (shown && ! processorRef.isSumming());

    if (processorRef.isSumming())
        showPriorityControls (shown);
}

void SorvantisEditor::copyMeterSnapshots()
{
    // The processor's vectors have their size from construction on, but carry
    // no bands until it has been prepared: until then the display stays empty.
    if (! processorRef.bandsPrepared.load (std::memory_order_acquire))
    {
        for (auto* snapshot : { &sumLevelSnapshot, &inputLevelSnapshot, &sidechainLevelSnapshot,
                                &fillLevelSnapshot, &phaseDifferenceSnapshot, &rolloffWeightSnapshot })
            snapshot->clear();

        for (auto& snapshot : priorityLevelSnapshots)
            snapshot.clear();

        return;
    }

    // Plain assignment keeps each snapshot's storage once it has the band
    // count, so a tick allocates nothing after the first copy. The roll-off
    // weights are copied with the levels, so a paint never reads a vector the
    // audio side owns.
    sumLevelSnapshot = processorRef.sumBandLevels;
    inputLevelSnapshot = processorRef.inputBandLevels;
    sidechainLevelSnapshot = processorRef.sidechainBandLevels;
    fillLevelSnapshot = processorRef.fillBandLevels;
    phaseDifferenceSnapshot = processorRef.bandPhaseDifferences;
    rolloffWeightSnapshot = processorRef.bandRolloffWeights;

    if (processorRef.isSumming())
        for (int k = 0; k < numPriorities; ++k)
            priorityLevelSnapshots[k] = processorRef.priorityBandLevels[k];
}

void SorvantisEditor::restartTimerAtRate (int framesPerSecond)
{
    startTimerHz (framesPerSecond);
}

void SorvantisEditor::setLeaderToSidechain()
{
    if (auto* leader = processorRef.apvts.getParameter (ParamIDs::leader))
        leader->setValueNotifyingHost (1.0f);
}

void SorvantisEditor::setLeaderToInput()
{
    if (auto* leader = processorRef.apvts.getParameter (ParamIDs::leader))
        leader->setValueNotifyingHost (0.0f);
}

void SorvantisEditor::toggleSettingsPanel()
{
    settingsPanel->setVisible (! settingsPanel->isVisible());

    if (settingsPanel->isVisible())
        settingsPanel->toFront (false);
}

void SorvantisEditor::openWebsite()
{
    SettingsPanel::openWebsite();
}

//==============================================================================
void SorvantisEditor::showTutorialIfNeeded()
{
    tutorialVisible = ! getSettingsFile().getBoolValue (SettingsKeys::tutorialSeen, SettingsKeys::defaultTutorialSeen);

    if (tutorialVisible)
        setControlsVisible (false);

    gotItButton.setVisible (tutorialVisible);
    dontShowAgainButton.setVisible (tutorialVisible);
    gotItButton.toFront (false);
    dontShowAgainButton.toFront (false);
    resized();
}

void SorvantisEditor::closeTutorial (bool rememberDismissal)
{
    tutorialVisible = false;

    if (rememberDismissal)
        saveSetting (SettingsKeys::tutorialSeen, true);

    setControlsVisible (true);
    gotItButton.setVisible (false);
    dontShowAgainButton.setVisible (false);
    repaint();
}

void SorvantisEditor::dismissTutorial()
{
    closeTutorial (false);
}

void SorvantisEditor::dismissTutorialForGood()
{
    closeTutorial (true);
}

void SorvantisEditor::setControlsVisible (bool visible)
{
    // The update button follows the timer and the settings panel keeps its own
    // state; the overlay's buttons belong to the overlay.
    for (auto* child : canvas.getChildren())
    {
        if (child == &gotItButton || child == &dontShowAgainButton || child == &updateButton
            || child == settingsPanel.get())
            continue;

        child->setVisible (visible);
    }
}

void SorvantisEditor::applyInterfaceScale (float scale)
{
    // Only a positive size makes a usable window; anything else (a damaged
    // settings file) opens at full size.
    if (! std::isfinite (scale) || scale <= 0.0f)
        scale = (float) SettingsKeys::defaultUiScale;

    interfaceScale = scale;
    canvas.setTransform (juce::AffineTransform::scale (scale));
    setSize (juce::roundToInt ((float) designWidth * scale), juce::roundToInt ((float) designHeight * scale));
    resized();
    saveSetting (SettingsKeys::uiScale, (double) scale);
}

void SorvantisEditor::applyScaleChoice (float scale)
{
    applyInterfaceScale (scale);
}
