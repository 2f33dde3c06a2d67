#pragma once
// What the record side of a duplex stream captured, waiting for the playback side to consume
// it one period at a time. Both sides run on the same thread (the sound server's main loop),
// so the ring's pairing costs nothing here; it is the same ring as every other hand-off.
// Missing samples read as zeros; a backlog beyond the limit is dropped down to the newest
// period so the microphone delay cannot grow.

#include "foundation/spsc_ring.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zuvio {

class CaptureFifo {
  public:
    // The capacity is rounded up to a power of two samples.
    CaptureFifo(std::size_t periodSamples, std::size_t maxBacklogPeriods,
                std::size_t capacityPeriods)
        : period_(periodSamples), maxBacklog_(maxBacklogPeriods * periodSamples),
          ring_(capacityPeriods * periodSamples) {}

    void Clear() { ring_.SetReadPosition(ring_.WritePosition()); }

    void Push(const float* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            ring_.Stage(samples[i]);
        ring_.Publish();
        const uint64_t write = ring_.WritePosition();
        if (write - ring_.ReadPosition() > ring_.Capacity()) // overrun: the oldest go
            ring_.SetReadPosition(write - ring_.Capacity());
    }

    // Fills one period (out has periodSamples room).
    void TakePeriod(float* out) {
        const uint64_t write = ring_.WritePosition();
        uint64_t read = ring_.ReadPosition();
        uint64_t available = write - read;
        if (available > maxBacklog_) {
            read = write - period_;
            available = period_;
        }
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(available, period_));
        for (std::size_t i = 0; i < count; ++i)
            out[i] = ring_.At(read + i);
        std::fill(out + count, out + period_, 0.0f);
        ring_.SetReadPosition(read + count);
    }

    uint64_t Available() const { return ring_.WritePosition() - ring_.ReadPosition(); }

  private:
    std::size_t period_;
    std::size_t maxBacklog_;
    SpscRing<float> ring_;
};

} // namespace zuvio
