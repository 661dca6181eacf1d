#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/** The operating system's named shared memory, in the one form the bridge needs:
    a block of fixed size that every process of the same user can map under one
    name, created zero-filled by whichever process asks first, and lasting while
    any process has it open.

    On Windows this is a paging-file backed section in the logon session's
    "Local\" namespace. Elsewhere it is a file in the user's runtime directory
    /run/user/<uid> (which no other user can enter), or, where the user has
    none, a POSIX shared-memory object whose name carries the user's id; either
    way readable and writable by that user only. */
namespace SharedSection
{
#ifdef _WIN32
using Handle = void*;
inline constexpr Handle noHandle = nullptr;
#else
using Handle = int;
inline constexpr Handle noHandle = -1;
#endif

struct Mapping
{
    /** First byte of the mapped block; null when the block could not be created or mapped. */
    void* view = nullptr;
    /** The system's handle of the block; noHandle when it could not be created or opened. */
    Handle handle = noHandle;
};

/** Called by open with the freshly mapped block when no other mapping of it
    exists anywhere, before anyone else can map it: whatever it holds then was
    left by processes that have ended, crashed ones included. */
using ClearLeftovers = void (*) (void* view);

/** The environment variable through which tests put the user's runtime
    directory somewhere of their own, so that the plug-ins they load never share
    the block of the user's real plug-ins. No user's environment sets it by
    accident; outside tests it is unset. */
inline constexpr const char* testRuntimeDirectoryVariable = "SORVANTIS_TEST_RUNTIME_DIRECTORY";

/** The name under which every process of the current user (on Windows: of the
    current logon session) finds the block called baseName. Outside Windows a
    name with a '/' after its first character is a path in the file system, any
    other one the name of a POSIX shared-memory object.

    Outside Windows the choice follows the file system alone, never variables
    such as XDG_RUNTIME_DIR that differ between the processes of one user (a
    desktop session, ssh, sudo, a service): a file in /run/user/<uid> when that
    directory exists, belongs to the user and grants nothing to group or others,
    else the shared-memory object. */
std::string nameForCurrentUser (const char* baseName);

/** Creates the block, or opens it when another process created it first, and
    maps all of it for reading and writing. Fails quietly (null view) when the
    system refuses, or when an existing block does not belong to this user alone,
    is reached through a symbolic link, or has another size. Outside Windows the
    file system must also set aside memory for all of the block at once (it
    changes no byte): where it has no room, the open fails too, instead of a
    later store dying of SIGBUS. An empty block that
    nobody holds (its creator was killed before it could give it its size) is
    given its size, as its creator would have done.

    Outside Windows, where a shared-memory object or file would outlive its
    processes, the mapping holds a shared lock on the block until it is closed
    (the system drops it for a process that ends), and clearLeftovers (when
    given) runs whenever nobody else holds one. On Windows the system itself
    removes a section with its last handle, so a new one is all zero bytes and
    clearLeftovers is never called. */
Mapping open (const std::string& name, std::size_t sizeInBytes, ClearLeftovers clearLeftovers = nullptr);

/** Makes every page of [start, start + sizeInBytes) of a mapped block present
    and writable in this process's page tables, without changing a byte, so that
    the first load or store there from the audio thread does not stop for a
    page fault. Costs system calls and, for pages nobody has used yet, memory:
    call it on the thread that prepares for playback. Pages the system refuses
    to provide are left to fault in when used, never forced in with stores. */
void prefault (void* start, std::size_t sizeInBytes);

/** Unmaps and closes what open returned. The plug-ins never call this (their
    view lasts as long as their process); tests do, for blocks of their own. */
void close (Mapping& mapping, std::size_t sizeInBytes);

/** Removes the name, so that the next open creates a fresh block. Processes that
    have it mapped keep their view. Nothing to do on Windows, where a section
    disappears with its last handle. */
void remove (const std::string& name);

/** The id of the calling process. */
std::uint32_t currentProcessId();
} // namespace SharedSection
