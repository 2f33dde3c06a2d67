/*
 * Implements the session platform by forwarding each factory to a platform backend, and wraps the
 * endpoint notifications and the server probe in handle types the session holds through its own
 * interfaces. Starting the background keyboard tries the backend kinds in the order chosen for the
 * current session and keeps the first that starts. It reports the outcome through the caller's
 * status and on stderr.
 */
#include "app/shell/ui/linux_session_platform.h"

#include "platform/audio/device_backends.h"
#include "platform/audio/server_probe.h"
#include "platform/endpoints/output_notifications.h"
#include "platform/keyboard/keyboard_backends.h"
#include "platform/media/media_codecs.h"
#include "platform/midi/midi_keyboards.h"

#include <chrono>
#include <cstdio>

namespace zuvio {

namespace {

// Passed to StartServerProbe as its interval.
constexpr std::chrono::milliseconds kProbeInterval{2000};

// Keeps the notification registration alive for as long as the caller holds the handle.
struct EndpointWatchHandle final : ServiceHandle {
    explicit EndpointWatchHandle(std::unique_ptr<OutputNotifications> w) : watch(std::move(w)) {}
    std::unique_ptr<OutputNotifications> watch;
};

// Adapts the probe to ServerWatch by forwarding both calls to it.
struct ProbeWatch final : ServerWatch {
    explicit ProbeWatch(std::unique_ptr<ServerProbe> p) : probe(std::move(p)) {}
    void SetActive(bool active) override { probe->SetActive(active); }
    bool Reachable() const override { return probe->Reachable(); }
    std::unique_ptr<ServerProbe> probe;
};

} // namespace

std::unique_ptr<DeviceBackend> LinuxSessionPlatform::CreateDeviceBackend() {
    return zuvio::CreateDeviceBackend();
}

std::shared_ptr<MediaCodec> LinuxSessionPlatform::CreateMediaCodec() {
    // Wraps the factory's result in shared ownership.
    return std::shared_ptr<MediaCodec>(zuvio::CreateMediaCodec());
}

std::unique_ptr<ServiceHandle> LinuxSessionPlatform::WatchEndpoints(std::atomic<uint64_t>* stamp) {
    std::unique_ptr<OutputNotifications> watch = RegisterOutputNotifications(stamp);
    // A failed registration gives the caller null rather than an empty handle.
    if (!watch) return nullptr;
    return std::make_unique<EndpointWatchHandle>(std::move(watch));
}

std::unique_ptr<ServerWatch> LinuxSessionPlatform::StartServerWatch() {
    return std::make_unique<ProbeWatch>(StartServerProbe(kProbeInterval));
}

std::unique_ptr<MidiKeyboardInput> LinuxSessionPlatform::CreateMidiInput() {
    return CreateMidiKeyboardInput();
}

std::unique_ptr<BackgroundKeyboard>
LinuxSessionPlatform::StartBackgroundKeyboard(BackgroundKeysStatus* status) {
    DesktopServices& desktop = desktop_;
    // Each backend gets this callback, which calls the desktop's Wake.
    const auto wake = [&desktop] { desktop.Wake(); };
    const KeyboardSession session = CurrentKeyboardSession();
    const std::vector<KeyboardBackendKind> order = KeyboardBackendOrder(session);
    const EvdevAccess evdev = ProbeEvdevKeyboards();
    std::unique_ptr<BackgroundKeyboard> started;
    for (KeyboardBackendKind kind : order) {
        // With no readable keyboard device, evdev is skipped and the next kind in the order is
        // tried.
        if (kind == KeyboardBackendKind::Evdev && evdev.readableKeyboards == 0) continue;
        auto keyboard = std::make_unique<BackgroundKeyboard>(CreateKeyboardBackend(kind, session));
        // A backend that fails to start is dropped. If none starts, started stays null and
        // status->ready is left as it was.
        if (!keyboard->start(wake)) continue;
        started = std::move(keyboard);
        status->ready = true;
        status->source = KeyboardBackendName(kind);
        break;
    }
    // evdev was the better choice (or the only one) but its devices are closed to this user.
    const bool evdevWanted = !order.empty() && order.front() == KeyboardBackendKind::Evdev;
    // For example, with order {Evdev, XInput2}, zero readable keyboards and two denied, the hint
    // is set even when XInput2 started.
    status->inputGroupHint = evdevWanted && evdev.readableKeyboards == 0 && evdev.denied > 0;
    if (status->inputGroupHint)
        std::fprintf(stderr, "Zuvio: the keyboards in /dev/input are not readable; add your "
                             "account to the input group (sudo usermod -aG input $USER) and log "
                             "in again\n");
    std::fprintf(stderr, "Zuvio: background keys: %s\n",
                 status->ready ? status->source.c_str() : "unavailable (window keys only)");
    return started;
}

} // namespace zuvio
