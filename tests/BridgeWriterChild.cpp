// A separate process that publishes one block into a named bridge section, the
// way a send instance in another host would, and ends without freeing its slot.
//
//   BridgeWriterChild <section name> <group> <position> <count> <sample rate> [hold]
//
// The section name "-" stands for the user's own section, wherever this process
// finds it.
// Exit status: the slot index it claimed, 200 when it got none, 201 on bad usage.
// With "hold" it keeps the section mapped instead of ending: it writes the slot
// index (or 200) as one byte to its standard output and waits to be killed.

#include "tests/BridgeTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <csignal>
#include <sys/prctl.h>

int main (int argc, char** argv)
{
    if (argc != 6 && ! (argc == 7 && std::strcmp (argv[6], "hold") == 0))
        return 201;

    const std::string name = std::strcmp (argv[1], "-") == 0 ? bridgeSectionNameForCurrentUser() : argv[1];
    const int group = std::atoi (argv[2]);
    const std::int64_t position = std::strtoll (argv[3], nullptr, 10);
    const int count = std::atoi (argv[4]);
    const double sampleRate = std::strtod (argv[5], nullptr);
    const bool hold = argc == 7;

    // A held writer must not outlive a test that dies before it can kill it.
    if (hold)
        prctl (PR_SET_PDEATHSIG, SIGKILL);

    auto mapping = openBridgeMapping (name);
    const int slot = claimBridgeSlot (mapping);

    if (slot >= 0)
    {
        std::vector<float> left ((size_t) count), right ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            left[(size_t) i] = BridgeTestSupport::childLeftSample (i);
            right[(size_t) i] = BridgeTestSupport::childRightSample (i);
        }

        writeBridgeBlock (mapping, slot, group, left.data(), right.data(), count, sampleRate, position);
    }

    const unsigned char status = slot >= 0 ? (unsigned char) slot : 200;

    if (hold)
    {
        if (write (STDOUT_FILENO, &status, 1) != 1)
            return 201;

        for (;;)
            pause();
    }

    return status;
}
