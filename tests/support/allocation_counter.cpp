/*
 * Replaces the global new and delete with malloc and free wrappers that count allocations per
 * thread while counting is on. Begin zeroes the count and turns counting on, and End turns it off
 * and returns the count, so only allocations on the calling thread between the two are counted.
 */
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* CountedAlloc(std::size_t size) {
    if (tCounting) ++tAllocations;
    // A zero-byte request still asks malloc for one byte, so a successful new never returns null;
    // on failure it throws bad_alloc, as the throwing form must.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
    return CountedAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (tCounting) ++tAllocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zuvio::test {

void BeginCountingAllocations() {
    tAllocations = 0;
    tCounting = true;
}

long EndCountingAllocations() {
    tCounting = false;
    return tAllocations;
}

} // namespace zuvio::test
