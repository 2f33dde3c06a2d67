// The short spin locks of the cable and its streams.
//
// The locks are taken both by the 1 ms timer routine, which runs at dispatch
// level, and by position queries and state changes at passive level. In the
// kernel build (ZUVIO_KERNEL_BUILD) a lock is therefore a KSPIN_LOCK taken with
// KeAcquireSpinLockRaiseToDpc: a holder at passive level runs at dispatch level
// until it lets go, so a timer routine queued on the holder's processor cannot
// preempt it and spin on the lock forever. The saved IRQL lives in the lock;
// only the holder writes or reads it.
//
// The portable core and its tests only need mutual exclusion, which an atomic
// flag gives without allocation or the standard library's mutexes.
#pragma once

#if defined(ZUVIO_KERNEL_BUILD)

// The two ntoskrnl.exe exports, declared as wdm.h declares them on x64
// (KSPIN_LOCK is a ULONG_PTR, KIRQL a UCHAR) so that core files need not pull
// in the kernel headers.
extern "C" {
__declspec(dllimport) unsigned char KeAcquireSpinLockRaiseToDpc(unsigned long long* lock);
__declspec(dllimport) void KeReleaseSpinLock(unsigned long long* lock, unsigned char oldIrql);
}

namespace zuvio {

class SpinLock {
  public:
    // KeInitializeSpinLock: a free lock is zero.
    void Init() { lock_ = 0; }
    void Acquire() { oldIrql_ = KeAcquireSpinLockRaiseToDpc(&lock_); }
    void Release() { KeReleaseSpinLock(&lock_, oldIrql_); }

  private:
    unsigned long long lock_ = 0;
    unsigned char oldIrql_ = 0;
};

} // namespace zuvio

#else

#include <atomic>

namespace zuvio {

class SpinLock {
  public:
    void Init() { flag_.clear(std::memory_order_release); }
    void Acquire() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void Release() { flag_.clear(std::memory_order_release); }

  private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

} // namespace zuvio

#endif

namespace zuvio {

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
