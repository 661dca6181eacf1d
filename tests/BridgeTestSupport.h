#pragma once

#include "bridge/PVBridge.h"

#include <atomic>
#include <string>

#include <unistd.h>

namespace BridgeTestSupport
{
/** A section name that no other process and no other test of this process uses,
    so that tests running side by side never share a section, and never touch the
    one that real plug-ins of this user share. */
inline std::string makeScratchSectionName()
{
    static std::atomic<int> counter { 0 };
    return "/SorvantisPVBridgeTest." + std::to_string (geteuid()) + "." + std::to_string (getpid())
           + "." + std::to_string (counter++);
}

/** The signal the writer process publishes, so the reading test can recognise it. */
inline float childLeftSample (int index) { return 0.25f + 0.001f * (float) index; }
inline float childRightSample (int index) { return -0.5f - 0.002f * (float) index; }

/** A fresh, all-zero section of its own for one test; unmapped and removed afterwards. */
class ScratchBridge
{
public:
    ScratchBridge()
    {
        SharedSection::remove (name);
        mapping = openBridgeMapping (name);
    }

    ~ScratchBridge()
    {
        closeBridgeMapping (mapping);
        SharedSection::remove (name);
    }

    BridgeSlot& slot (int index) { return mapping.slots()[index]; }

    const std::string name = makeScratchSectionName();
    BridgeMapping mapping;
};
} // namespace BridgeTestSupport
