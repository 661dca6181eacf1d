/*
 * Builds the summing plug-in's parameter layout in host order. First comes the shared set, with
 * false passed to addSharedParameters. Then comes one trim per priority, running from -48 to +48
 * dB in 0.1 dB steps with a default of 0 dB. Last come the enable switches, which default to on.
 */
#include "sum/SumParameters.h"

#include "engine/Parameters.h"
#include "engine/SorvantisProcessor.h"

namespace
{
// Range of a priority trim, in dB.
constexpr float trimMinimumDb = -48.0f;
constexpr float trimMaximumDb = 48.0f;
constexpr float trimStepDb = 0.1f;
} // namespace

namespace SumParamIDs
{
// IDs are 1-based, so trim (1) gives "scTrim1". Priority k is read from index k - 1 elsewhere.
juce::String trim (int priority) { return "scTrim" + juce::String (priority); }
juce::String enable (int priority) { return "prioEnable" + juce::String (priority); }
} // namespace SumParamIDs

juce::AudioProcessorValueTreeState::ParameterLayout createSummingParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addSharedParameters (layout, false);

    for (int priority = 1; priority <= SorvantisProcessor::numPriorities; ++priority)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { SumParamIDs::trim (priority), 0 }, "Trim " + juce::String (priority),
            juce::NormalisableRange<float> (trimMinimumDb, trimMaximumDb, trimStepDb), 0.0f,
            juce::AudioParameterFloatAttributes().withLabel ("dB")));

    // Switches start at firstSwitchablePriority (3), so with eight priorities the switches are
    // 3..8, six in all.
    for (int priority = SumParamIDs::firstSwitchablePriority; priority <= SorvantisProcessor::numPriorities; ++priority)
        layout.add (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { SumParamIDs::enable (priority), 0 }, "Enable " + juce::String (priority), true));

    return layout;
}
