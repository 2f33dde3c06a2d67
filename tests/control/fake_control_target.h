/*
 * Turns each ControlTarget call into a text line and answers from public fields that a test
 * scripts. Every override first appends its line and the calling thread through Record. Where the
 * answer depends on the script, it then takes the same mutex again to read emptySlots, profiles,
 * status or throwOnStatus. Record drops the lock before that read, so another thread's call can
 * land in between. Edit runs a whole change under one lock while a server thread may be calling,
 * and Calls, LastCallThread and ClearCalls read or reset the record under that same lock.
 */
#pragma once
// A ControlTarget that writes down each call ("Play 27", "SetVolume master 0.5") and answers
// from a small script: slots listed in emptySlots are refused as an empty key would be,
// profiles not in `profiles` are unknown. Calls may come from another thread (the drain
// thread of the server tests); everything is under one mutex.

#include "app/control/control_target.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zuvio::test {

class FakeControlTarget : public ControlTarget {
  public:
    // Set directly while no server runs; with one running, through Edit.
    std::set<int> emptySlots;
    // These are the names SwitchProfile accepts and ListProfiles returns, in this order. The match
    // is exact and case-sensitive, so "piano" is refused with unknown_profile.
    std::vector<std::string> profiles{"Default", "Piano", "Stream"};
    // Status returns this as a copy. SwitchProfile writes an accepted name into its profile field,
    // so a later Status shows the switch.
    ControlStatus status;
    // When this is set, Status still records its call before throwing std::runtime_error, so the
    // record and the caller's handling can both be checked.
    bool throwOnStatus = false;

    // The callback runs with the mutex held, so it must not call any member that locks (Calls,
    // ClearCalls, any override). On a non-recursive std::mutex that would deadlock.
    void Edit(const std::function<void(FakeControlTarget&)>& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(*this);
    }

    // Returns a copy taken under the lock, so the caller can inspect it while another thread keeps
    // appending.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The thread of the most recent Record. It stays a default-constructed id until the first
    // call.
    std::thread::id LastCallThread() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastThread_;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    ControlStatus Status() override {
        Record("Status");
        std::lock_guard<std::mutex> lock(mutex_);
        if (throwOnStatus) throw std::runtime_error("status broke");
        return status;
    }
    // Play, Toggle and Stop share one script: they are refused only for slots in emptySlots and
    // are otherwise Ok, with nothing played.
    ControlResult Play(int slot) override { return SlotCall("Play", slot); }
    ControlResult Toggle(int slot) override { return SlotCall("Toggle", slot); }
    ControlResult Stop(int slot) override { return SlotCall("Stop", slot); }
    // Calls like this one are accepted unconditionally; only the recorded line shows that they
    // happened.
    ControlResult StopAll() override {
        Record("StopAll");
        return ControlResult::Ok();
    }
    ControlResult SetSlotVolume(int slot, float volume) override {
        // Number formats with %g, so 0.5 is recorded as "0.5" and 1.0 as "1".
        Record("SetSlotVolume " + std::to_string(slot) + " " + Number(volume));
        return ControlResult::Ok();
    }
    ControlResult SwitchProfile(const std::string& name) override {
        Record("SwitchProfile " + name);
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& p : profiles) {
            if (p == name) {
                status.profile = name;
                return {true, "", "Switched to " + name};
            }
        }
        return ControlResult::Fail("unknown_profile", "Profile not found: " + name);
    }
    std::vector<std::string> ListProfiles() override {
        Record("ListProfiles");
        std::lock_guard<std::mutex> lock(mutex_);
        return profiles;
    }
    ControlResult SetVolume(ControlVolume which, float value) override {
        // The array is indexed by the enum's integer value, so its entries follow the enumerators'
        // order: the first enumerator is recorded as "master".
        static const char* names[] = {"master", "microphone", "headphones"};
        Record(std::string("SetVolume ") + names[static_cast<int>(which)] + " " + Number(value));
        return ControlResult::Ok();
    }
    ControlResult SetSwitch(ControlSwitch which, bool on) override {
        static const char* names[] = {"auto", "hearMusic", "hearOwnMic", "keyboard"};
        Record(std::string("SetSwitch ") + names[static_cast<int>(which)] + (on ? " on" : " off"));
        return ControlResult::Ok();
    }
    ControlResult Rescan() override {
        Record("Rescan");
        return ControlResult::Ok();
    }
    ControlResult ShowPage(ControlPage page) override {
        static const char* names[] = {"soundboard", "settings", "dj", "piano"};
        Record(std::string("ShowPage ") + names[static_cast<int>(page)]);
        return ControlResult::Ok();
    }
    ControlResult AddFile(int slot, const std::string& path) override {
        Record("AddFile " + std::to_string(slot) + " " + path);
        return ControlResult::Ok();
    }
    ControlResult AddLink(int slot, const std::string& url) override {
        Record("AddLink " + std::to_string(slot) + " " + url);
        // Records the attempt and then refuses, so both the call and the not_available answer can
        // be checked.
        return ControlResult::Fail("not_available", "Fetching links is not available");
    }
    ControlResult Import(const std::string& path) override {
        Record("Import " + path);
        return ControlResult::Ok();
    }
    ControlResult Export(const std::string& path) override {
        Record("Export " + path);
        return ControlResult::Ok();
    }

  private:
    // %g keeps six significant digits, so 0.123456789 is recorded as "0.123457". The 32-byte
    // buffer is longer than any %g form of a double.
    static std::string Number(float value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
        return text;
    }
    ControlResult SlotCall(const char* name, int slot) {
        Record(std::string(name) + " " + std::to_string(slot));
        std::lock_guard<std::mutex> lock(mutex_);
        // On a std::set, count is 0 or 1, so this is a membership test.
        if (emptySlots.count(slot))
            return ControlResult::Fail("empty_slot", "This key has no sound");
        return ControlResult::Ok();
    }
    // This takes its own lock, separate from the caller's later check, so the line is stored even
    // when that caller then fails or throws.
    void Record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        lastThread_ = std::this_thread::get_id();
    }

    // mutable so that the const readers Calls and LastCallThread can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::thread::id lastThread_;
};

} // namespace zuvio::test
