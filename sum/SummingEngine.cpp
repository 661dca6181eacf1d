#include "sum/SummingEngine.h"

#include "engine/SorvantisProcessor.h"

void prepareSummingEngine (SorvantisProcessor& p, double, int maximumBlockSize)
{
    p.bridgeReadOffset = 2 * maximumBlockSize;
}

void processSummingBlock (SorvantisProcessor& p, juce::AudioBuffer<float>& buffer)
{
    // Bypassed, or nothing prepared yet: the host's block passes untouched.
    if ((p.bypassParam != nullptr && p.bypassParam->load() > 0.5f) || p.bandFrequencies.empty())
        return;

    buffer.clear();
}
