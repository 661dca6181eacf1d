#include "send/SorvantisSendEditor.h"

#include "BinaryData.h"

SorvantisSendEditor::SorvantisSendEditor (SorvantisSendProcessor& sendProcessor)
    : juce::AudioProcessorEditor (sendProcessor),
      processorRef (sendProcessor)
{
    // An undecodable picture leaves the image invalid; paint() then falls back to a plain fill.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::polyvanebackplate_png,
                                                       BinaryData::polyvanebackplate_pngSize);

    // The attachment maps item positions to choice indexes, so the items follow
    // the parameter's choices in order: IDs 1..8 for the priorities, 9 for Master.
    for (int priority = 1; priority <= 8; ++priority)
        groupBox.addItem ("Priority " + juce::String (priority), priority);

    groupBox.addItem ("Master", masterItemId);

    addAndMakeVisible (groupBox);

    groupAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processorRef.apvts, SorvantisSendProcessor::groupParameterId, groupBox);

    setSize (editorWidth, editorHeight);
}

SorvantisSendEditor::~SorvantisSendEditor()
{
    // The attachment listens to the box, so it goes first.
    groupAttachment.reset();
}

void SorvantisSendEditor::paint (juce::Graphics& g)
{
    if (! backgroundImage.isValid())
    {
        g.fillAll (juce::Colour (fallbackColour));
        return;
    }

    // The whole picture, scaled into the whole window.
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(),
                 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void SorvantisSendEditor::resized()
{
    groupBox.setBounds ((getWidth() - groupBoxWidth) / 2, getHeight() - groupBoxOffsetFromBottom,
                        groupBoxWidth, groupBoxHeight);
}
