#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Parameters that only the summing plug-in has: a trim per priority track and
    an enable switch for priorities 3 to 8 (priorities 1 and 2 always take part
    when a send delivers them). */
namespace SumParamIDs
{
/** "scTrim1".."scTrim8": gain in dB of priority track 1..8 before the engine. */
juce::String trim (int priority);

/** "prioEnable3".."prioEnable8". */
juce::String enable (int priority);

/** The lowest priority that has an enable switch. */
inline constexpr int firstSwitchablePriority = 3;
} // namespace SumParamIDs

/** The summing plug-in's 29 parameters, in host order: the shared set without
    the sidechain trim, then the eight trims, then the six enable switches. */
juce::AudioProcessorValueTreeState::ParameterLayout createSummingParameterLayout();
