// The bridge where its section does not fit: the runtime directory or /dev/shm
// on a tmpfs with less room than the section's 8 MiB, as on a machine whose
// /run/user or /dev/shm is small or nearly full. tmpfs gives an object its
// size at once but its pages only when they are first stored into, and a
// store into a page it cannot provide dies of SIGBUS.
//
// The program mounts such a file system (4 MiB) at a folder of its own, and a
// second one over /dev/shm, in a mount namespace that only it sees; without
// privileges it makes a user namespace of its own for that. A user namespace
// can only be entered while the process has one thread, so this happens in
// main, before the framework or the tests start any.

#include "bridge/PVBridge.h"
#include "engine/SorvantisProcessor.h"
#include "send/SorvantisSendProcessor.h"
#include "tests/BridgeTestSupport.h"
#include "tests/TestPlayHead.h"
#include "tests/TestProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
constexpr const char* smallFileSystemSize = "4m";

/** Where the small file systems are, or why there are none. */
struct SmallFileSystems
{
    std::string folder; // a private folder (0700, this user's) on one; empty when not mounted
    bool overDevShm = false;
    std::string whyNot;
};

SmallFileSystems& smallFileSystems()
{
    static SmallFileSystems mounted;
    return mounted;
}

std::string failure (const char* step)
{
    return std::string (step) + ": " + std::strerror (errno);
}

bool writeFile (const char* path, const std::string& text)
{
    std::ofstream file (path);
    file << text;
    file.close();
    return file.good();
}

/** Enters a mount namespace of this process's own: directly where the process
    may (a privileged user), else inside a user namespace of its own, in which
    it keeps its user and group ids. */
std::string enterOwnMountNamespace()
{
    if (unshare (CLONE_NEWNS) == 0)
        return {};

    const auto uid = geteuid();
    const auto gid = getegid();

    if (unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failure ("entering a user and mount namespace of this process's own");

    const bool mapped = writeFile ("/proc/self/setgroups", "deny")
                        && writeFile ("/proc/self/uid_map", std::to_string (uid) + " " + std::to_string (uid) + " 1")
                        && writeFile ("/proc/self/gid_map", std::to_string (gid) + " " + std::to_string (gid) + " 1");

    return mapped ? std::string() : failure ("keeping the user's ids in the user namespace");
}

void mountSmallFileSystems()
{
    auto& mounted = smallFileSystems();

    if (mounted.whyNot = enterOwnMountNamespace(); ! mounted.whyNot.empty())
        return;

    // Nothing mounted here may reach the system's own namespace.
    if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    {
        mounted.whyNot = failure ("making the mounts private");
        return;
    }

    std::string folder = "/tmp/sorvantis-small-fs-XXXXXX";

    if (mkdtemp (folder.data()) == nullptr)
    {
        mounted.whyNot = failure ("making a folder to mount on");
        return;
    }

    const auto options = std::string ("size=") + smallFileSystemSize;

    if (mount ("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, (options + ",mode=0700").c_str()) != 0)
    {
        mounted.whyNot = failure ("mounting a small tmpfs");
        rmdir (folder.c_str());
        return;
    }

    mounted.folder = folder;
    mounted.overDevShm = mount ("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, (options + ",mode=1777").c_str()) == 0;
}

void unmountSmallFileSystems()
{
    const auto& mounted = smallFileSystems();

    if (mounted.folder.empty())
        return;

    umount (mounted.folder.c_str());
    rmdir (mounted.folder.c_str());
}

bool smallFileSystemMounted() { return ! smallFileSystems().folder.empty(); }

std::string whyNotTested()
{
    return "cannot mount a small tmpfs here (" + smallFileSystems().whyNot + "), so this is not tested";
}

/** Free bytes left on the file system that holds path. */
unsigned long long freeBytes (const std::string& path)
{
    struct statvfs info {};
    EXPECT_EQ (statvfs (path.c_str(), &info), 0) << path;
    return (unsigned long long) info.f_bavail * info.f_frsize;
}

using BridgeTestSupport::SectionPlace;

/** A section name on the small file system of that place. */
std::string nameOnSmallFileSystem (SectionPlace place, const char* baseName)
{
    if (place == SectionPlace::runtimeDirectory)
        return smallFileSystems().folder + "/" + baseName;

    return std::string ("/") + baseName;
}

struct RoomlessCase
{
    SectionPlace place;
    bool objectExistsAlready; // sized by an earlier creator, none of its pages allocated yet
};

void PrintTo (const RoomlessCase& c, std::ostream* os)
{
    BridgeTestSupport::PrintTo (c.place, os);
    *os << (c.objectExistsAlready ? ", object there already" : ", no object yet");
}

class SectionWithoutRoom : public ::testing::TestWithParam<RoomlessCase>
{
};

// Creator and opener alike refuse a section whose memory the file system
// cannot provide, instead of mapping it and dying of SIGBUS at a store.
TEST_P (SectionWithoutRoom, IsRefusedByItsCreatorAndEveryOpener)
{
    if (! smallFileSystemMounted())
        GTEST_SKIP() << whyNotTested();

    const auto& c = GetParam();

    if (c.place == SectionPlace::sharedMemory && ! smallFileSystems().overDevShm)
        GTEST_SKIP() << "cannot mount a small tmpfs over /dev/shm here, so this place is not tested";

    const auto name = nameOnSmallFileSystem (c.place, c.objectExistsAlready ? "existing" : "new");
    const auto path = BridgeTestSupport::objectPath (name);

    if (c.objectExistsAlready)
    {
        const int fd = open (path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (ftruncate (fd, (off_t) bridgeSectionBytes), 0);
        close (fd);
    }

    auto mapping = BridgeTestSupport::openBridgeMappingWatchingDescriptors (name);
    EXPECT_EQ (mapping.view, nullptr);
    EXPECT_EQ (claimBridgeSlot (mapping), -1);
    closeBridgeMapping (mapping);

    // What could not be had is given back: the file system is as empty as before.
    EXPECT_GT (freeBytes (path.substr (0, path.rfind ('/'))), 3ull << 20);
    SharedSection::remove (name);
}

INSTANTIATE_TEST_SUITE_P (Bridge, SectionWithoutRoom,
                          ::testing::Values (RoomlessCase { SectionPlace::runtimeDirectory, false },
                                             RoomlessCase { SectionPlace::runtimeDirectory, true },
                                             RoomlessCase { SectionPlace::sharedMemory, false },
                                             RoomlessCase { SectionPlace::sharedMemory, true }));

// Mapped by other means than a successful open (an older build's mapping, a
// file system filled after the reservation): pages the system cannot provide
// are left alone, never stored into.
TEST (Bridge, PrefaultingPagesThatCannotBeHadStopsAtTheFirstOne)
{
    if (! smallFileSystemMounted())
        GTEST_SKIP() << whyNotTested();

    const auto path = smallFileSystems().folder + "/unreserved";
    const int fd = open (path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (ftruncate (fd, (off_t) bridgeSectionBytes), 0);

    void* const view = mmap (nullptr, bridgeSectionBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE (view, MAP_FAILED);

    SharedSection::prefault (view, bridgeSectionBytes);

    // Still here, with the file system filled as far as it goes.
    EXPECT_EQ (freeBytes (smallFileSystems().folder), 0ull);

    munmap (view, bridgeSectionBytes);
    close (fd);
    unlink (path.c_str());
}

/** Plays blocks of a steady tone through a processor at an advancing timeline. */
struct Playback
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int block = 512;

    explicit Playback (juce::AudioProcessor& p) : processor (p)
    {
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (sampleRate, block);
        processor.prepareToPlay (sampleRate, block);
    }

    ~Playback() { processor.setPlayHead (nullptr); }

    static float tone (std::int64_t t) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * (double) t / sampleRate); }

    /** The output of one block at the timeline position t, with the tone as input when withInput. */
    juce::AudioBuffer<float> play (std::int64_t t, bool withInput)
    {
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), block);
        buffer.clear();

        for (int ch = 0; ch < 2 && withInput; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, tone (t + i));

        playHead.timeInSamples = t;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    juce::AudioProcessor& processor;
    TestPlayHead playHead;
};

// Tried with the released plug-ins, the host died of SIGBUS at the summing
// plug-in's preparation. Now both work on as when the section cannot be
// created at all: the send publishes nothing and leaves its track as late as
// it reports, the sum outputs no correction and suggests no trim.
TEST (PluginsWithoutRoomForTheSection, WorkOnAsWithoutABridge)
{
    if (! smallFileSystemMounted())
        GTEST_SKIP() << whyNotTested();

    setenv (SharedSection::testRuntimeDirectoryVariable, smallFileSystems().folder.c_str(), 1);
    ASSERT_EQ (bridgeSectionNameForCurrentUser(), smallFileSystems().folder + "/" + bridgeSectionBaseName);

    SorvantisSendProcessor send;
    SorvantisProcessor sum (SorvantisProcessor::Variant::summing);
    EXPECT_EQ (getBridgeMapping().view, nullptr);
    EXPECT_EQ (send.getBridgeSlot(), -1);

    Playback sending (send), summing (sum);
    EXPECT_EQ (send.getLatencySamples(), 2 * Playback::block);

    int sendSamplesOffTheDelay = 0;
    float sumPeak = 0.0f;

    for (std::int64_t t = 48000; t < 48000 + 100 * Playback::block; t += Playback::block)
    {
        const auto sent = sending.play (t, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < Playback::block; ++i)
                sendSamplesOffTheDelay += sent.getSample (ch, i) != Playback::tone (t + i - 2 * Playback::block) ? 1 : 0;

        sumPeak = std::max (sumPeak, summing.play (t, false).getMagnitude (0, Playback::block));
    }

    // The delay's first samples are its silence, on both channels; every
    // later one is the tone, that late.
    EXPECT_EQ (sendSamplesOffTheDelay, 2 * send.getLatencySamples());
    EXPECT_EQ (sumPeak, 0.0f);

    for (const auto& suggestion : sum.trimSuggestions)
        EXPECT_EQ (suggestion.load(), SorvantisProcessor::noTrimSuggestion);
}
} // namespace

int main (int argc, char** argv)
{
    mountSmallFileSystems();
    const int result = runTestProgram (argc, argv);
    unmountSmallFileSystems();
    return result;
}
