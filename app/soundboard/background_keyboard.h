#pragma once
// Keys from every keyboard, also while a game has the focus. A keyboard thread reads raw
// reports from a KeyboardBackend, keeps only the chosen keyboards, drops auto-repeat, and
// turns each change of a key's state into one key event word (key_event_word.h). The words
// cross to the UI thread through the SPSC ring; after each batch the wake callback runs so a
// frame loop that waits for input drains them without delay. When raw reports miss a key,
// a polling pass over the system key state fills in (presses only with all keyboards chosen).
//
// Mutual exclusion notes:
// - keyboard thread only: every per-key table (down_, raw_, mappedFrom_, lastRaw_,
//   deviceMask_, polled_), appliedSelection_, the ring's producer side, the backend (except
//   Interrupt). start() clears the tables before the thread runs.
// - UI thread only: the ring's consumer side (PopWord), start(), stop().
// - under devicesLock_: groups_ (written by the keyboard thread, read by any thread).
// - atomics, any thread: selection_, learn_, rawInput_, front_, running_, stopRequested_.

#include "app/soundboard/keyboard_backend.h"
#include "foundation/spsc_ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvio {

// One physical keyboard, however many devices it exposes.
struct KeyboardGroup {
    std::vector<uint32_t> devices;
    std::string identifier;
    std::string name;
    bool software = false;
};

class BackgroundKeyboard {
  public:
    static constexpr int32_t kAllKeyboards = -1;
    static constexpr int32_t kNoKeyboard = -2; // the chosen keyboard disappeared
    static constexpr int32_t kFirstTwoKeyboards = -3;

    explicit BackgroundKeyboard(std::unique_ptr<KeyboardBackend> backend,
                                std::size_t ringCapacity = 1024);
    ~BackgroundKeyboard();
    BackgroundKeyboard(const BackgroundKeyboard&) = delete;
    BackgroundKeyboard& operator=(const BackgroundKeyboard&) = delete;

    // UI thread. Clears the per-key tables, starts the thread and waits until the backend has
    // opened; returns whether it did (the "ready" flag). wake runs on the keyboard thread after
    // words were posted. On false the thread is already stopped.
    bool start(std::function<void()> wake = {});
    // UI thread. Interrupts the backend and joins the thread; safe to call twice.
    void stop();

    // UI thread: the next key event word; false when none is waiting.
    bool PopWord(uint32_t* word);
    // any thread: words dropped because the UI thread fell a whole ring behind.
    uint64_t DroppedWords() const { return dropped_.load(std::memory_order_relaxed); }

    // any thread
    std::vector<KeyboardGroup> devices() const;
    int32_t selection() const { return selection_.load(std::memory_order_acquire); }
    void setSelection(int32_t value);
    void beginLearn() { learn_.store(true, std::memory_order_release); }
    void cancelLearn() { learn_.store(false, std::memory_order_release); }
    bool learning() const { return learn_.load(std::memory_order_acquire); }
    bool rawInput() const { return rawInput_.load(std::memory_order_acquire); }
    bool running() const { return running_.load(std::memory_order_acquire); }
    // UI thread, when the main window gains or loses the focus: bit 13 of later words.
    void setMainWindowFront(bool front) { front_.store(front, std::memory_order_release); }

    // [SECTION] Keyboard-thread steps, public so tests can drive them without a thread.
    void ResetKeyTables();
    void RebuildDevices();
    void HandleReport(const KeyReport& report, uint64_t nowMs);
    void PollPass(uint64_t nowMs);
    void ReleaseAll(uint64_t nowMs);
    // Makes posted words visible and runs the wake callback when any were posted.
    void Flush();

  private:
    void ThreadBody(std::promise<bool>* ready);
    void ApplySelection(uint64_t nowMs);
    bool Accepts(uint32_t device, int* groupBit) const;
    void PostState(uint8_t vk, bool down, uint64_t nowMs);
    bool Held(uint8_t left, uint8_t right, uint64_t nowMs) const;

    std::unique_ptr<KeyboardBackend> backend_;
    SpscRing<uint32_t> ring_;
    std::function<void()> wake_; // set by start() before the thread runs

    // keyboard thread only
    std::array<uint8_t, 256> down_{};
    std::array<uint8_t, 256> raw_{};
    std::array<uint8_t, 256> mappedFrom_{};
    std::array<uint64_t, 256> lastRaw_{};
    std::array<uint32_t, 256> deviceMask_{};
    std::array<uint8_t, 256> polled_{};
    int32_t appliedSelection_ = kAllKeyboards;
    uint64_t lastPoll_ = 0;
    bool staged_ = false;

    mutable std::mutex devicesLock_; // guards groups_ only
    std::vector<KeyboardGroup> groups_;

    std::atomic<int32_t> selection_{kAllKeyboards};
    std::atomic<bool> learn_{false};
    std::atomic<bool> rawInput_{false};
    std::atomic<bool> front_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_; // UI thread only
};

} // namespace zuvio
