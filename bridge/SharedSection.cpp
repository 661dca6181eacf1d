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
namespace
{
/** Calls touch with one 4-byte aligned address in every page that
    [start, start + sizeInBytes) reaches. */
template <typename Touch>
void forEachPage (void* start, std::size_t sizeInBytes, std::size_t pageSize, Touch touch)
{
    if (start == nullptr || sizeInBytes == 0 || pageSize == 0)
        return;

    const auto first = reinterpret_cast<std::uintptr_t> (start);
    const auto end = first + sizeInBytes;
    constexpr std::uintptr_t wordMask = 3;

    // The first word at or after start, then the first word of every later page.
    for (auto address = (first + wordMask) & ~wordMask; address < end;
         address = (address / pageSize + 1) * pageSize)
        touch (reinterpret_cast<void*> (address));
}
} // namespace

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

void prefault (void* start, std::size_t sizeInBytes)
{
    // A locked add of zero is a store to the page that leaves its bytes as they
    // are, also when another process writes the same word at that moment.
    SYSTEM_INFO system {};
    GetSystemInfo (&system);
    forEachPage (start, sizeInBytes, system.dwPageSize,
                 [] (void* word) { InterlockedExchangeAdd (static_cast<volatile LONG*> (word), 0); });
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
// waiting up to 50 x 2 ms is generous; an object still empty after that, and
// still locked by its creator, is treated like one of the wrong size. The same
// patience applies to the shared lock, which another opener holds exclusively
// only while it clears leftovers.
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
bool isPrivateDirectory (const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;

    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == geteuid()
           && (info.st_mode & groupOrOthersAccess) == 0;
}

/** Where the system keeps the user's runtime directory, whatever the process's
    environment says (tests excepted). */
std::string runtimeDirectoryOfCurrentUser()
{
    if (const char* testDirectory = std::getenv (testRuntimeDirectoryVariable))
        return testDirectory;

    return "/run/user/" + std::to_string (geteuid());
}

bool sizeEmptyObject (int fd, std::size_t sizeInBytes)
{
    return fchmod (fd, ownerReadWrite) == 0 && ftruncate (fd, static_cast<off_t> (sizeInBytes)) == 0;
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

        // Empty, and nobody holds the lock that a creator takes before anything
        // else: its creator was killed before giving it its size (or has only
        // just created it; then both set the same size, and a resize to the
        // same size changes no byte). Left as it is, the object would fail
        // every opener until someone deleted it.
        if (flock (fd, LOCK_EX | LOCK_NB) == 0)
            return sizeEmptyObject (fd, sizeInBytes);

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
            // Ours alone. The exclusive lock, taken before anything else, tells
            // an opener that finds the object still empty that its creator is at
            // work (see waitUntilUsable); open keeps it until leftovers are cleared.
            // Then set the mode exactly (the umask may have narrowed it) and give
            // the object its size, which fills it with zero bytes.
            flock (fd, LOCK_EX | LOCK_NB);

            if (sizeEmptyObject (fd, sizeInBytes))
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

/** Makes the file system set aside every page of the block now, by the
    creator and by every opener alike. Creating the object only gives it its
    size: tmpfs (which /dev/shm and /run/user are) allocates a page when it is
    first stored into, and where it has no room left the store dies of SIGBUS,
    in the middle of a preparation or on the audio thread. Allocating what is
    missing changes no byte that anyone has written. */
bool reserveEveryPage (int fd, std::size_t sizeInBytes)
{
    int error = 0;

    do
    {
       #ifdef __linux__
        // fallocate itself, not posix_fallocate: where the file system cannot
        // reserve, glibc's stand-in writes a zero byte into every block that
        // reads as zero, and could wipe out a sample stored there meanwhile.
        error = fallocate (fd, 0, 0, static_cast<off_t> (sizeInBytes)) == 0 ? 0 : errno;
       #else
        error = posix_fallocate (fd, 0, static_cast<off_t> (sizeInBytes));
       #endif
    } while (error == EINTR);

    // A file system that cannot reserve at all is used as it always was.
    return error == 0 || error == EOPNOTSUPP || error == ENOSYS;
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
    // Every process of the user must arrive at the same name, so the choice
    // asks the file system, which all of them see alike, and not the
    // environment: XDG_RUNTIME_DIR is set in a desktop session and often
    // missing under ssh, sudo or a service. The runtime directory (0700, the
    // user's own) keeps other users from creating or opening the name.
    // Without one, POSIX shared memory has a single namespace for the whole
    // machine, and the user id in the name gives each user a block of their own.
    if (const auto runtimeDirectory = runtimeDirectoryOfCurrentUser(); isPrivateDirectory (runtimeDirectory))
        return runtimeDirectory + "/" + baseName;

    return std::string ("/") + baseName + "." + std::to_string (geteuid());
}

Mapping open (const std::string& name, std::size_t sizeInBytes, ClearLeftovers clearLeftovers)
{
    Mapping mapping;
    const int fd = createOrOpen (name, sizeInBytes);

    if (fd < 0)
        return mapping;

    // Without room for all of it the block is refused like any other, before
    // anything could store into a page that cannot be had.
    if (! reserveEveryPage (fd, sizeInBytes))
    {
        ::close (fd);
        return mapping;
    }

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

void prefault (void* start, std::size_t sizeInBytes)
{
    if (start == nullptr || sizeInBytes == 0)
        return;

    const auto pageSize = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t> (start) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (start) + sizeInBytes;

    // Neither reading the pages nor MAP_POPULATE is enough: for a shared
    // mapping of a file on a disk both leave the pages read-only until the
    // first store faults. MADV_POPULATE_WRITE (Linux 5.14) maps them writable
    // without touching a byte.
   #ifdef MADV_POPULATE_WRITE
    if (madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE) == 0)
        return;

    // Any other failure means a page could not be had (no memory, or a store
    // would raise SIGBUS): the stores below would die of it, and the pages
    // are better left to fault in when used.
    if (errno != EINVAL)
        return;
   #else
    static_cast<void> (first);
   #endif

    // A kernel that does not know the advice (before Linux 5.14): a store to
    // every page. An atomic add of zero leaves the bytes as they are, also
    // when another process writes the same word then.
    forEachPage (start, sizeInBytes, pageSize,
                 [] (void* word) { __atomic_fetch_add (static_cast<std::int32_t*> (word), 0, __ATOMIC_RELAXED); });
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
