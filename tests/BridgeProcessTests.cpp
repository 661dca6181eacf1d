#include "tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
/** Runs the writer program in a process of its own and returns its exit status. */
int runWriterProcess (const std::string& sectionName, int group, std::int64_t position, int count, double sampleRate)
{
    std::vector<std::string> args { SORVANTIS_BRIDGE_WRITER_CHILD, sectionName, std::to_string (group),
                                    std::to_string (position), std::to_string (count), std::to_string (sampleRate) };
    std::vector<char*> argv;

    for (auto& arg : args)
        argv.push_back (arg.data());

    argv.push_back (nullptr);

    pid_t child = 0;

    if (posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;

    int status = 0;

    if (waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}

// Reads a field straight from the section's bytes at its documented offset, the
// way a reader built from another copy of the code would.
template <typename Value>
Value fieldAt (const void* section, int slot, std::size_t offset)
{
    Value value {};
    std::memcpy (&value, static_cast<const char*> (section) + (std::size_t) slot * 524312 + offset, sizeof (Value));
    return value;
}

struct Publication
{
    int group;
    std::int64_t position;
    int count;
    double sampleRate;
};

constexpr std::size_t ownerTokenOffset = 0, endPositionOffset = 8, groupIndexOffset = 16, sampleRateOffset = 20,
                      leftRingOffset = 24, rightRingOffset = 262168;

TEST (BridgeAcrossProcesses, WhatAnotherProcessPublishedLiesAtTheDocumentedOffsets)
{
    const std::string name = BridgeTestSupport::makeScratchSectionName();
    SharedSection::remove (name);

    struct RemoveAtEnd
    {
        ~RemoveAtEnd() { SharedSection::remove (sectionName); }
        std::string sectionName;
    } removeAtEnd { name };

    // The first writer creates the section; the second finds it.
    const Publication publications[] = {
        { 2, 48000, 512, 44100.0 },
        { bridgeMasterGroup, 65530, 10, 96000.0 },
    };

    for (int slot = 0; slot < (int) std::size (publications); ++slot)
    {
        const auto& p = publications[slot];
        ASSERT_EQ (runWriterProcess (name, p.group, p.position, p.count, p.sampleRate), slot);
    }

    auto section = SharedSection::open (name, bridgeSectionBytes);
    ASSERT_NE (section.view, nullptr);

    for (int slot = 0; slot < (int) std::size (publications); ++slot)
    {
        SCOPED_TRACE ("slot " + std::to_string (slot));
        const auto& p = publications[slot];
        const void* view = section.view;

        // The writers have ended without releasing: their slots stay owned.
        EXPECT_NE (fieldAt<std::int32_t> (view, slot, ownerTokenOffset), 0);
        EXPECT_EQ (fieldAt<std::int64_t> (view, slot, endPositionOffset), p.position + p.count);
        EXPECT_EQ (fieldAt<std::int32_t> (view, slot, groupIndexOffset), p.group);
        EXPECT_EQ (fieldAt<float> (view, slot, sampleRateOffset), (float) p.sampleRate);

        for (int i = 0; i < p.count; ++i)
        {
            const auto ringIndex = (std::size_t) ((p.position + i) % 65536);
            ASSERT_EQ (fieldAt<float> (view, slot, leftRingOffset + 4 * ringIndex), BridgeTestSupport::childLeftSample (i)) << i;
            ASSERT_EQ (fieldAt<float> (view, slot, rightRingOffset + 4 * ringIndex), BridgeTestSupport::childRightSample (i)) << i;
        }
    }

    // Nothing past the second slot was touched.
    EXPECT_EQ (fieldAt<std::int32_t> (section.view, 2, ownerTokenOffset), 0);

    // A claim in this process finds the two slots taken.
    auto mapping = openBridgeMapping (name);
    EXPECT_EQ (claimBridgeSlot (mapping), 2);

    closeBridgeMapping (mapping);
    SharedSection::close (section, bridgeSectionBytes);
}
} // namespace
