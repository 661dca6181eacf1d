/*
 * Builds the plug-in's parameter layout from two constant tables. Toggles become
 * AudioParameterBool and continuous controls become AudioParameterFloat with range, step, default
 * and unit label. createParameterLayout gives the main plug-in every entry through
 * addSharedParameters, with the sidechain trim included. Every parameter ID carries version hint
 * 0.
 */
#include "engine/Parameters.h"

#include <cstring>

namespace
{
// One toggle: its parameter ID, its display name and its starting state.
struct BoolSpec
{
    const char* id;
    const char* name;
    bool defaultValue;
};

// One continuous control. The step snaps values along the range, and an empty label marks a
// unitless 0 to 1 amount.
struct FloatSpec
{
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue;
    const char* label;
};

// Host order is bools first, then the continuous controls; both tables are
// appended in the order they are written here.
constexpr BoolSpec boolParameters[] = {
    { ParamIDs::bypass,           "Bypass",          false },
    { ParamIDs::leader,           "Leader SC Right", false },
    { ParamIDs::modeLeaderAlways, "Leader Always",   false },
    { ParamIDs::modeGreaterWins,  "Greater Wins",    true  },
    { ParamIDs::modeTrajectory,   "Trajectory",      false },
    { ParamIDs::nullTest,         "Null Test",       false },
};

// For example, Threshold spans -80 to 0 dB in 0.5 dB steps and starts at -40 dB.
constexpr FloatSpec floatParameters[] = {
    { ParamIDs::threshold,     "Threshold",      -80.0f,   0.0f, 0.5f,  -40.0f, "dB" },
    { ParamIDs::sweep,         "Target End",      60.0f, 160.0f, 1.0f,  120.0f, "Hz" },
    { ParamIDs::more,          "More",             0.0f,   1.0f, 0.01f,   0.0f, ""   },
    { ParamIDs::output,        "Output",         -12.0f,  12.0f, 0.1f,    0.0f, "dB" },
    { ParamIDs::dryWet,        "Dry/Wet",          0.0f,   1.0f, 0.01f,   1.0f, ""   },
    { ParamIDs::saturation,    "Saturation",       0.0f,   1.0f, 0.01f,   0.0f, ""   },
    { ParamIDs::hpf,           "Target Start",    20.0f, 100.0f, 1.0f,   20.0f, "Hz" },
    { ParamIDs::tighten,       "Tighten",          0.0f,   1.0f, 0.01f,   0.0f, ""   },
    { ParamIDs::tightenWindow, "Tighten Window",   2.0f,  80.0f, 0.1f,   20.0f, "ms" },
    { ParamIDs::scTrim,        "SC Trim",        -24.0f,  24.0f, 0.1f,    0.0f, "dB" },
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addSharedParameters (layout, true);
    return layout;
}

void addSharedParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, bool withSidechainTrim)
{
    for (const auto& p : boolParameters)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { p.id, 0 },
                                                                p.name, p.defaultValue));

    for (const auto& p : floatParameters)
    {
        // strcmp compares the text of the IDs. Skipping an entry keeps the rest in table order, so
        // the reduced layout is the full host order minus "scTrim".
        if (! withSidechainTrim && std::strcmp (p.id, ParamIDs::scTrim) == 0)
            continue;

        // The range's third argument is the step, so the host only sets multiples of it counted
        // from the minimum.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { p.id, 0 }, p.name,
            juce::NormalisableRange<float> (p.minimum, p.maximum, p.step),
            p.defaultValue, juce::AudioParameterFloatAttributes().withLabel (p.label)));
    }
}
