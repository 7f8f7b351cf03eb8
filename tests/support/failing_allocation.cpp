#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

struct Armed {
    bool on = false;
    std::size_t largerThan = 0;
    bool once = false;
    bool failOnceMore = false;
    bool failNext = false;
    int failed = 0;
};

thread_local Armed tArmed;

void* Allocate(std::size_t size) {
    if (tArmed.failNext) {
        tArmed.failNext = false;
        ++tArmed.failed;
        throw std::bad_alloc();
    }
    if (tArmed.on && (tArmed.once || size > tArmed.largerThan)) {
        if (tArmed.once)
            tArmed.on = false;
        tArmed.failNext = tArmed.failOnceMore;
        ++tArmed.failed;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

FailingAllocations::FailingAllocations(std::size_t largerThan, bool once, Then then) {
    tArmed = Armed{true, largerThan, once, then == Then::FailOnceMore, false, 0};
}

FailingAllocations FailingAllocations::Next() {
    return FailingAllocations(0, true, Then::Recover);
}

FailingAllocations FailingAllocations::LargerThan(std::size_t bytes, Then then) {
    return FailingAllocations(bytes, false, then);
}

FailingAllocations::~FailingAllocations() {
    tArmed.on = false;
    tArmed.failOnceMore = false;
    tArmed.failNext = false;
}

int FailingAllocations::Failed() {
    return tArmed.failed;
}

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
