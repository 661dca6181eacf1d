#pragma once

#include "bridge/PVBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace BridgeTestSupport
{
/** The two places a section can live outside Windows. */
enum class SectionPlace
{
    sharedMemory,
    runtimeDirectory
};

inline void PrintTo (SectionPlace place, std::ostream* os)
{
    *os << (place == SectionPlace::sharedMemory ? "shared memory" : "runtime directory");
}

/** A section name that no other process and no other test of this process uses,
    so that tests running side by side never share a section, and never touch the
    one that real plug-ins of this user share. The runtime directory is the test
    process's private one (see TestProgram.cpp). */
inline std::string makeScratchSectionName (SectionPlace place = SectionPlace::sharedMemory)
{
    static std::atomic<int> counter { 0 };
    const auto unique = "SorvantisPVBridgeTest." + std::to_string (geteuid()) + "." + std::to_string (getpid()) + "."
                        + std::to_string (counter++);

    if (place == SectionPlace::runtimeDirectory)
    {
        const char* runtimeDirectory = std::getenv (SharedSection::testRuntimeDirectoryVariable);
        return std::string (runtimeDirectory != nullptr ? runtimeDirectory : "/tmp") + "/" + unique;
    }

    return "/" + unique;
}

/** Where a section's object lies in the file system: a path is itself, and glibc
    keeps shared-memory objects in /dev/shm. */
inline std::string objectPath (const std::string& sectionName)
{
    return sectionName.find ('/', 1) != std::string::npos ? sectionName : "/dev/shm" + sectionName;
}

/** A lock request of the given type (F_WRLCK, F_UNLCK) for the bytes of a
    slot in the section, as an owner holds them while it lives. */
inline struct flock slotLockRange (int slot, short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = (off_t) slot * (off_t) sizeof (BridgeSlot);
    range.l_len = (off_t) sizeof (BridgeSlot);
    return range;
}

/** The numbers of this process's open file descriptors. */
inline std::set<int> openDescriptors()
{
    std::set<int> descriptors;
    DIR* const folder = opendir ("/proc/self/fd");

    if (folder == nullptr)
    {
        ADD_FAILURE() << "cannot list /proc/self/fd";
        return descriptors;
    }

    const int listing = dirfd (folder);

    while (const dirent* entry = readdir (folder))
        if (entry->d_name[0] != '.' && std::atoi (entry->d_name) != listing)
            descriptors.insert (std::atoi (entry->d_name));

    closedir (folder);
    return descriptors;
}

/** openBridgeMapping, which must leave this process's open descriptors as they
    were when it refuses the section: a plug-in never closes anything of a
    refused open, so whatever it kept would stay open until the host ends. */
inline BridgeMapping openBridgeMappingWatchingDescriptors (const std::string& name)
{
    const auto before = openDescriptors();
    auto mapping = openBridgeMapping (name);

    if (mapping.view == nullptr)
    {
        EXPECT_EQ (openDescriptors(), before) << "a refused open of " << name << " kept a descriptor";
    }

    return mapping;
}

/** The signal the writer process publishes, so the reading test can recognise it. */
inline float childLeftSample (int index) { return 0.25f + 0.001f * (float) index; }
inline float childRightSample (int index) { return -0.5f - 0.002f * (float) index; }

/** A fresh, all-zero section of its own for one test; unmapped and removed afterwards. */
class ScratchBridge
{
public:
    explicit ScratchBridge (SectionPlace place = SectionPlace::sharedMemory)
        : name (makeScratchSectionName (place))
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

    const std::string name;
    BridgeMapping mapping;
};

/** Points this module's bridge at a fresh section of its own for the whole
    test program, so that its processors never work in the section that this
    user's real plug-ins share. A test program that makes processors which use
    the bridge registers it once:
    ::testing::AddGlobalTestEnvironment (new ScratchModuleSection). */
class ScratchModuleSection : public ::testing::Environment
{
public:
    void SetUp() override
    {
        SharedSection::remove (name);
        ASSERT_TRUE (setBridgeSectionName (name));
        ASSERT_NE (getBridgeMapping().view, nullptr);
        chosenName() = name;
    }

    void TearDown() override { SharedSection::remove (name); }

    /** The name of the module's section, for other processes to open it. */
    static const std::string& moduleSectionName() { return chosenName(); }

    const std::string name = makeScratchSectionName();

private:
    static std::string& chosenName()
    {
        static std::string chosen;
        return chosen;
    }
};
} // namespace BridgeTestSupport
