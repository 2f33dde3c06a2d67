/*
 * Runs detached-style workers while keeping every thread joinable. Start first removes finished
 * entries under the lock and joins them after releasing it, then launches the new body. JoinAll
 * takes every entry and waits for each.
 */
#include "foundation/background_threads.h"

namespace zuvio {

void BackgroundThreads::Start(std::function<void()> body) {
    std::vector<Entry> finished;
    {
        std::lock_guard lock(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->done->load(std::memory_order_acquire)) {
                finished.push_back(std::move(*it));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        // Shared by the worker and its entry; the release store after body() pairs with the
        // acquire load above, so an entry is reaped only after its body has returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        entries_.push_back({std::thread([body = std::move(body), done] {
                                body();
                                done->store(true, std::memory_order_release);
                            }),
                            done});
    }
    // These have returned from their body: joining them takes no time.
    for (Entry& e : finished)
        e.thread.join();
}

void BackgroundThreads::JoinAll() {
    std::vector<Entry> all;
    {
        std::lock_guard lock(lock_);
        // The swap lets the joins run unlocked; a Start during them goes into the emptied list and
        // is not waited for here.
        all.swap(entries_);
    }
    for (Entry& e : all)
        e.thread.join();
}

size_t BackgroundThreads::Count() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

} // namespace zuvio
