#pragma once

/** Counts the heap allocations (operator new) that the calling thread makes from
    construction until stop(), to show that an audio path allocates nothing. The
    test program that links AllocationCounter.cpp replaces the global operator new. */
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
