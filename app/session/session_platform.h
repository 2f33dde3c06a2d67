#pragma once
// What the session needs from the operating system, as small interfaces declared here, by
// their caller. The program implements them over the platform services (app/shell/ui); tests
// implement them with fakes. Every method is pure: a platform that forgets one does not build.

#include "app/audio/device_backend.h"
#include "app/audio/media_codec.h"
#include "app/piano/midi_keyboard.h"
#include "app/soundboard/background_keyboard.h"
#include "app/soundboard/cable_install.h"
#include "app/soundboard/keyboard_chooser.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zuvio {

// Something the session owns only to stop it: dropping it ends the service (the endpoint
// watch, for instance).
class ServiceHandle {
  public:
    virtual ~ServiceHandle() = default;
};

// Looks for a sound server while the program has none.
class ServerWatch {
  public:
    virtual ~ServerWatch() = default;
    virtual void SetActive(bool active) = 0; // any thread
    virtual bool Reachable() const = 0;      // any thread
};

// The desktop's services the pages and workflows use. UI thread unless noted.
class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    // False when no opener exists (the caller says so).
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual bool OpenFolder(const std::filesystem::path& folder) = 0;
    // The cable setup tool with "--install"; runs on the installer's worker.
    virtual SetupToolRun RunSetupTool(const std::atomic<bool>& cancel) = 0;
    virtual bool StartWithLogin() const = 0;
    // Returns the state in effect afterwards.
    virtual bool SetStartWithLogin(bool enable) = 0;
    // The window: it has the keyboard focus; the interface exists; a text field takes keys.
    virtual bool MainWindowFront() const = 0;
    virtual bool InterfaceUp() const = 0;
    virtual bool TextInputActive() const = 0;
    // Any thread: the frame loop should run soon (a worker finished something).
    virtual void Wake() = 0;
};

// The factories of the session's platform parts.
class SessionPlatform {
  public:
    virtual ~SessionPlatform() = default;
    // Never null: the null backend where no sound server answers.
    virtual std::unique_ptr<DeviceBackend> CreateDeviceBackend() = 0;
    virtual std::shared_ptr<MediaCodec> CreateMediaCodec() = 0;
    // Stamps *stamp with the uptime tick when the endpoint lists change; null without a server.
    virtual std::unique_ptr<ServiceHandle> WatchEndpoints(std::atomic<uint64_t>* stamp) = 0;
    virtual std::unique_ptr<ServerWatch> StartServerWatch() = 0;
    // Null: no MIDI input on this machine.
    virtual std::unique_ptr<MidiKeyboardInput> CreateMidiInput() = 0;
    // The first background keyboard that starts, with its status (a waiting word wakes the
    // loop through Desktop().Wake());
    // null when none could.
    virtual std::unique_ptr<BackgroundKeyboard>
    StartBackgroundKeyboard(BackgroundKeysStatus* status) = 0;
    virtual DesktopServices& Desktop() = 0;
};

} // namespace zuvio
