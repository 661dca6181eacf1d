#include "tests/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Kept in a file of its own, so that no other code is inlined against these
// replacements. Both operator new and the C allocator (which JUCE's HeapBlock,
// and so every AudioBuffer, uses) are routed through here; the C allocator
// forwards to glibc's own entry points. A sanitized build counts through the
// sanitizer's allocation hook instead (below).
namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

AllocationCounter::AllocationCounter()
{
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

int AllocationCounter::stop()
{
    counting = false;
    return allocations;
}

#if defined(__SANITIZE_ADDRESS__)
 #define SORVANTIS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define SORVANTIS_ADDRESS_SANITIZER 1
 #endif
#endif

#if SORVANTIS_ADDRESS_SANITIZER

// Under AddressSanitizer the allocator is the sanitizer's own: replacing
// malloc or operator new would hand it memory it never gave out. It reports
// every allocation, of whichever kind, to a hook instead.
 #include <sanitizer/allocator_interface.h>

namespace
{
void onAllocation (const volatile void*, std::size_t) { noteAllocation(); }
void onRelease (const volatile void*) {}

// The sanitizer installs the pair only with both hooks given.
[[maybe_unused]] const int allocationHookInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
} // namespace

#else

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}
}

void* operator new (std::size_t size)
{
    noteAllocation();

    if (void* memory = __libc_malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }

#endif
