#pragma once
// Short-lived workers whose end nobody waits for at once: a thread that frees old clips, a
// preload that a newer one replaced. Start() joins only the threads that have already
// finished, so the caller (often the UI thread) never blocks on one that still works;
// JoinAll() waits for every one, for shutdown.
//
// Mutual exclusion notes: lock_ guards entries_; Start and JoinAll may run on any thread,
// never from one of these workers.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zuvio {

class BackgroundThreads {
  public:
    BackgroundThreads() = default;
    ~BackgroundThreads() { JoinAll(); }
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;

    // any thread
    void Start(std::function<void()> body);
    // any thread: waits for every worker started so far.
    void JoinAll();
    // any thread: workers started and not yet joined (finished or not).
    size_t Count() const;

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace zuvio
