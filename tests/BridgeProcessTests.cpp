#include "tests/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using BridgeTestSupport::SectionPlace;

std::vector<std::string> writerArguments (const std::string& sectionName, int group, std::int64_t position, int count,
                                          double sampleRate)
{
    return { SORVANTIS_BRIDGE_WRITER_CHILD, sectionName, std::to_string (group), std::to_string (position),
             std::to_string (count), std::to_string (sampleRate) };
}

/** Pointers to the strings, ending with a null one, as exec takes them. */
std::vector<char*> nullTerminated (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& string : strings)
        pointers.push_back (string.data());

    pointers.push_back (nullptr);
    return pointers;
}

pid_t spawnWriter (std::vector<std::string> args, const posix_spawn_file_actions_t* fileActions,
                   char* const* environment = environ)
{
    const auto argv = nullTerminated (args);
    pid_t child = 0;
    return posix_spawn (&child, argv[0], fileActions, nullptr, argv.data(), environment) == 0 ? child : -1;
}

/** Runs the writer program in a process of its own and returns its exit status. */
int runWriterProcess (const std::string& sectionName, int group, std::int64_t position, int count, double sampleRate,
                      char* const* environment = environ)
{
    const pid_t child = spawnWriter (writerArguments (sectionName, group, position, count, sampleRate), nullptr, environment);

    if (child < 0)
        return -1;

    int status = 0;

    if (waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}

/** A writer process that claims a slot, publishes one block and then keeps the
    section mapped until it is killed, like a send instance in a host that
    crashes later. */
class HeldWriter
{
public:
    HeldWriter (const std::string& sectionName, int group, std::int64_t position, int count)
    {
        int pipeEnds[2] {};

        if (pipe (pipeEnds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

        auto args = writerArguments (sectionName, group, position, count, 48000.0);
        args.push_back ("hold");
        child = spawnWriter (std::move (args), &actions);

        posix_spawn_file_actions_destroy (&actions);
        close (pipeEnds[1]);
        readEnd = pipeEnds[0];
    }

    ~HeldWriter()
    {
        kill();

        if (readEnd >= 0)
            close (readEnd);
    }

    /** The slot the writer claimed once it has published, or -1 when it could
        not tell within a few seconds. */
    int claimedSlot()
    {
        constexpr int patienceMs = 10'000;
        pollfd waiting { readEnd, POLLIN, 0 };
        unsigned char slot = 0;

        if (child < 0 || poll (&waiting, 1, patienceMs) != 1 || read (readEnd, &slot, 1) != 1)
            return -1;

        return slot;
    }

    /** Ends the writer the hard way: it gets no chance to release anything. */
    void kill()
    {
        if (child < 0)
            return;

        ::kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        child = -1;
    }

private:
    pid_t child = -1;
    int readEnd = -1;
};

/** Removes a section's name when the test ends, however it ends. */
struct RemoveAtEnd
{
    ~RemoveAtEnd() { SharedSection::remove (sectionName); }
    std::string sectionName;
};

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
    const RemoveAtEnd removeAtEnd { name };

    // This process holds the section throughout, so the slots of the writers
    // outlive them; the section is the same whichever process creates it.
    auto section = SharedSection::open (name, bridgeSectionBytes);
    ASSERT_NE (section.view, nullptr);

    const Publication publications[] = {
        { 2, 48000, 512, 44100.0 },
        { bridgeMasterGroup, 65530, 10, 96000.0 },
    };

    for (int slot = 0; slot < (int) std::size (publications); ++slot)
    {
        const auto& p = publications[slot];
        ASSERT_EQ (runWriterProcess (name, p.group, p.position, p.count, p.sampleRate), slot);
    }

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

class SectionLifetime : public ::testing::TestWithParam<SectionPlace>
{
};

TEST_P (SectionLifetime, SlotsOfAKilledProcessComeFreeOnceNoProcessHoldsTheSection)
{
    const auto name = BridgeTestSupport::makeScratchSectionName (GetParam());
    SharedSection::remove (name);
    const RemoveAtEnd removeAtEnd { name };

    HeldWriter writer (name, 3, 48000, 512);
    ASSERT_EQ (writer.claimedSlot(), 0);

    // While the writer lives, what it owns stays owned for everyone who opens
    // the section, and this process claims beside it.
    auto view = openBridgeMapping (name);
    ASSERT_NE (view.view, nullptr);
    EXPECT_NE (view.slots()[0].ownerToken.load(), 0);
    EXPECT_EQ (view.slots()[0].endPosition.load(), 48512);
    EXPECT_EQ (view.slots()[0].leftRing[48000], BridgeTestSupport::childLeftSample (0));
    ASSERT_EQ (claimBridgeSlot (view), 1);

    writer.kill();

    // As long as this process still has the section, the killed writer's slot
    // stays owned too: nobody can tell that its owner has gone.
    auto second = openBridgeMapping (name);
    ASSERT_NE (second.view, nullptr);
    EXPECT_NE (second.slots()[0].ownerToken.load(), 0);
    EXPECT_NE (second.slots()[1].ownerToken.load(), 0);
    EXPECT_EQ (second.slots()[0].endPosition.load(), 48512);
    closeBridgeMapping (second);
    closeBridgeMapping (view);

    // Nobody has it now: the next opener finds every slot free and unpublished.
    auto fresh = openBridgeMapping (name);
    ASSERT_NE (fresh.view, nullptr);

    for (int s = 0; s < bridgeSlotCount; ++s)
    {
        EXPECT_EQ (fresh.slots()[s].ownerToken.load(), 0) << "slot " << s;
        EXPECT_EQ (fresh.slots()[s].endPosition.load(), 0) << "slot " << s;
    }

    closeBridgeMapping (fresh);

    // So does a new process: it gets the lowest slot again.
    EXPECT_EQ (runWriterProcess (name, 0, 0, 16, 48000.0), 0);
}

INSTANTIATE_TEST_SUITE_P (BridgeAcrossProcesses, SectionLifetime,
                          ::testing::Values (SectionPlace::sharedMemory, SectionPlace::runtimeDirectory));

/** This process's environment with XDG_RUNTIME_DIR set to value, or without it for null. */
std::vector<std::string> environmentWithRuntimeDir (const char* value)
{
    std::vector<std::string> variables;

    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "XDG_RUNTIME_DIR=", 16) != 0)
            variables.emplace_back (*variable);

    if (value != nullptr)
        variables.push_back (std::string ("XDG_RUNTIME_DIR=") + value);

    return variables;
}

/** XDG_RUNTIME_DIR of the summing (this) process and of the sending (child) one. */
struct RuntimeDirVariables
{
    const char* description;
    bool sumHasIt;
    enum { none, sameFolder, otherFolder } send;
};

void PrintTo (const RuntimeDirVariables& c, std::ostream* os) { *os << c.description; }

class EnvironmentsOfTwoProcesses : public ::testing::TestWithParam<RuntimeDirVariables>
{
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv ("XDG_RUNTIME_DIR"))
            savedRuntimeDir = value;

        auto pattern = savedRuntimeDir + "/other-XXXXXX";
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        otherFolder = pattern;
    }

    void TearDown() override
    {
        setenv ("XDG_RUNTIME_DIR", savedRuntimeDir.c_str(), 1);
        rmdir (otherFolder.c_str());
    }

    std::string savedRuntimeDir, otherFolder;
};

// A host started from the desktop and a plug-in process (or a second host)
// started through ssh, sudo or a service see different environments; the send
// of one and the sum of the other must still meet in one section.
TEST_P (EnvironmentsOfTwoProcesses, ShareOneSection)
{
    const auto& c = GetParam();

    if (! c.sumHasIt)
        unsetenv ("XDG_RUNTIME_DIR");

    const auto name = bridgeSectionNameForCurrentUser();
    SharedSection::remove (name);
    const RemoveAtEnd removeAtEnd { name };

    auto sum = openBridgeMapping (name);
    ASSERT_NE (sum.view, nullptr);

    const char* sendsRuntimeDir = c.send == RuntimeDirVariables::none         ? nullptr
                                  : c.send == RuntimeDirVariables::sameFolder ? savedRuntimeDir.c_str()
                                                                              : otherFolder.c_str();
    auto sendsEnvironment = environmentWithRuntimeDir (sendsRuntimeDir);
    const auto environment = nullTerminated (sendsEnvironment);
    constexpr int group = 5, count = 256;
    constexpr std::int64_t position = 48000;
    ASSERT_EQ (runWriterProcess ("-", group, position, count, 48000.0, environment.data()), 0);

    // The sum reads the window as it would on its audio thread.
    std::vector<float> left (count), right (count);
    float* destinationsLeft[bridgeMasterGroup + 1] {};
    float* destinationsRight[bridgeMasterGroup + 1] {};
    bool present[bridgeMasterGroup + 1] {};
    destinationsLeft[group] = left.data();
    destinationsRight[group] = right.data();
    readBridgeBlock (sum, destinationsLeft, destinationsRight, present, bridgeMasterGroup + 1, count, position);

    ASSERT_TRUE (present[group]);

    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ (left[(size_t) i], BridgeTestSupport::childLeftSample (i)) << i;
        ASSERT_EQ (right[(size_t) i], BridgeTestSupport::childRightSample (i)) << i;
    }

    closeBridgeMapping (sum);
}

INSTANTIATE_TEST_SUITE_P (
    BridgeAcrossProcesses, EnvironmentsOfTwoProcesses,
    ::testing::Values (RuntimeDirVariables { "the sum with XDG_RUNTIME_DIR, the send without", true, RuntimeDirVariables::none },
                       RuntimeDirVariables { "the sum without XDG_RUNTIME_DIR, the send with it", false, RuntimeDirVariables::sameFolder },
                       RuntimeDirVariables { "each in a private folder of its own", true, RuntimeDirVariables::otherFolder }));
} // namespace
