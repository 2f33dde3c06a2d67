// Index:
// [SECTION] Start and stop
// [SECTION] Devices and selection
// [SECTION] Raw reports
// [SECTION] Polling
// [SECTION] Posting

#include "app/soundboard/background_keyboard.h"

#include "app/soundboard/key_event_word.h"
#include "foundation/ascii_lower.h"
#include "foundation/uptime.h"

#include <algorithm>
#include <cctype>

namespace zuvio {

namespace {

// Raw reports of a key keep polling away from it this long, so the slower key state query
// never undoes or doubles what the reports said.
constexpr uint64_t kRawQuietMs = 151;
constexpr int kPollIntervalMs = 5;
// While the backend delivers raw reports, polling only mends what they missed (a key held
// while its keyboard was pulled out): every 100 ms while a key is down, every second while
// none is, so the idle thread costs next to no CPU. Both stay below the 151 ms in which a raw
// report outranks the polled state.
constexpr int kRawPollIntervalMs = 100;
constexpr int kRawIdlePollIntervalMs = 1000;

constexpr uint8_t kLeftShift = 0xA0, kRightShift = 0xA1;
constexpr uint8_t kLeftCtrl = 0xA2, kRightCtrl = 0xA3;
constexpr uint8_t kLeftAlt = 0xA4, kRightAlt = 0xA5;
constexpr uint8_t kLeftWin = 0x5B, kRightWin = 0x5C;

// The codes a key event may carry: 0x08..0x0F and 0x13..0xFE (generic Shift, Ctrl and Alt
// are always reported as their left or right code).
bool ValidCode(unsigned vk) {
    return (vk >= 0x08 && vk <= 0x0F) || (vk >= 0x13 && vk <= 0xFE);
}

} // namespace

// [SECTION] Start and stop

BackgroundKeyboard::BackgroundKeyboard(std::unique_ptr<KeyboardBackend> backend,
                                       std::size_t ringCapacity)
    : backend_(std::move(backend)), ring_(ringCapacity) {}

BackgroundKeyboard::~BackgroundKeyboard() {
    stop();
}

// UI thread
bool BackgroundKeyboard::start(std::function<void()> wake) {
    if (thread_.joinable()) return running();
    ResetKeyTables();
    appliedSelection_ = selection();
    wake_ = std::move(wake);
    stopRequested_.store(false, std::memory_order_release);
    std::promise<bool> ready;
    std::future<bool> opened = ready.get_future();
    thread_ = std::thread([this, &ready] { ThreadBody(&ready); });
    if (!opened.get()) {
        thread_.join();
        return false;
    }
    running_.store(true, std::memory_order_release);
    return true;
}

// UI thread
void BackgroundKeyboard::stop() {
    if (!thread_.joinable()) return;
    stopRequested_.store(true, std::memory_order_release);
    backend_->Interrupt();
    thread_.join();
    running_.store(false, std::memory_order_release);
}

// UI thread
bool BackgroundKeyboard::PopWord(uint32_t* word) {
    return ring_.TryPop(word);
}

// keyboard thread
void BackgroundKeyboard::ThreadBody(std::promise<bool>* ready) {
    const bool opened = backend_->Open();
    rawInput_.store(opened && backend_->RawEvents(), std::memory_order_release);
    if (opened) RebuildDevices();
    ready->set_value(opened); // the promise is gone after this: start() has returned
    if (!opened) return;

    std::vector<KeyReport> reports;
    const bool raw = rawInput();
    while (!stopRequested_.load(std::memory_order_acquire)) {
        reports.clear();
        bool devicesChanged = false;
        const bool anyDown = std::any_of(down_.begin(), down_.end(), [](uint8_t d) { return d; });
        const int pollMs = !raw      ? kPollIntervalMs
                           : anyDown ? kRawPollIntervalMs
                                     : kRawIdlePollIntervalMs;
        backend_->Wait(pollMs, &reports, &devicesChanged);
        if (stopRequested_.load(std::memory_order_acquire)) break;
        if (backend_->ConnectionLost()) {
            ReleaseAll(UptimeMs()); // no key stays held by a keyboard nobody hears any more
            Flush();
            break;
        }
        const uint64_t now = UptimeMs();
        if (devicesChanged) {
            RebuildDevices();
            if (selection() == kFirstTwoKeyboards) ReleaseAll(now);
        }
        for (const KeyReport& report : reports)
            HandleReport(report, now);
        if (now - lastPoll_ >= static_cast<uint64_t>(pollMs)) {
            PollPass(now);
            lastPoll_ = now;
        }
        Flush();
    }
    rawInput_.store(false, std::memory_order_release);
    backend_->Close();
}

// keyboard thread (or the UI thread before the thread runs)
void BackgroundKeyboard::ResetKeyTables() {
    down_.fill(0);
    raw_.fill(0);
    mappedFrom_.fill(0);
    lastRaw_.fill(0);
    deviceMask_.fill(0);
    polled_.fill(0);
    lastPoll_ = 0;
}

// [SECTION] Devices and selection

// any thread
std::vector<KeyboardGroup> BackgroundKeyboard::devices() const {
    std::lock_guard<std::mutex> lock(devicesLock_);
    return groups_;
}

// any thread: the keyboard thread notices the change at its next report or polling pass and
// releases every key then, so a key held on the old keyboard does not stay down.
void BackgroundKeyboard::setSelection(int32_t value) {
    selection_.store(value, std::memory_order_release);
}

// keyboard thread
void BackgroundKeyboard::RebuildDevices() {
    const std::vector<KeyboardDeviceInfo> listed = backend_->ListKeyboards();
    std::lock_guard<std::mutex> lock(devicesLock_);
    const int32_t selected = selection();
    std::string remembered;
    const bool hadGroup = selected >= 0 && static_cast<std::size_t>(selected) < groups_.size();
    if (hadGroup) remembered = AsciiLower(groups_[static_cast<std::size_t>(selected)].identifier);
    groups_.clear();
    for (const KeyboardDeviceInfo& info : listed) {
        const std::string name = AsciiLower(info.name);
        if (name.size() > 4 && name.find("mouse") != std::string::npos) continue;
        const std::string key = AsciiLower(info.identifier);
        auto same = std::find_if(groups_.begin(), groups_.end(), [&](const KeyboardGroup& g) {
            return AsciiLower(g.identifier) == key;
        });
        if (same != groups_.end()) {
            same->devices.push_back(info.device);
            continue;
        }
        groups_.push_back({{info.device}, info.identifier, info.name, info.software});
    }
    // Physical keyboards first, in the system's order: "the first two keyboards" are two the
    // user can touch, even where the system lists its software keyboard early.
    std::stable_partition(groups_.begin(), groups_.end(),
                          [](const KeyboardGroup& g) { return !g.software; });
    if (selected >= 0) {
        int32_t next = kNoKeyboard;
        for (std::size_t i = 0; hadGroup && i < groups_.size(); ++i) {
            if (AsciiLower(groups_[i].identifier) == remembered) {
                next = static_cast<int32_t>(i);
                break;
            }
        }
        selection_.store(next, std::memory_order_release);
    }
}

// keyboard thread
void BackgroundKeyboard::ApplySelection(uint64_t nowMs) {
    const int32_t selected = selection();
    if (selected == appliedSelection_) return;
    appliedSelection_ = selected;
    ReleaseAll(nowMs);
}

// keyboard thread. *groupBit: the device's bit in the two-keyboard mode (1 or 2), else 0.
bool BackgroundKeyboard::Accepts(uint32_t device, int* groupBit) const {
    *groupBit = 0;
    const int32_t selected = appliedSelection_;
    if (selected == kAllKeyboards) return true;
    if (selected == kNoKeyboard) return false;
    std::lock_guard<std::mutex> lock(devicesLock_);
    auto holds = [&](std::size_t group) {
        if (group >= groups_.size()) return false;
        const auto& list = groups_[group].devices;
        return std::find(list.begin(), list.end(), device) != list.end();
    };
    if (selected == kFirstTwoKeyboards) {
        if (holds(0))
            *groupBit = 1;
        else if (holds(1))
            *groupBit = 2;
        return *groupBit != 0;
    }
    return selected >= 0 && holds(static_cast<std::size_t>(selected));
}

// [SECTION] Raw reports

// keyboard thread
void BackgroundKeyboard::HandleReport(const KeyReport& report, uint64_t nowMs) {
    if (learn_.load(std::memory_order_acquire) && report.down) {
        // Every press while learning is consumed, found or not; releases go on below.
        std::lock_guard<std::mutex> lock(devicesLock_);
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            const auto& list = groups_[i].devices;
            if (std::find(list.begin(), list.end(), report.device) != list.end()) {
                selection_.store(static_cast<int32_t>(i), std::memory_order_release);
                learn_.store(false, std::memory_order_release);
                break;
            }
        }
        return;
    }
    ApplySelection(nowMs);
    int groupBit = 0;
    if (!Accepts(report.device, &groupBit)) return;
    const uint8_t vk = report.vk;
    if (!ValidCode(vk)) return;

    lastRaw_[vk] = nowMs;
    bool down = report.down;
    if (appliedSelection_ == kFirstTwoKeyboards) {
        if (report.down)
            deviceMask_[vk] |= static_cast<uint32_t>(groupBit);
        else
            deviceMask_[vk] &= ~static_cast<uint32_t>(groupBit);
        down = deviceMask_[vk] != 0;
    }
    if (report.systemVk != 0 && report.systemVk != vk && ValidCode(report.systemVk)) {
        lastRaw_[report.systemVk] = nowMs;
        if (report.down) mappedFrom_[vk] = report.systemVk;
    }
    if (!report.down && mappedFrom_[vk] != 0) {
        lastRaw_[mappedFrom_[vk]] = nowMs;
        mappedFrom_[vk] = 0;
    }
    raw_[vk] = down ? 1 : 0;
    PostState(vk, down, nowMs);
}

// [SECTION] Polling

// keyboard thread
void BackgroundKeyboard::PollPass(uint64_t nowMs) {
    ApplySelection(nowMs);
    std::array<uint8_t, 256> state{};
    if (!backend_->QueryKeyState(&state)) return;
    polled_ = state;
    const bool mayPress = appliedSelection_ == kAllKeyboards && !learning();
    std::array<uint8_t, 256> heldSource{};
    for (unsigned vk = 0; vk < 256; ++vk)
        if (mappedFrom_[vk] != 0) heldSource[mappedFrom_[vk]] = 1;
    for (unsigned code = 0x08; code <= 0xFE; ++code) {
        const auto vk = static_cast<uint8_t>(code);
        if (!ValidCode(vk) || vk == kNumpadEnterKey) continue;
        if (heldSource[vk] || mappedFrom_[vk] != 0) continue;
        if (lastRaw_[vk] != 0 && nowMs - lastRaw_[vk] < kRawQuietMs) continue;
        const bool isDown = state[vk] != 0;
        if (!isDown) {
            raw_[vk] = 0;
            deviceMask_[vk] = 0;
        }
        if (isDown && !mayPress) continue;
        if (isDown == (down_[vk] != 0)) continue;
        PostState(vk, isDown, nowMs);
    }
}

// [SECTION] Posting

// keyboard thread. A modifier counts as held by what raw reports said while they are fresh,
// else by the last polled key state.
bool BackgroundKeyboard::Held(uint8_t left, uint8_t right, uint64_t nowMs) const {
    auto one = [&](uint8_t vk) {
        if (lastRaw_[vk] != 0 && nowMs - lastRaw_[vk] < kRawQuietMs) return raw_[vk] != 0;
        return polled_[vk] != 0;
    };
    return one(left) || one(right);
}

// keyboard thread
void BackgroundKeyboard::PostState(uint8_t vk, bool down, uint64_t nowMs) {
    if (vk <= 0x07 || (vk >= 0x10 && vk <= 0x12) || vk == 0xFF) return;
    if ((down_[vk] != 0) == down) return; // auto-repeat, or nothing changed
    down_[vk] = down ? 1 : 0;
    KeyEvent event;
    event.vk = vk;
    event.down = down;
    event.ctrl = Held(kLeftCtrl, kRightCtrl, nowMs);
    event.shift = Held(kLeftShift, kRightShift, nowMs);
    event.alt = Held(kLeftAlt, kRightAlt, nowMs);
    event.win = Held(kLeftWin, kRightWin, nowMs);
    event.front = front_.load(std::memory_order_acquire);
    // FIXME: a full ring drops the newest word; 1024 words is minutes of typing unread, which
    // only happens when the UI thread is stuck.
    if (!ring_.TryPush(PackKeyEvent(event))) dropped_.fetch_add(1, std::memory_order_relaxed);
    staged_ = true;
}

// keyboard thread
void BackgroundKeyboard::ReleaseAll(uint64_t nowMs) {
    raw_.fill(0);
    mappedFrom_.fill(0);
    lastRaw_.fill(0);
    deviceMask_.fill(0);
    for (unsigned code = 0x08; code <= 0xFE; ++code) {
        const auto vk = static_cast<uint8_t>(code);
        if (vk >= 0x10 && vk <= 0x12) continue;
        if (down_[vk] != 0) PostState(vk, false, nowMs);
    }
}

// keyboard thread
void BackgroundKeyboard::Flush() {
    if (!staged_) return;
    staged_ = false;
    if (wake_) wake_();
}

} // namespace zuvio
