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
 #include <fcntl.h>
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

Mapping open (const std::string& name, std::size_t sizeInBytes)
{
    // Creates the section backed by the paging file, or opens the one that
    // another process created first; a new section is all zero bytes.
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
// treated like one of the wrong size.
constexpr int emptyObjectChecks = 50;
constexpr long emptyObjectPauseNs = 2'000'000;

// The name can vanish between a failed exclusive create and the following open
// (its creator gave up and removed it); then creating is tried again.
constexpr int createAttempts = 4;

bool waitUntilUsable (int fd, std::size_t sizeInBytes)
{
    for (int check = 0; check < emptyObjectChecks; ++check)
    {
        struct stat info {};

        if (fstat (fd, &info) != 0)
            return false;

        // Only the user's own object is used: anything else could be read or
        // written by someone else, or be laid out differently.
        if (info.st_uid != geteuid())
            return false;

        if (static_cast<std::size_t> (info.st_size) == sizeInBytes)
            return true;

        if (info.st_size != 0)
            return false;

        const timespec pause { 0, emptyObjectPauseNs };
        nanosleep (&pause, nullptr);
    }

    return false;
}

int createOrOpen (const std::string& name, std::size_t sizeInBytes)
{
    for (int attempt = 0; attempt < createAttempts; ++attempt)
    {
        int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

        if (fd >= 0)
        {
            // Ours alone: set the mode exactly (the umask may have narrowed it)
            // and give it its size, which fills it with zero bytes.
            if (fchmod (fd, S_IRUSR | S_IWUSR) == 0 && ftruncate (fd, static_cast<off_t> (sizeInBytes)) == 0)
                return fd;

            ::close (fd);
            shm_unlink (name.c_str());
            return -1;
        }

        if (errno != EEXIST)
            return -1;

        fd = shm_open (name.c_str(), O_RDWR, 0);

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
} // namespace

std::string nameForCurrentUser (const char* baseName)
{
    // POSIX shared memory has one namespace for the whole machine; the user id
    // in the name gives each user a block of their own.
    return std::string ("/") + baseName + "." + std::to_string (geteuid());
}

Mapping open (const std::string& name, std::size_t sizeInBytes)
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
    shm_unlink (name.c_str());
}

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t> (getpid());
}

#endif
} // namespace SharedSection
