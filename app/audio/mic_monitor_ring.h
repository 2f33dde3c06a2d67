#pragma once
// The microphone-to-headphones ring ("Hear my voice"): the duplex callback writes, the
// headphone callback reads, no lock. Built on the one SPSC ring (its pairing is written
// there); this adds the monitor's rules: the writer never waits for the reader, a backlog
// beyond one period plus some slack is dropped so the delay stays small, and other threads
// may ask the reader to skip everything written so far.

#include "foundation/spsc_ring.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zuvio {

class MicMonitorRing {
  public:
    static constexpr std::size_t kCapacity = 1u << 17; // samples: about 1.4 s of stereo
    // A backlog this far beyond one period is dropped so the monitor delay stays small.
    static constexpr std::size_t kSlack = 2048;

    MicMonitorRing() : ring_(kCapacity) {}

    // Producer (audio thread): append samples without publishing them yet.
    void Put(float sample) { ring_.Stage(sample); }
    // Producer: make everything Put so far visible to the consumer.
    void Publish() { ring_.Publish(); }

    // Consumer (audio thread): adds up to `wanted` samples to out, oldest first, after
    // dropping a backlog beyond wanted + kSlack. Returns the number added.
    std::size_t ReadAdd(float* out, std::size_t wanted) {
        const uint64_t write = ring_.WritePosition();
        uint64_t read = ring_.ReadPosition();
        const uint64_t resyncTo = resyncTo_.exchange(kNoResync, std::memory_order_acq_rel);
        if (resyncTo != kNoResync) read = resyncTo;
        if (read > write) read = write;
        uint64_t available = write - read;
        if (available > wanted + kSlack) {
            read = write - wanted;
            available = wanted;
        }
        const std::size_t count = available < wanted ? static_cast<std::size_t>(available) : wanted;
        for (std::size_t i = 0; i < count; ++i)
            out[i] += ring_.At(read + i);
        ring_.SetReadPosition(read + count);
        return count;
    }

    // any thread: the consumer's next read starts with what is written from now on, never
    // with what the ring held before.
    void RequestResync() { resyncTo_.store(ring_.WritePosition(), std::memory_order_release); }

    // any thread, for meters and tests.
    uint64_t WritePosition() const { return ring_.WritePosition(); }
    uint64_t ReadPosition() const { return ring_.ReadPosition(); }

  private:
    SpscRing<float> ring_; // sized once, before any stream starts
    static constexpr uint64_t kNoResync = ~uint64_t{0};
    std::atomic<uint64_t> resyncTo_{kNoResync};
};

} // namespace zuvio
