#pragma once
// The one single-producer single-consumer ring: every hand-off between exactly two threads
// (microphone samples, key words) goes through it. Capacity is a power of two, so an index is
// a position masked, never a division.
//
// Positions are 64-bit counts from the start and never wrap, so "how far behind" is a plain
// subtraction and a producer that lapped the consumer shows as a backlog above the capacity.
//
// Pairing, written once:
// - The producer stores elements, then publishes its position with a release store to
//   `write_`; the consumer loads `write_` with acquire before it reads those elements.
// - The consumer reads elements, then publishes its position with a release store to `read_`;
//   a producer that must not overwrite unread elements (TryPush) loads `read_` with acquire
//   before it stores into those slots.
// Producer-only: `pending_`. Everything is sized in the constructor, before either thread
// runs, so neither side allocates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvio {

template <typename T> class SpscRing {
  public:
    // capacity: a power of two (rounded up when it is not).
    explicit SpscRing(std::size_t capacity) : items_(RoundUp(capacity)), mask_(items_.size() - 1) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t Capacity() const { return items_.size(); }

    // [SECTION] Producer
    // Appends without looking at the consumer: when it falls a lap behind, the oldest
    // elements are overwritten (the consumer notices by its backlog). Not visible until Publish.
    void Stage(const T& item) {
        items_[pending_ & mask_] = item;
        ++pending_;
    }
    void Publish() { write_.store(pending_, std::memory_order_release); }
    // Appends and publishes one element unless the ring is full; never overwrites.
    bool TryPush(const T& item) {
        if (pending_ - read_.load(std::memory_order_acquire) >= items_.size()) return false;
        Stage(item);
        Publish();
        return true;
    }

    // [SECTION] Consumer
    uint64_t WritePosition() const { return write_.load(std::memory_order_acquire); }
    uint64_t ReadPosition() const { return read_.load(std::memory_order_relaxed); }
    // The element at an absolute position below WritePosition() and within one lap of it.
    const T& At(uint64_t position) const { return items_[position & mask_]; }
    // Marks everything before position as read.
    void SetReadPosition(uint64_t position) { read_.store(position, std::memory_order_release); }
    bool TryPop(T* out) {
        const uint64_t read = ReadPosition();
        if (read == WritePosition()) return false;
        *out = At(read);
        SetReadPosition(read + 1);
        return true;
    }

  private:
    static std::size_t RoundUp(std::size_t n) {
        std::size_t size = 1;
        while (size < n)
            size <<= 1;
        return size;
    }

    std::vector<T> items_;
    const std::size_t mask_;
    uint64_t pending_ = 0; // producer only
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

} // namespace zuvio
