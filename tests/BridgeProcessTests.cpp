#include "engine/SorvantisProcessor.h"
#include "tests/BridgeTestSupport.h"
#include "tests/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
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
    HeldWriter (const std::string& sectionName, int group, std::int64_t position, int count, double sampleRate = 48000.0)
    {
        int pipeEnds[2] {};

        if (pipe (pipeEnds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

        auto args = writerArguments (sectionName, group, position, count, sampleRate);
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

    // The section is the same whichever process creates it.
    auto section = SharedSection::open (name, bridgeSectionBytes);
    ASSERT_NE (section.view, nullptr);

    const Publication publications[] = {
        { 2, 48000, 512, 44100.0 },
        { bridgeMasterGroup, 65530, 10, 96000.0 },
    };

    // Writers that stay alive, so that each keeps its slot while the next claims.
    std::vector<std::unique_ptr<HeldWriter>> writers;

    for (int slot = 0; slot < (int) std::size (publications); ++slot)
    {
        const auto& p = publications[slot];
        writers.push_back (std::make_unique<HeldWriter> (name, p.group, p.position, p.count, p.sampleRate));
        ASSERT_EQ (writers.back()->claimedSlot(), slot);
    }

    for (int slot = 0; slot < (int) std::size (publications); ++slot)
    {
        SCOPED_TRACE ("slot " + std::to_string (slot));
        const auto& p = publications[slot];
        const void* view = section.view;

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

    // As long as this process still has the section, opening it again frees
    // nothing: the killed writer's slot waits for a claim or a sweep (below,
    // EndedOwners), while this process's claim stays owned.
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

/** Whether a summing read of [position, position + n) finds group g. */
bool groupHeard (const BridgeMapping& mapping, int g, std::int64_t position, int n)
{
    constexpr int groups = bridgeMasterGroup + 1;
    std::vector<std::vector<float>> left (groups, std::vector<float> ((size_t) n)), right = left;
    float* leftPointers[groups];
    float* rightPointers[groups];

    for (int i = 0; i < groups; ++i)
    {
        leftPointers[i] = left[(size_t) i].data();
        rightPointers[i] = right[(size_t) i].data();
    }

    bool present[groups] {};
    readBridgeBlock (mapping, leftPointers, rightPointers, present, groups, n, position);
    return present[g];
}

class EndedOwners : public ::testing::TestWithParam<SectionPlace>
{
};

// Owners of every kind side by side in one section, which this process keeps
// mapped throughout: a send in another process that is killed, one that
// lives on, one that ends without releasing its slot, and two claims of this
// process, through this mapping and through another one (as a second plug-in
// module in the same host has).
TEST_P (EndedOwners, LoseTheirSlotsWhileOthersKeepTheSectionAndNoLiveOwnerEverDoes)
{
    const auto name = BridgeTestSupport::makeScratchSectionName (GetParam());
    SharedSection::remove (name);
    const RemoveAtEnd removeAtEnd { name };

    auto mapping = openBridgeMapping (name);
    ASSERT_NE (mapping.view, nullptr);
    auto otherModule = openBridgeMapping (name);
    ASSERT_NE (otherModule.view, nullptr);

    constexpr std::int64_t stretch = 48000;
    constexpr int n = 512;
    constexpr int killedGroup = 3;

    HeldWriter killed (name, killedGroup, stretch, n);
    ASSERT_EQ (killed.claimedSlot(), 0);
    HeldWriter living (name, 4, stretch, n);
    ASSERT_EQ (living.claimedSlot(), 1);
    ASSERT_EQ (claimBridgeSlot (mapping), 2);
    ASSERT_EQ (claimBridgeSlot (otherModule), 3);
    ASSERT_EQ (runWriterProcess (name, 5, stretch, n, 48000.0), 4);

    EXPECT_TRUE (groupHeard (mapping, killedGroup, stretch, n));
    killed.kill();

    // The killed send and the one that ended go; everyone alive stays.
    EXPECT_EQ (freeBridgeSlotsOfEndedOwners (mapping), 2);
    const bool stillOwned[] { false, true, true, true, false };

    for (int s = 0; s < (int) std::size (stillOwned); ++s)
        EXPECT_EQ (mapping.slots()[s].ownerToken.load() != 0, stillOwned[s]) << "slot " << s;

    EXPECT_FALSE (groupHeard (mapping, killedGroup, stretch, n)) << "playing over the killed send's stretch again";
    EXPECT_EQ (freeBridgeSlotsOfEndedOwners (otherModule), 0) << "a second sweep, from the other mapping";
    EXPECT_EQ (claimBridgeSlot (mapping), 0);
    EXPECT_EQ (claimBridgeSlot (mapping), 4);

    // A claim frees what ended since, before it picks.
    living.kill();
    EXPECT_EQ (claimBridgeSlot (otherModule), 1);

    // A released slot is free for another process at once.
    releaseBridgeSlot (mapping, 2);
    EXPECT_EQ (runWriterProcess (name, 0, stretch, n, 48000.0), 2);

    closeBridgeMapping (otherModule);
    closeBridgeMapping (mapping);
}

INSTANTIATE_TEST_SUITE_P (BridgeAcrossProcesses, EndedOwners,
                          ::testing::Values (SectionPlace::sharedMemory, SectionPlace::runtimeDirectory));

// A summing plug-in that keeps playing while a host restarts a crashed send:
// its own sweep frees the dead send's slot, and the stretch that send last
// published is not summed again when playback passes over it. A send that
// died before the sum was prepared is gone when the preparation ends.
TEST (BridgeAcrossProcesses, ASummingPluginStopsHearingAKilledSendWithinASecond)
{
    const auto& name = BridgeTestSupport::ScratchModuleSection::moduleSectionName();
    ASSERT_FALSE (name.empty()) << "this program's bridge section is not set up";

    constexpr int block = 512;
    constexpr std::int64_t stretch = 96000;
    constexpr int group = 2;

    HeldWriter diedBefore (name, group + 1, stretch, block);
    const int earlySlot = diedBefore.claimedSlot();
    ASSERT_GE (earlySlot, 0);
    diedBefore.kill();

    SorvantisProcessor sum (SorvantisProcessor::Variant::summing);
    TestPlayHead playHead;
    sum.setPlayHead (&playHead);
    sum.setRateAndBufferSizeDetails (48000.0, block);
    sum.prepareToPlay (48000.0, block);
    playHead.timeInSamples = stretch + sum.bridgeReadOffset;
    EXPECT_EQ (getBridgeMapping().slots()[earlySlot].ownerToken.load(), 0) << "a send that died before preparation";

    // How many samples of the stretch the sum reads as the send published them.
    const auto samplesHeard = [&] {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        sum.processBlock (buffer, midi);

        int heard = 0;

        for (int i = 0; i < block; ++i)
            heard += sum.bridgeLeft[group][(size_t) i] == BridgeTestSupport::childLeftSample (i) ? 1 : 0;

        return heard;
    };

    HeldWriter send (name, group, stretch, block);
    const int slot = send.claimedSlot();
    ASSERT_GE (slot, 0);
    ASSERT_EQ (samplesHeard(), block);

    send.kill();
    const auto& owner = getBridgeMapping().slots()[slot].ownerToken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (1);

    while (owner.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_EQ (owner.load(), 0) << "the killed send's slot is still owned after a second";
    EXPECT_EQ (samplesHeard(), 0);
    EXPECT_TRUE (std::all_of (sum.bridgeLeft[group].begin(), sum.bridgeLeft[group].end(), [] (float x) { return x == 0.0f; }));

    sum.setPlayHead (nullptr);
}

/** Polls the condition every millisecond until it holds; false when it still
    does not after the given patience. */
template <typename Condition>
bool holdsWithin (std::chrono::milliseconds patience, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** The threads of this process: id and name. */
std::map<pid_t, std::string> threadsOfThisProcess()
{
    std::map<pid_t, std::string> threads;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::string name;
        std::getline (std::ifstream (task.path() / "comm"), name);
        threads[(pid_t) std::stoi (task.path().filename().string())] = name;
    }

    return threads;
}

/** Waits until the threads of this process are those given; a thread that a
    join has just waited for may still be listed for a few microseconds. */
bool threadsBecome (const std::map<pid_t, std::string>& expected)
{
    return holdsWithin (std::chrono::seconds (1), [&] { return threadsOfThisProcess() == expected; });
}

/** Holds threads of this process at their very end, once everything they ran
    has returned, until let go: like threads that a busy machine does not run
    for a while just then. A signal makes each thread leave a value under a
    key whose destructor, which runs last on that thread, waits on a pipe. */
class ThreadsHeldAtTheirEnd
{
public:
    explicit ThreadsHeldAtTheirEnd (const std::vector<pid_t>& threads)
    {
        EXPECT_EQ (pipe (pipeEnds), 0);
        EXPECT_EQ (pthread_key_create (&key, waitAtTheEnd), 0);

        struct sigaction action {};
        action.sa_handler = [] (int) {
            pthread_setspecific (key, &key);
            ++marked;
        };
        action.sa_flags = SA_RESTART;
        sigaction (SIGUSR2, &action, &previousAction);

        for (const auto thread : threads)
            EXPECT_EQ (syscall (SYS_tgkill, getpid(), thread, SIGUSR2), 0);

        EXPECT_TRUE (holdsWithin (patience, [&] { return marked.load() == (int) threads.size(); })) << "threads not marked";
    }

    /** Lets every held thread go, then waits until each has passed its end. */
    ~ThreadsHeldAtTheirEnd()
    {
        letGo();
        EXPECT_TRUE (holdsWithin (patience, [] { return passed.load() == marked.load(); })) << "held threads that never ended";
        close (pipeEnds[0]);
        pthread_key_delete (key);
        sigaction (SIGUSR2, &previousAction, nullptr);
        marked = reachedTheirEnd = passed = 0;
    }

    /** Whether a held thread has come to its end within a few seconds. */
    bool oneReachesItsEnd() const { return holdsWithin (patience, [] { return reachedTheirEnd.load() > 0; }); }

    /** Lets go of the threads held now and of all that come to their end later. */
    void letGo()
    {
        if (pipeEnds[1] >= 0)
            close (std::exchange (pipeEnds[1], -1));
    }

private:
    static void waitAtTheEnd (void*)
    {
        ++reachedTheirEnd;
        char byte = 0;
        static_cast<void> (read (pipeEnds[0], &byte, 1)); // returns once the writing end is closed
        ++passed;
    }

    static constexpr std::chrono::seconds patience { 5 };
    static inline pthread_key_t key {};
    static inline int pipeEnds[2] { -1, -1 };
    static inline std::atomic<int> marked { 0 }, reachedTheirEnd { 0 }, passed { 0 };
    struct sigaction previousAction {};
};

/** Whether some open file description holds a lock on a byte of the slot. */
bool slotIsLocked (const std::string& sectionName, int slot)
{
    const int probe = open (BridgeTestSupport::objectPath (sectionName).c_str(), O_RDWR | O_CLOEXEC);
    auto range = BridgeTestSupport::slotLockRange (slot, F_WRLCK);
    const bool locked = probe < 0 || fcntl (probe, F_OFD_GETLK, &range) != 0 || range.l_type != F_UNLCK;
    close (probe);
    return locked;
}

/** A summing plug-in as a host has it once it has prepared it for playback:
    its sweep thread runs. */
std::unique_ptr<SorvantisProcessor> makePreparedSummingPlugin()
{
    auto sum = std::make_unique<SorvantisProcessor> (SorvantisProcessor::Variant::summing);
    sum->setRateAndBufferSizeDetails (48000.0, 512);
    sum->prepareToPlay (48000.0, 512);
    return sum;
}

struct SummingPluginsLife
{
    const char* description;
    int atOnce;
    int rounds;
};

void PrintTo (const SummingPluginsLife& c, std::ostream* os) { *os << c.description; }

class SweepThreads : public ::testing::TestWithParam<SummingPluginsLife>
{
};

// A host may delete its last summing plug-in and unload the library at once:
// by then no thread that the plug-ins started may still run, not even on its
// way out (which is the library's code too), and none may have been cut off
// in a sweep while holding a slot's lock, which would keep that slot from
// every later claim. The sweep threads are held at their very end, as a busy
// machine may hold them, while the host destroys the plug-ins. The free slots
// carry tokens of owners that have ended, so the sweeps have slots to lock
// and free meanwhile.
TEST_P (SweepThreads, EndBeforeTheSummingPluginsThatStartedThemAreGone)
{
    const auto& c = GetParam();
    const auto& name = BridgeTestSupport::ScratchModuleSection::moduleSectionName();
    ASSERT_FALSE (name.empty()) << "this program's bridge section is not set up";
    auto* const slots = getBridgeMapping().slots();

    std::vector<int> endedOwnersSlots;

    for (int s = 0; s < bridgeSlotCount; ++s)
        if (slots[s].ownerToken.load() == 0)
            endedOwnersSlots.push_back (s);

    const auto threadsBefore = threadsOfThisProcess();

    for (int round = 0; round < c.rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::vector<std::unique_ptr<SorvantisProcessor>> sums;

        for (int i = 0; i < c.atOnce; ++i)
            sums.push_back (makePreparedSummingPlugin());

        for (const int s : endedOwnersSlots)
            slots[s].ownerToken.store (makeBridgeOwnerToken (999'999u, (std::uint32_t) s));

        std::vector<pid_t> started;

        for (const auto& [thread, threadName] : threadsOfThisProcess())
            if (threadsBefore.count (thread) == 0)
                started.push_back (thread);

        ASSERT_EQ ((int) started.size(), c.atOnce) << "one sweep thread per summing plug-in";

        // The host destroys its plug-ins one by one while their sweep threads
        // are held at their end; a watcher notes how many are gone meanwhile.
        ThreadsHeldAtTheirEnd held (started);
        std::atomic<int> destroyed { 0 };
        int destroyedWhileHeld = -1;

        std::thread watcher ([&] {
            EXPECT_TRUE (held.oneReachesItsEnd()) << "a destroyed plug-in's sweep thread never came to its end";

            // However long the thread is held, its plug-in is not gone before it.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            destroyedWhileHeld = destroyed.load();
            held.letGo();
        });

        for (auto& sum : sums)
        {
            sum.reset();
            ++destroyed;
        }

        watcher.join();
        EXPECT_EQ (destroyedWhileHeld, 0) << "summing plug-ins were gone while their sweep threads still ran";
        EXPECT_TRUE (threadsBecome (threadsBefore)) << "a thread the plug-ins started is left in the process";
    }

    for (const int s : endedOwnersSlots)
        EXPECT_FALSE (slotIsLocked (name, s)) << "slot " << s;

    // Whatever the last sweeps left owned is free for the taking.
    const auto stillOwned = std::count_if (endedOwnersSlots.begin(), endedOwnersSlots.end(),
                                           [&] (int s) { return slots[s].ownerToken.load() != 0; });
    EXPECT_EQ (freeBridgeSlotsOfEndedOwners(), (int) stillOwned);
}

INSTANTIATE_TEST_SUITE_P (BridgeAcrossProcesses, SweepThreads,
                          ::testing::Values (SummingPluginsLife { "several at once", 4, 2 },
                                             SummingPluginsLife { "one after another", 1, 3 }));

// Hosts delete plug-ins on their message thread, which must not stall. A
// summing plug-in's sweep thread spends nearly all its time waiting for its
// next round, a quarter of a second away; deleting the plug-in wakes it
// rather than waiting that round out. So several plug-ins, each deleted a
// moment after its preparation, go in less than one round in all.
TEST (BridgeAcrossProcesses, DeletingSummingPluginsWaitsOutNoSweepRound)
{
    constexpr int plugIns = 4;
    constexpr auto sweepRound = std::chrono::milliseconds (250);
    std::chrono::steady_clock::duration deleting {};

    for (int i = 0; i < plugIns; ++i)
    {
        auto sum = makePreparedSummingPlugin();

        // Long enough for the sweep thread's first round, short beside the next.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        const auto start = std::chrono::steady_clock::now();
        sum.reset();
        deleting += std::chrono::steady_clock::now() - start;
    }

    EXPECT_LT (deleting, sweepRound) << "deleting " << plugIns << " summing plug-ins took "
                                     << std::chrono::duration_cast<std::chrono::milliseconds> (deleting).count() << " ms";
}
} // namespace
