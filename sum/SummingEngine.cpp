#include "sum/SummingEngine.h"

#include "engine/SorvantisProcessor.h"

void prepareSummingEngine (SorvantisProcessor& p, double, int maximumBlockSize)
{
    p.bridgeReadOffset = 2 * maximumBlockSize;
}

void processSummingBlock (SorvantisProcessor&, juce::AudioBuffer<float>& buffer)
{
    buffer.clear();
}
