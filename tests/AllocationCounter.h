#pragma once

/** Counts the heap allocations (operator new and the C allocator) that the
    calling thread makes from construction until stop(), to show that an audio
    path allocates nothing. The test program that links AllocationCounter.cpp
    replaces the global operator new, malloc, calloc and realloc. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    /** Stops counting and returns the count. */
    int stop();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
