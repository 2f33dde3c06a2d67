#pragma once
// The one way back from a worker to the UI thread. Workers post plain messages or closures
// from any thread; the frame loop drains the box once per frame: the list is swapped out
// under a short lock and run unlocked, in the order posted. Nothing is ever dropped, so two
// play requests in one frame both play.

#include <cstdint>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

namespace zuvio {

// Plain messages: what a worker asks of the UI thread without holding a reference to it.
struct UiMessage {
    enum class Kind { PlaySlot };
    Kind kind = Kind::PlaySlot;
    int32_t slot = -1;
};

class UiMailbox {
  public:
    using Closure = std::function<void()>;
    using Item = std::variant<UiMessage, Closure>;

    // any thread
    void Post(UiMessage message);
    void Post(Closure closure);

    // UI thread, once per frame: runs every closure and hands every message to onMessage,
    // in posting order, with no lock held (a closure may post again; that runs next frame).
    // Returns how many items ran.
    std::size_t Drain(const std::function<void(const UiMessage&)>& onMessage);

    // any thread: for tests and the idle check.
    bool Empty() const;

    // Set once before workers run: called after every post, so a loop that waits for input
    // (the window hidden) runs the box without delay.
    void SetWakeHandler(std::function<void()> wake) { wake_ = std::move(wake); }

  private:
    mutable std::mutex mutex_; // guards posted_ only
    std::vector<Item> posted_;
    std::vector<Item> running_;  // UI thread only; keeps its capacity between frames
    std::function<void()> wake_; // set before any worker posts; read-only afterwards
};

} // namespace zuvio
