/*
 * Every answer this KeyboardBackend gives comes from a Script that the test shares with it through
 * a shared_ptr, so the test can keep changing the script after the backend has moved into
 * BackgroundKeyboard. The test changes fields under the script's mutex and then notifies
 * `changed`. The keyboard thread blocks in Wait until it is interrupted, a report is pending or
 * the device list changed, and then it drains what was queued. Open, RawEvents, ListKeyboards and
 * QueryKeyState return the scripted values, while Interrupt and Close only set flags the test can
 * read afterwards.
 */
#pragma once
// A keyboard backend that tests script: keyboards to list, reports to deliver, a key state to
// poll. Safe to feed from the test thread while the keyboard thread waits on it.

#include "app/soundboard/keyboard_backend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zuvio {

class FakeKeyboardBackend final : public KeyboardBackend {
  public:
    // Shared with the test after the backend moves into BackgroundKeyboard.
    struct Script {
        // Guards every field below; the backend's methods take it for each read and write.
        std::mutex mutex;
        // The test must notify this after queuing `pending` or setting `devicesChanged`, or Wait
        // only returns when its timeout runs out.
        std::condition_variable changed;
        bool openResult = true;
        bool rawEvents = true;
        std::vector<KeyboardDeviceInfo> keyboards;
        std::vector<KeyReport> pending;
        bool devicesChanged = false;
        // Indexed by key number 0 to 255, and copied whole into QueryKeyState's output.
        std::array<uint8_t, 256> keyState{};
        bool interrupted = false;
        bool closed = false;
    };

  private:
    // Runs `f` while holding the script mutex and returns what it returns, for one-off reads and
    // writes of a field.
    template <typename F> auto Locked(F f) {
        std::lock_guard<std::mutex> lock(script_->mutex);
        return f();
    }

  public:
    explicit FakeKeyboardBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    bool Open() override {
        return Locked([&] { return script_->openResult; });
    }
    bool RawEvents() const override {
        std::lock_guard<std::mutex> lock(script_->mutex);
        return script_->rawEvents;
    }
    // Whether it woke from the predicate or from the timeout, it appends every pending report and
    // empties the queue. It resets `devicesChanged`, so each change is reported once. It never
    // resets `interrupted`, so every Wait after Interrupt returns at once.
    void Wait(int timeoutMs, std::vector<KeyReport>* reports, bool* devicesChanged) override {
        std::unique_lock<std::mutex> lock(script_->mutex);
        script_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return script_->interrupted || !script_->pending.empty() || script_->devicesChanged;
        });
        reports->insert(reports->end(), script_->pending.begin(), script_->pending.end());
        script_->pending.clear();
        *devicesChanged = script_->devicesChanged;
        script_->devicesChanged = false;
    }
    // The flag is set under the lock and the notification is sent after the lock is released, so
    // the woken thread can take the mutex straight away.
    void Interrupt() override {
        Locked([&] { return script_->interrupted = true; });
        script_->changed.notify_all();
    }
    std::vector<KeyboardDeviceInfo> ListKeyboards() override {
        return Locked([&] { return script_->keyboards; });
    }
    // Always reports success and hands over the scripted state as a copy.
    bool QueryKeyState(std::array<uint8_t, 256>* down) override {
        *down = Locked([&] { return script_->keyState; });
        return true;
    }
    void Close() override {
        Locked([&] { return script_->closed = true; });
    }

  private:
    std::shared_ptr<Script> script_;
};

} // namespace zuvio
