// The short spin locks of the cable and its streams.
//
// The kernel build maps this onto KSPIN_LOCK (the glue raises to dispatch
// level around it); the portable core only needs mutual exclusion, which an
// atomic flag gives without allocation or the standard library's mutexes.
#pragma once

#include <atomic>

namespace zuvio {

class SpinLock {
  public:
    void Acquire() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void Release() { flag_.clear(std::memory_order_release); }

  private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class SpinLockGuard {
  public:
    explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.Acquire(); }
    ~SpinLockGuard() { lock_.Release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

  private:
    SpinLock& lock_;
};

} // namespace zuvio
