// A separate process that publishes one block into a named bridge section, the
// way a send instance in another host would, and exits without freeing its slot.
//
//   BridgeWriterChild <section name> <group> <position> <count> <sample rate>
//
// Exit status: the slot index it claimed, 200 when it got none, 201 on bad usage.

#include "tests/BridgeTestSupport.h"

#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 6)
        return 201;

    const std::string name = argv[1];
    const int group = std::atoi (argv[2]);
    const std::int64_t position = std::strtoll (argv[3], nullptr, 10);
    const int count = std::atoi (argv[4]);
    const double sampleRate = std::strtod (argv[5], nullptr);

    auto mapping = openBridgeMapping (name);
    const int slot = claimBridgeSlot (mapping);

    if (slot < 0)
        return 200;

    std::vector<float> left ((size_t) count), right ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        left[(size_t) i] = BridgeTestSupport::childLeftSample (i);
        right[(size_t) i] = BridgeTestSupport::childRightSample (i);
    }

    writeBridgeBlock (mapping, slot, group, left.data(), right.data(), count, sampleRate, position);
    return slot;
}
