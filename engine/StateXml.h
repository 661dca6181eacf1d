#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <string_view>

/** True when a processing instruction ("<?...?>") stands anywhere after the
    start of the first element. The framework's XML parser loops forever on
    one that is followed by text inside an element; no state we write has one
    there (only the declaration ahead of the root). */
inline bool hasInstructionInsideElements (const char* text, int length)
{
    const std::string_view view (text, (size_t) length);

    for (size_t open = view.find ('<'); open != std::string_view::npos; open = view.find ('<', open + 1))
    {
        const auto next = open + 1 < view.size() ? view[open + 1] : '\0';

        if (next != '?' && next != '!')
            return view.find ("<?", open) != std::string_view::npos;
    }

    return false;
}

/** Unwraps a saved state (the framework's block around an XML text) exactly as
    juce::AudioProcessor::getXmlFromBinary does, but refuses a null block and
    two kinds of text that the framework's XML parser cannot read safely: one
    that is not valid UTF-8 (the parser steps past the end of a text whose
    last character is cut short, so a damaged project file would have it read
    memory that is not the state's), and one with a processing instruction
    inside its elements (the parser never returns). Such a state counts as
    unreadable, like any other that gives no element. Used by every plug-in's
    setStateInformation. */
inline std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8; // magic number, then the text's length

    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - headerBytes, statedLength);

    const auto* text = static_cast<const char*> (data) + headerBytes;

    if (textLength > 0 && (! juce::CharPointer_UTF8::isValidString (text, textLength)
                           || hasInstructionInsideElements (text, textLength)))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

/** Gives every parameter whose saved value is not a number its default value,
    before the state is applied: such a value is as unusable as an unreadable
    one. Applied as it stands, the framework would put the NaN into the
    parameter (an Output or trim of NaN is a gain of 0, an enable of NaN reads
    as on) and write it back into every later state. Infinities need nothing:
    the parameters' ranges clamp them. */
inline void replaceUnusableParameterValues (juce::XmlElement& state, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* child : state.getChildIterator())
    {
        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));

        if (parameter != nullptr && std::isnan (child->getDoubleAttribute ("value")))
            child->setAttribute ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
}
