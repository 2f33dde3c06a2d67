/*
 * Both Post overloads append under the mutex and then call the wake handler with the lock
 * released. Drain swaps the whole queue into running_ under the lock and runs it unlocked, so an
 * item posted during a Drain waits for the next one.
 */
#include "foundation/ui_mailbox.h"

namespace zuvio {

void UiMailbox::Post(UiMessage message) { // any thread
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.emplace_back(message);
    }
    if (wake_) wake_();
}

void UiMailbox::Post(Closure closure) { // any thread
    // An empty closure is not queued, because Drain calls every queued closure without checking
    // it.
    if (!closure) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.emplace_back(std::move(closure));
    }
    if (wake_) wake_();
}

std::size_t UiMailbox::Drain(const std::function<void(const UiMessage&)>& onMessage) { // UI thread
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.empty()) return 0;
        running_.swap(posted_);
    }
    for (Item& item : running_) {
        if (const UiMessage* message = std::get_if<UiMessage>(&item)) {
            if (onMessage) onMessage(*message);
        } else {
            std::get<Closure>(item)();
        }
    }
    const std::size_t count = running_.size();
    running_.clear();
    return count;
}

bool UiMailbox::Empty() const { // any thread
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_.empty();
}

} // namespace zuvio
