#pragma once
// Counts the allocations a call makes on the calling thread, so a test can prove a real-time
// path allocates nothing. A test program using it compiles tests/support/allocation_counter.cpp,
// which replaces the global operator new (and so needs a binary of its own).

namespace zuvio::test {

void BeginCountingAllocations();
long EndCountingAllocations(); // the allocations since Begin

template <typename F> long AllocationsDuring(F&& call) {
    BeginCountingAllocations();
    call();
    return EndCountingAllocations();
}

} // namespace zuvio::test
