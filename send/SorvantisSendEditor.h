#pragma once

#include "send/SorvantisSendProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The send plug-in's window: the back-plate picture and one combo box that picks
    the track's group. It has no timer and never touches the bridge; the choice
    reaches the processor through the "group" parameter alone. */
class SorvantisSendEditor : public juce::AudioProcessorEditor
{
public:
    explicit SorvantisSendEditor (SorvantisSendProcessor& sendProcessor);
    ~SorvantisSendEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The window never changes size. */
    static constexpr int editorWidth = 480;
    static constexpr int editorHeight = 240;

    static constexpr int groupBoxWidth = 150;
    static constexpr int groupBoxHeight = 30;
    /** From the window's bottom edge to the box's top edge, so the box sits on the
        plain lower part of the picture, below the product word. */
    static constexpr int groupBoxOffsetFromBottom = 64;

    /** Shown in place of the picture when it cannot be decoded. */
    static constexpr juce::uint32 fallbackColour = 0xff1c1c20;

    /** Item ID of the last entry, "Master"; the priorities are IDs 1..8. */
    static constexpr int masterItemId = 9;

private:
    // Declaration order is destruction order in reverse: the attachment must go
    // before the box it listens to, and the picture last.
    SorvantisSendProcessor& processorRef;
    juce::Image backgroundImage;
    juce::ComboBox groupBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> groupAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SorvantisSendEditor)
};
