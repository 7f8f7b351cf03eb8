// Memory that runs out on demand. A program that links failing_allocation.cpp
// replaces the global operator new; while a FailingAllocations lives on a
// thread, the allocations it names fail there with std::bad_alloc, as in a
// process that has reached its memory's end. Other threads, and Qt's texts
// and byte arrays (which take their memory from malloc), are not touched.
#pragma once

#include <cstddef>

class FailingAllocations {
public:
    // What follows the first allocation that fails.
    enum class Then {
        Recover,      // the next allocations succeed unless they too are named
        FailOnceMore, // the very next one fails too, whatever its size, so
                      // that not even a report of the failure can be made
    };

    // Only the next allocation fails, whatever its size.
    static FailingAllocations Next();
    // Every allocation larger than `bytes` fails; smaller ones (events,
    // timers, the failure itself) still succeed, as they mostly do when a
    // large one has just failed.
    static FailingAllocations LargerThan(std::size_t bytes, Then then = Then::Recover);

    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // How many allocations have failed on this thread since the last
    // FailingAllocations was made there; still readable once it is gone.
    static int Failed();

private:
    FailingAllocations(std::size_t largerThan, bool once, Then then);
};
