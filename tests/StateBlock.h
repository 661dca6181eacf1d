#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** A saved state as the framework wraps its XML text and hosts store it: the
    magic number, the text's length, the text and a closing zero. The text goes
    in byte for byte, so a test can hand over damaged UTF-8 as a project file
    might hold it. */
inline juce::MemoryBlock stateBlockOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // "VC2!"
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
