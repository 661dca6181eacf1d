// Built for Windows with MinGW-w64 by scripts/check-windows-bridge.sh, which
// only compiles and links it: linking every bridge operation makes a mistake in
// the Windows code path fail CI on Linux. Run on Windows, it publishes one block
// into a section of its own and reads it back; exit status 0 means it arrived.

#include "bridge/PVBridge.h"

#include <vector>

int main()
{
    // Never the section that the user's plug-ins share.
    if (! setBridgeSectionName (bridgeSectionNameForCurrentUser() + "LinkCheck"))
        return 1;

    const int slot = claimBridgeSlot();

    if (slot < 0)
        return 2;

    constexpr int blockLength = 64;
    constexpr std::int64_t position = 4096;
    std::vector<float> left (blockLength, 0.5f), right (blockLength, -0.5f);
    writeBridgeBlock (slot, bridgeMasterGroup, left.data(), right.data(), blockLength, 48000.0, position);

    std::vector<std::vector<float>> leftRead (bridgeMasterGroup + 1, std::vector<float> (blockLength));
    std::vector<std::vector<float>> rightRead (bridgeMasterGroup + 1, std::vector<float> (blockLength));
    std::vector<float*> leftPointers, rightPointers;

    for (int g = 0; g <= bridgeMasterGroup; ++g)
    {
        leftPointers.push_back (leftRead[(size_t) g].data());
        rightPointers.push_back (rightRead[(size_t) g].data());
    }

    bool present[bridgeMasterGroup + 1] {};
    readBridgeBlock (leftPointers.data(), rightPointers.data(), present, bridgeMasterGroup + 1, blockLength, position);
    releaseBridgeSlot (slot);

    const bool arrived = present[bridgeMasterGroup] && leftRead[bridgeMasterGroup] == left
                         && rightRead[bridgeMasterGroup] == right;
    return arrived ? 0 : 3;
}
