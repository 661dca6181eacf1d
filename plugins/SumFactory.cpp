/*
 * Creates each plug-in instance as the engine's summing variant.
 */
#include "engine/SorvantisProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvantisProcessor (SorvantisProcessor::Variant::summing);
}
