#include "app/shell/ui/audio_services.h"

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/shell/settings_files.h"
#include "platform/audio/device_backends.h"
#include "platform/endpoints/output_notifications.h"

namespace zuvio {

AudioServices::~AudioServices() {
    StopAudioServices(*this);
}

bool StartAudioServices(AudioServices& audio, bool* setupNeeded) {
    audio.engine = std::make_unique<AudioEngine>(&CreateDeviceBackend);
    audio.devices = std::make_unique<AudioDevices>(*audio.engine);
    AudioDevices& devices = *audio.devices;

    audio.notifications = RegisterOutputNotifications(&audio.deviceChangeStamp);

    devices.Rescan(true);
    devices.ApplyRememberedHeadphones(ReadMonitorEndpointFile());
    devices.CheckDefaultOutput(true);

    const bool started = devices.Start();
    if (setupNeeded) *setupNeeded = !devices.SetupComplete();
    return started;
}

void RunAudioHousekeeping(AudioServices& audio, HousekeepingClock& clock,
                          const HousekeepingActions& act) {
    if (!audio.engine || !audio.devices) return;
    AudioDevices& devices = *audio.devices;
    if (act.rescanDevices && devices.Rescan(false)) devices.CheckDefaultOutput(false);

    if (act.retryAudio) {
        audio.engine->RecreateAudioContext();
        // A sound server that came up late also brings the change watch with it.
        if (!audio.notifications)
            audio.notifications = RegisterOutputNotifications(&audio.deviceChangeStamp);
        devices.Rescan(true);
        RecordAudioRetry(clock, devices.Start());
    }
}

void StopAudioServices(AudioServices& audio) {
    audio.notifications.reset();
    if (audio.engine) audio.engine->StopAudio();
    audio.devices.reset();
    audio.engine.reset();
}

} // namespace zuvio
