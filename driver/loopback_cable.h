// The loopback that carries what is played into the virtual speaker to the
// virtual microphone: one mono ring per driver, fed by one render stream at a
// time and read by any number of capture streams at their own rates.
//
// Mutual exclusion: every field of LoopbackCable is guarded by its lock.
// Callers may hold their own stream lock (stream lock, then cable lock);
// nothing here takes any other lock. No allocation, integer arithmetic only.
#pragma once

#include <cstdint>

#include "driver/spin_lock.h"
#include "driver/wave_format.h"

namespace zuvio {

constexpr uint32_t kCableRingSamples = 16384; // 85 ms at 192 kHz: always holds 80 ms
constexpr uint32_t kCableTargetMs = 30;       // how far a primed reader stays behind
constexpr uint32_t kCableOverrunMs = 80;      // a reader further behind jumps forward
constexpr uint32_t kCableMaxWriteMs = 80;     // a longer burst keeps only its newest 80 ms

struct LoopbackCable {
    SpinLock lock;
    int16_t ring[kCableRingSamples] = {};
    const void* owner = nullptr; // the render stream feeding the cable
    uint32_t sourceRate = 0;     // owner's rate, 0 without owner
    uint64_t writePosition = 0;  // samples written since the owner took the cable
    uint64_t generation = 0;     // +1 each time an owner lets go
};

// One per capture stream. Position is 16.16 fixed point in source samples.
struct LoopbackReader {
    uint64_t position = 0;
    uint64_t generation = 0;
    bool primed = false;
    // Diagnostics: how often the reader re-synchronised.
    uint32_t overrunJumps = 0; // was primed but more than 80 ms behind
    uint32_t underruns = 0;    // caught up with the writer
};

// Writes frames of `writer` into the cable; samples == nullptr writes silence.
// Only the owner writes; a cable without owner is taken by this writer.
void CableWrite(LoopbackCable& cable, const void* writer, const int16_t* samples,
                uint32_t byteCount, const WaveFormat& format);

// Fills destination (byteCount bytes in `format`) from the cable: zeros first,
// then whatever the reader may take. framesAfter: frames the same position
// update still reads after this piece, so that a reader that jumps lands where
// the whole catch-up read ends 30 ms behind the writer.
void CableRead(LoopbackCable& cable, int16_t* destination, uint32_t byteCount,
               const WaveFormat& format, LoopbackReader& reader, uint32_t framesAfter = 0);

// Lets go of the cable if `writer` owns it.
void CableRelease(LoopbackCable& cable, const void* writer);

} // namespace zuvio
