#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SorvantisProcessor;

/** A transparent layer over the whole summing canvas that marks, on the rim of
    each priority trim knob, the trim the processor suggests for that priority:
    a small red dot where the knob's pointer would stand at the suggested value,
    so turning the knob until the pointer meets the dot applies the suggestion.
    It takes no mouse clicks, so the knobs and switches under it stay usable. */
class TrimSuggestionOverlay : public juce::Component
{
public:
    TrimSuggestionOverlay();
    ~TrimSuggestionOverlay() override;

    void paint (juce::Graphics&) override;

    static constexpr int numKnobs = 8;

    // Not owned: the editor's trim knobs (entry k is priority k + 1) and its
    // processor, set by the editor right after construction.
    juce::Slider* knobs[numKnobs] {};
    SorvantisProcessor* processor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrimSuggestionOverlay)
};
