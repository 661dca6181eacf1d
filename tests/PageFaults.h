#pragma once

#include <sys/resource.h>

/** Page faults (minor and major) that the calling thread has taken so far. */
inline long pageFaultsOfThisThread()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

/** Whether AddressSanitizer checks every access of this build: it maps its
    shadow of the memory it checks on first use, so the checks themselves fault
    in pages, and a count of page faults says nothing about our own code. */
#ifdef SORVANTIS_SANITIZED
inline constexpr bool sanitizerFaultsInPagesOfItsOwn = true;
#else
inline constexpr bool sanitizerFaultsInPagesOfItsOwn = false;
#endif
