// The little C++ runtime a driver needs: allocation from non-paged pool with
// our tag, and the pure-virtual trap. No exceptions, no RTTI, no static
// constructors with destructors (nothing registers with atexit).
#include "driver/windows/kernel_headers.h"

void* operator new(size_t bytes, zuvio::win::Pool) noexcept {
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, bytes, zuvio::win::kPoolTag);
    if (memory != nullptr) RtlZeroMemory(memory, bytes);
    return memory;
}

void operator delete(void* memory) noexcept {
    if (memory != nullptr) ExFreePoolWithTag(memory, zuvio::win::kPoolTag);
}

void operator delete(void* memory, size_t) noexcept {
    operator delete(memory);
}

extern "C" void __cxa_pure_virtual() {
    KeBugCheckEx(0x000000F5 /* driver bug, our own code */, 0, 0, 0, 0);
}
