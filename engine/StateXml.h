#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Unwraps a saved state (the framework's block around an XML text) exactly as
    juce::AudioProcessor::getXmlFromBinary does, but refuses a text that is not
    valid UTF-8, and a null block: the framework's XML parser steps past the
    end of a text whose last character is cut short, so a damaged project file
    would have it read memory that is not the state's. Such a state counts as
    unreadable, like any other that gives no element. Used by every plug-in's
    setStateInformation. */
inline std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8; // magic number, then the text's length

    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - headerBytes, statedLength);

    if (textLength > 0 && ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + headerBytes, textLength))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
