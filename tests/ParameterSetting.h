#pragma once

#include "engine/SorvantisProcessor.h"

/** Sets a parameter to a value in its own units (Hz, dB, a proportion), the
    way a host's automation reaches it: as a normalised value, with the
    processor's listeners told. Needs no test framework, so the benchmarks
    set up their processors with it too. */
inline void setParameter (SorvantisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
