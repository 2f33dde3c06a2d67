// What the cable setup tool needs from the system: detecting the cable,
// the default playback endpoints, running the installer, sleeping and the
// start-up configuration that brings the cable back.
// Windows implements it with SetupAPI, COM and VB-Audio's installer; Linux
// with the sound server's virtual devices; tests with a fake.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuvio {

// Default render endpoint ids for the roles console (0), multimedia (1) and
// communications (2); a role without a default is empty.
struct DefaultPlayback {
    std::array<std::string, 3> roles;
    bool operator==(const DefaultPlayback&) const = default;
};

struct InstallerRun {
    bool started = false;
    uint32_t exitCode = 0;
};

class SetupPlatform {
  public:
    virtual ~SetupPlatform() = default;

    virtual bool DetectCable() = 0;
    // Opens what reading and setting the defaults needs (COM on Windows).
    virtual bool BeginSession() = 0;
    virtual void EndSession() = 0;
    virtual DefaultPlayback ReadDefaultPlayback() = 0;
    // Sets every non-empty role back; false when any step fails.
    virtual bool RestoreDefaultPlayback(const DefaultPlayback& remembered) = 0;
    // Runs the installer with "-i" or "-u" and waits for it.
    virtual InstallerRun RunInstaller(std::string_view argument) = 0;
    virtual void SleepMs(uint32_t ms) = 0;

    // Before anything is created: false with a reason when the start-up configuration could
    // not be written afterwards (Linux: the file is a FIFO, a device or too big), so an
    // install is refused rather than left half done.
    virtual bool CheckStartupConfig(std::string* error) {
        (void)error;
        return true;
    }
    // Makes the installed cable come back whenever the system or its sound server
    // starts (Linux: the user's sound-server configuration), or takes that back.
    // Nothing to do where the installed device survives a restart by itself.
    virtual bool WriteStartupConfig(std::string* error) {
        (void)error;
        return true;
    }
    virtual bool RemoveStartupConfig(std::string* error) {
        (void)error;
        return true;
    }
    // Why the last failing call failed, for the one line the tool prints; may be empty.
    virtual std::string LastProblem() const { return {}; }
};

} // namespace zuvio
