#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Parameter identifiers of the main plug-in, in the order hosts see them.
    The processor, the editor and the tests all refer to these constants. */
namespace ParamIDs
{
inline constexpr const char* bypass           = "bypass";
inline constexpr const char* leader           = "leader";
inline constexpr const char* modeLeaderAlways = "modeLeaderAlways";
inline constexpr const char* modeGreaterWins  = "modeGreaterWins";
inline constexpr const char* modeTrajectory   = "modeTrajectory";
inline constexpr const char* nullTest         = "nullTest";
inline constexpr const char* threshold        = "threshold";
inline constexpr const char* sweep            = "sweep";
inline constexpr const char* more             = "more";
inline constexpr const char* output           = "output";
inline constexpr const char* dryWet           = "dryWet";
inline constexpr const char* saturation       = "saturation";
inline constexpr const char* hpf              = "hpf";
inline constexpr const char* tighten          = "tighten";
inline constexpr const char* tightenWindow    = "tightenWindow";
inline constexpr const char* scTrim           = "scTrim";
} // namespace ParamIDs

/** Value-tree type of the parameter state; also the root tag of the saved state. */
inline constexpr const char* parameterStateType = "PARAMETERS";

/** The main plug-in's sixteen parameters, in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Adds the parameters the main and summing plug-ins share, in host order:
    every main parameter, without "scTrim" when withSidechainTrim is false. */
void addSharedParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, bool withSidechainTrim);
