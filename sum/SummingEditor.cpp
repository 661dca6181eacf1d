// The summing plug-in's steps of SorvantisEditor: its priority trim knobs and
// enable switches, the suggestion overlay over them, their layout and
// visibility, the per-priority level ticks of the band display and the trim
// knobs' entries of the value read-out. Everything else of the window is the
// main editor's.

#include "editor/SorvantisEditor.h"

#include "editor/BandDisplayGeometry.h"
#include "engine/SorvantisProcessor.h"
#include "sum/SumParameters.h"

#include <cmath>

namespace
{
static_assert (SorvantisEditor::numPriorities == SorvantisProcessor::numPriorities);

constexpr int knobSize = 44;
constexpr int trimKnobY = 347;
constexpr int trimKnobX[] = { 126, 207, 289, 366, 443, 522, 601, 675 }; // priorities 1..8

constexpr int switchSize = 31;
constexpr int switchY = 302;
constexpr int switchX[] = { 296, 373, 450, 528, 608, 682 }; // priorities 3..8, centred over their trim knobs

// The ticks stand in the main window's band display.
using BandDisplayGeometry::displayBaseline;
using BandDisplayGeometry::displayHeight;
using BandDisplayGeometry::audibleLevel;
constexpr float tickHeight = 2.0f;

int priorityOfSwitch (int j) { return j + SumParamIDs::firstSwitchablePriority; }
} // namespace

void SorvantisEditor::addPriorityControls()
{
    toggleDotLookAndFeel = std::make_unique<ToggleDotLAF>();

    for (int k = 0; k < numPriorities; ++k)
    {
        auto& knob = trimKnobs[k];
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setTooltip ("Trim for Priority " + juce::String (k + 1) + " (dB)");
        knob.setSliderSnapsToMousePosition (false);
        knob.setLookAndFeel (knobLookAndFeel.get());
        addAndMakeVisible (knob);
    }

    for (int j = 0; j < numEnableSwitches; ++j)
    {
        auto& toggle = enableToggles[j];
        toggle.setLookAndFeel (toggleDotLookAndFeel.get());
        toggle.setTooltip ("Enable Priority " + juce::String (priorityOfSwitch (j)));
        addAndMakeVisible (toggle);
    }
}

void SorvantisEditor::attachPriorityControls()
{
    for (int k = 0; k < numPriorities; ++k)
        trimAttachments[(size_t) k] = std::make_unique<SliderAttachment> (processorRef.apvts, SumParamIDs::trim (k + 1),
                                                                          trimKnobs[k]);

    for (int j = 0; j < numEnableSwitches; ++j)
        enableAttachments[(size_t) j] = std::make_unique<ButtonAttachment> (
            processorRef.apvts, SumParamIDs::enable (priorityOfSwitch (j)), enableToggles[j]);
}

void SorvantisEditor::addTrimSuggestionOverlay()
{
    trimOverlay = std::make_unique<TrimSuggestionOverlay>();

    for (int k = 0; k < numPriorities; ++k)
        trimOverlay->knobs[k] = &trimKnobs[k];

    trimOverlay->processor = &processorRef;

    // A canvas child over the whole design: it shares the knobs' coordinates
    // and scales with them.
    canvas.addAndMakeVisible (*trimOverlay);
    trimOverlay->setBounds (0, 0, designWidth, designHeight);
    trimOverlay->toFront (false);
}

void SorvantisEditor::layOutPriorityControls()
{
    for (int k = 0; k < numPriorities; ++k)
        trimKnobs[k].setBounds (trimKnobX[k], trimKnobY, knobSize, knobSize);

    for (int j = 0; j < numEnableSwitches; ++j)
        enableToggles[j].setBounds (switchX[j], switchY, switchSize, switchSize);
}

void SorvantisEditor::showPriorityControls (bool shown)
{
    for (auto& knob : trimKnobs)
        knob.setVisible (shown);

    for (int j = 0; j < numEnableSwitches; ++j)
        enableToggles[j].setVisible (shown);

    if (trimOverlay != nullptr)
        trimOverlay->setVisible (shown);
}

//==============================================================================
void SorvantisEditor::paintPriorityTicks (juce::Graphics& g, int band, float slotX, float slotWidth, float peak)
{
    // Entry k is priority k + 1; the trim knobs' captions carry the same colours.
    static const juce::Colour priorityColours[numPriorities] = {
        juce::Colour (0xff4488ff), juce::Colour (0xff44dd66), juce::Colour (0xffffaa33), juce::Colour (0xffff4444),
        juce::Colour (0xffcc66ff), juce::Colour (0xff33dddd), juce::Colour (0xffffe24a), juce::Colour (0xffff88cc),
    };

    // Drawn in priority order: a later tick covers an earlier one at the same height.
    for (int k = 0; k < numPriorities; ++k)
    {
        const auto& levels = priorityLevelSnapshots[k];

        if (band < 0 || band >= (int) levels.size())
            continue;

        // A level with no place on the scale (NaN, or infinity over an
        // infinite peak) draws nothing, as on the main display.
        const auto level = levels[(size_t) band];
        const auto height = level / peak * displayHeight;

        if (! (level > audibleLevel) || std::isnan (height))
            continue;

        g.setColour (priorityColours[k]);
        const auto top = displayBaseline - juce::jmin (height, displayHeight);
        g.fillRect (juce::Rectangle<float> (slotX, top, slotWidth, tickHeight));
    }
}

void SorvantisEditor::addTrimReadoutEntries (std::vector<ValueReadoutEntry>& entries)
{
    for (int k = 0; k < numPriorities; ++k)
        entries.push_back ({ &trimKnobs[k], SumParamIDs::trim (k + 1), "P" + juce::String (k + 1) });
}
