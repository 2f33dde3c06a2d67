// What the cable streams need from the kernel, as one small port interface:
// the performance counter, a high-resolution timer per stream, the cyclic
// buffer's pages, notification events and the port's event writer.
//
// The Windows glue implements it with KeQueryPerformanceCounter,
// ExAllocateTimer, the WaveRT port's AllocatePagesForMdl/MapAllocatedPages,
// KeSetEvent and the port's IPortClsEtwHelper. Tests implement it with a
// virtual clock.
#pragma once

#include <cstdint>

#include "driver/driver_status.h"

namespace zuvio {

struct KernelTimer; // opaque to the core
struct KernelEvent; // opaque to the core

// The timer routine, called with its context when the timer fires (as
// ExAllocateTimer's callback is).
using TimerRoutine = void (*)(void* context);

enum class DriverEventKind : uint8_t {
    StreamState,     // a = new state
    MissingWrite,    // a render stream did not write a packet before the tick
    SameWriteOffset, // setWritePacket wrote the same offset twice in a row
};

struct DriverEvent {
    DriverEventKind kind;
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
};

class KernelServices {
  public:
    virtual uint64_t QueryCounter() = 0;
    virtual uint64_t CounterFrequency() = 0;

    // nullptr when no timer could be made.
    virtual KernelTimer* CreateTimer(TimerRoutine routine, void* context) = 0;
    virtual void StartTimer(KernelTimer* timer, uint32_t dueMs, uint32_t periodMs) = 0;
    // flush: also wait for a timer routine that is already queued or running.
    virtual void CancelTimer(KernelTimer* timer, bool flush) = 0;
    virtual void DeleteTimer(KernelTimer* timer) = 0;

    // Pages below 4 GB, mapped cached. nullptr on failure.
    virtual void* AllocateBufferPages(uint32_t bytes) = 0;
    virtual void FreeBufferPages(void* pages, uint32_t bytes) = 0;

    // The rights of a mix of protected contents (DrmCreateContentMixed); the
    // miniport asks whenever a stream's content id changes.
    virtual DriverStatus MixContentIds(const uint32_t* ids, uint32_t count) = 0;

    virtual void SignalEvent(KernelEvent* event) = 0;
    // Diagnostics; dropped when the port offers no event writer.
    virtual void WriteEvent(const DriverEvent& event) = 0;

  protected:
    ~KernelServices() = default;
};

} // namespace zuvio
