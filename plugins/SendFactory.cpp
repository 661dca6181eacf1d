/*
 * Creates a new send processor for each plug-in instance requested.
 */
#include "send/SorvantisSendProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvantisSendProcessor();
}
