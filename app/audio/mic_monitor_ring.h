#pragma once
// The microphone-to-headphones ring ("Hear my voice"): single producer (the duplex
// callback), single consumer (the headphone callback), no lock.
//
// Positions count samples from the start and are 64-bit, so they never wrap and a lap of
// the writer over the reader is seen as a large backlog instead of silently replaying old
// audio. Pairing: the producer stores the samples, then publishes `write_` with release;
// the consumer loads `write_` with acquire before it reads those samples. `read_` belongs
// to the consumer; other threads only ask it to jump with `RequestResync`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvio {

class MicMonitorRing {
  public:
    static constexpr std::size_t kCapacity = 96000; // samples: 48,000 stereo frames
    // A backlog this far beyond one period is dropped so the monitor delay stays small.
    static constexpr std::size_t kSlack = 2048;

    MicMonitorRing() : samples_(kCapacity, 0.0f) {}

    // Producer (audio thread): append samples without publishing them yet.
    void Put(float sample) {
        samples_[pending_ % kCapacity] = sample;
        ++pending_;
    }
    // Producer: make everything Put so far visible to the consumer.
    void Publish() { write_.store(pending_, std::memory_order_release); }

    // Consumer (audio thread): adds up to `wanted` samples to out, oldest first, after
    // dropping a backlog beyond wanted + kSlack. Returns the number added.
    std::size_t ReadAdd(float* out, std::size_t wanted) {
        const uint64_t write = write_.load(std::memory_order_acquire);
        uint64_t read = read_.load(std::memory_order_relaxed);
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
            out[i] += samples_[(read + i) % kCapacity];
        read_.store(read + count, std::memory_order_relaxed);
        return count;
    }

    // any thread: the consumer's next read starts with what is written from now on, never
    // with what the ring held before.
    void RequestResync() {
        resyncTo_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
    }

    // any thread, for meters and tests.
    uint64_t WritePosition() const { return write_.load(std::memory_order_acquire); }
    uint64_t ReadPosition() const { return read_.load(std::memory_order_relaxed); }

  private:
    std::vector<float> samples_; // sized once, before any stream starts
    uint64_t pending_ = 0;       // producer only
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
    static constexpr uint64_t kNoResync = ~uint64_t{0};
    std::atomic<uint64_t> resyncTo_{kNoResync};
};

} // namespace zuvio
