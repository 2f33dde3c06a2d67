#pragma once
// The session's platform on Linux: the sound server through libpulse (the null backend where
// none answers), FFmpeg for clips, the endpoint watch and server probe, RtMidi, and the
// background keyboards (XInput2 or evdev, in the session's order). The desktop services come
// from the caller: the program passes the window's, tests a fake. UI thread.

#include "app/session/session_platform.h"

namespace zuvio {

class LinuxSessionPlatform final : public SessionPlatform {
  public:
    explicit LinuxSessionPlatform(DesktopServices& desktop) : desktop_(desktop) {}

    std::unique_ptr<DeviceBackend> CreateDeviceBackend() override;
    std::shared_ptr<MediaCodec> CreateMediaCodec() override;
    std::unique_ptr<ServiceHandle> WatchEndpoints(std::atomic<uint64_t>* stamp) override;
    std::unique_ptr<ServerWatch> StartServerWatch() override;
    std::unique_ptr<MidiKeyboardInput> CreateMidiInput() override;
    std::unique_ptr<BackgroundKeyboard>
    StartBackgroundKeyboard(BackgroundKeysStatus* status) override;
    DesktopServices& Desktop() override { return desktop_; }

  private:
    DesktopServices& desktop_;
};

} // namespace zuvio
