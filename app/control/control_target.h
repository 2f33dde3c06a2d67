#pragma once
// What remote control needs of the running program. Declared here, on the caller's side;
// the application session implements it with the same operations the keys and pages use.
// Every method is called on the UI thread only (the control server carries requests there
// through the UI mailbox), so an implementation needs no locking of its own for these calls.
// Values in and out are plain: no engine, slot or page type crosses this line.

#include <string>
#include <vector>

namespace zuvio {

// The outcome of one request. `code` is a short lower-case word scripts can test
// ("empty_slot", "unknown_profile", "not_available", ...); `message` is the program's own
// text for it, shown to the user of the command line as it stands. ok: both may be empty.
struct ControlResult {
    bool ok = true;
    std::string code;
    std::string message;

    static ControlResult Ok() { return {}; }
    static ControlResult Fail(std::string code, std::string message) {
        return {false, std::move(code), std::move(message)};
    }
};

enum class ControlVolume { Master, Microphone, Headphones };
enum class ControlSwitch { Auto, HearMusic, HearOwnMic, Keyboard };
enum class ControlPage { Soundboard, Settings, Dj, Piano };

struct ControlPlayingSlot {
    int slot = -1;
    std::string key;       // its key label
    std::string name;      // the slot's display name
    double position = 0.0; // seconds into the clip
    double length = 0.0;   // seconds; 0 when unknown
};

// A background job the program shows progress for (a link download, an import).
struct ControlProgress {
    bool busy = false;
    float percent = 0.0f; // 0..100
    std::string text;     // the status text the program shows
};

struct ControlStatus {
    std::string profile;
    std::vector<ControlPlayingSlot> playing;
    // Names of the devices in use; empty when none is open.
    std::string microphone;
    std::string cable;
    std::string headphones;
    bool autoStop = false; // "Auto": a new clip stops the others
    bool hearMusic = false;
    bool hearOwnMic = false;
    bool keyboard = false; // keys of the physical keyboard play slots
    // Volumes as fractions, 1 = 100 %.
    float masterVolume = 0.0f;
    float microphoneVolume = 0.0f;
    float headphoneVolume = 0.0f;
    ControlPage page = ControlPage::Soundboard;
    ControlProgress download;
    ControlProgress import;
};

class ControlTarget {
  public:
    virtual ~ControlTarget() = default;

    virtual ControlStatus Status() = 0;

    // Slots are 0..98 (already checked by the caller).
    virtual ControlResult Play(int slot) = 0;   // starts the clip (again from its start)
    virtual ControlResult Toggle(int slot) = 0; // as a key press: play, or stop when playing
    virtual ControlResult Stop(int slot) = 0;
    virtual ControlResult StopAll() = 0;
    virtual ControlResult SetSlotVolume(int slot, float volume) = 0; // 0..5, 1 = 100 %

    virtual ControlResult SwitchProfile(const std::string& name) = 0;
    virtual std::vector<std::string> ListProfiles() = 0;

    // Fractions, already checked against ControlVolumeRange.
    virtual ControlResult SetVolume(ControlVolume which, float value) = 0;
    virtual ControlResult SetSwitch(ControlSwitch which, bool on) = 0;
    virtual ControlResult Rescan() = 0; // the audio devices
    virtual ControlResult ShowPage(ControlPage page) = 0;

    // Paths are absolute; URLs are http(s). A program without the feature answers
    // Fail("not_available", ...).
    virtual ControlResult AddFile(int slot, const std::string& path) = 0;
    virtual ControlResult AddLink(int slot, const std::string& url) = 0;
    virtual ControlResult Import(const std::string& path) = 0;
    virtual ControlResult Export(const std::string& path) = 0;
};

} // namespace zuvio
