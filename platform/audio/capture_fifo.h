#pragma once
// What the record side of a duplex stream captured, waiting for the playback side to consume
// it one period at a time. Both sides run on the same thread (the sound server's main loop),
// so there is no locking. Missing samples read as zeros; a backlog beyond kMaxBacklog is
// dropped down to the newest period so the microphone delay cannot grow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvio {

class CaptureFifo {
  public:
    CaptureFifo(std::size_t periodSamples, std::size_t maxBacklogPeriods,
                std::size_t capacityPeriods)
        : period_(periodSamples), maxBacklog_(maxBacklogPeriods * periodSamples),
          samples_(capacityPeriods * periodSamples, 0.0f) {}

    void Clear() { write_ = read_ = 0; }

    void Push(const float* samples, std::size_t count) {
        const std::size_t capacity = samples_.size();
        for (std::size_t i = 0; i < count; ++i)
            samples_[(write_ + i) % capacity] = samples[i];
        write_ += count;
        if (write_ - read_ > capacity) read_ = write_ - capacity; // overrun: oldest go
    }

    // Fills one period (out has periodSamples room).
    void TakePeriod(float* out) {
        uint64_t available = write_ - read_;
        if (available > maxBacklog_) {
            read_ = write_ - period_;
            available = period_;
        }
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(available, period_));
        const std::size_t capacity = samples_.size();
        for (std::size_t i = 0; i < count; ++i)
            out[i] = samples_[(read_ + i) % capacity];
        std::fill(out + count, out + period_, 0.0f);
        read_ += count;
    }

    uint64_t Available() const { return write_ - read_; }

  private:
    std::size_t period_;
    std::size_t maxBacklog_;
    std::vector<float> samples_;
    uint64_t write_ = 0;
    uint64_t read_ = 0;
};

} // namespace zuvio
