#include "bridge/SharedSection.h"

#ifdef _WIN32
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <process.h>
#else
 #include <cerrno>
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/mman.h>
 #include <sys/stat.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace SharedSection
{
#ifdef _WIN32

std::string nameForCurrentUser (const char* baseName)
{
    // "Local\" puts the section in the logon session's own namespace.
    return std::string ("Local\\") + baseName;
}

Mapping open (const std::string& name, std::size_t sizeInBytes, ClearLeftovers)
{
    // Creates the section backed by the paging file, or opens the one that
    // another process created first; a new section is all zero bytes. The
    // system removes a section with its last handle, crashed processes
    // included, so it never holds leftovers to clear.
    Mapping mapping;
    mapping.handle = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                         0, static_cast<DWORD> (sizeInBytes), name.c_str());

    if (mapping.handle != nullptr)
        mapping.view = MapViewOfFile (mapping.handle, FILE_MAP_ALL_ACCESS, 0, 0, sizeInBytes);

    return mapping;
}

void close (Mapping& mapping, std::size_t)
{
    if (mapping.view != nullptr)
        UnmapViewOfFile (mapping.view);

    if (mapping.handle != nullptr)
        CloseHandle (mapping.handle);

    mapping = {};
}

void remove (const std::string&) {}

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t> (_getpid());
}

#else

namespace
{
// A process that finds the object just after another one created it may see it
// before its creator has given it its size. That gap is a few microseconds, so
// waiting up to 50 x 2 ms is generous; an object still empty after that is
// treated like one of the wrong size. The same patience applies to the shared
// lock, which another opener holds exclusively only while it clears leftovers.
constexpr int patientChecks = 50;
constexpr long checkPauseNs = 2'000'000;

// The name can vanish between a failed exclusive create and the following open
// (its creator gave up and removed it); then creating is tried again.
constexpr int createAttempts = 4;

constexpr mode_t ownerReadWrite = S_IRUSR | S_IWUSR;

// Any of these bits would let other users read the slots, write into them, or
// shrink the object under a writer, whose next store then dies with SIGBUS.
constexpr mode_t groupOrOthersAccess = S_IRWXG | S_IRWXO;

void pauseBriefly()
{
    const timespec pause { 0, checkPauseNs };
    nanosleep (&pause, nullptr);
}

bool isFilePath (const std::string& name)
{
    return name.find ('/', 1) != std::string::npos;
}

int openObject (const std::string& name, int flags)
{
    // O_NOFOLLOW: a symbolic link at the name could lead anywhere, also into
    // another user's file. glibc's shm_open adds it (and O_CLOEXEC) itself.
    if (isFilePath (name))
        return ::open (name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, ownerReadWrite);

    return shm_open (name.c_str(), flags, ownerReadWrite);
}

void removeObject (const std::string& name)
{
    if (isFilePath (name))
        ::unlink (name.c_str());
    else
        shm_unlink (name.c_str());
}

/** Whether the runtime directory is one that only this user can enter, so that
    nobody else can create a name in it first. */
bool isPrivateDirectory (const char* path)
{
    if (path == nullptr || path[0] != '/')
        return false;

    struct stat info {};
    return stat (path, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == geteuid()
           && (info.st_mode & groupOrOthersAccess) == 0;
}

bool waitUntilUsable (int fd, std::size_t sizeInBytes)
{
    for (int check = 0; check < patientChecks; ++check)
    {
        struct stat info {};

        if (fstat (fd, &info) != 0)
            return false;

        // Only the user's own object, and only while nobody else may touch it:
        // anything else could be read, written or resized by someone else.
        if (info.st_uid != geteuid() || (info.st_mode & groupOrOthersAccess) != 0)
            return false;

        if (static_cast<std::size_t> (info.st_size) == sizeInBytes)
            return true;

        if (info.st_size != 0)
            return false;

        pauseBriefly();
    }

    return false;
}

int createOrOpen (const std::string& name, std::size_t sizeInBytes)
{
    for (int attempt = 0; attempt < createAttempts; ++attempt)
    {
        int fd = openObject (name, O_RDWR | O_CREAT | O_EXCL);

        if (fd >= 0)
        {
            // Ours alone: set the mode exactly (the umask may have narrowed it)
            // and give it its size, which fills it with zero bytes.
            if (fchmod (fd, ownerReadWrite) == 0 && ftruncate (fd, static_cast<off_t> (sizeInBytes)) == 0)
                return fd;

            ::close (fd);
            removeObject (name);
            return -1;
        }

        if (errno != EEXIST)
            return -1;

        fd = openObject (name, O_RDWR);

        if (fd < 0)
        {
            if (errno == ENOENT)
                continue;

            return -1;
        }

        if (waitUntilUsable (fd, sizeInBytes))
            return fd;

        ::close (fd);
        return -1;
    }

    return -1;
}

bool lockShared (int fd)
{
    for (int check = 0; check < patientChecks; ++check)
    {
        if (flock (fd, LOCK_SH | LOCK_NB) == 0)
            return true;

        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;

        pauseBriefly();
    }

    return false;
}
} // namespace

std::string nameForCurrentUser (const char* baseName)
{
    // The runtime directory (0700, the user's own) keeps other users from
    // creating or opening the name. Without one, POSIX shared memory has a
    // single namespace for the whole machine, and the user id in the name gives
    // each user a block of their own.
    if (const char* runtimeDirectory = std::getenv ("XDG_RUNTIME_DIR"); isPrivateDirectory (runtimeDirectory))
        return std::string (runtimeDirectory) + "/" + baseName;

    return std::string ("/") + baseName + "." + std::to_string (geteuid());
}

Mapping open (const std::string& name, std::size_t sizeInBytes, ClearLeftovers clearLeftovers)
{
    Mapping mapping;
    const int fd = createOrOpen (name, sizeInBytes);

    if (fd < 0)
        return mapping;

    void* const view = mmap (nullptr, sizeInBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);

    if (view == MAP_FAILED)
    {
        ::close (fd);
        return mapping;
    }

    // The object outlives its processes, a Windows section does not. Every
    // mapping holds a shared lock for as long as its descriptor is open, and the
    // system closes that for a process however it ends. So whoever gets the lock
    // exclusively is the only user left: what the block holds belongs to ended
    // processes and is cleared before the downgrade lets anyone else in.
    if (flock (fd, LOCK_EX | LOCK_NB) == 0 && clearLeftovers != nullptr)
        clearLeftovers (view);

    // Without the shared lock the next opener would clear what this one claims.
    // The downgrade is not atomic, so another opener may slip in and clear the
    // block too; harmless, since nothing has been claimed through this one yet.
    if (! lockShared (fd))
    {
        munmap (view, sizeInBytes);
        ::close (fd);
        return mapping;
    }

    mapping.view = view;
    mapping.handle = fd;
    return mapping;
}

void close (Mapping& mapping, std::size_t sizeInBytes)
{
    if (mapping.view != nullptr)
        munmap (mapping.view, sizeInBytes);

    if (mapping.handle != noHandle)
        ::close (mapping.handle);

    mapping = {};
}

void remove (const std::string& name)
{
    removeObject (name);
}

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t> (getpid());
}

#endif
} // namespace SharedSection
