#include "app/shell/ui/audio_services.h"

#include "app/audio/audio_engine.h"
#include "app/audio/endpoint_rescan.h"
#include "app/shell/settings_files.h"
#include "app/shell/ui/shell_state.h"
#include "platform/audio/device_backends.h"
#include "platform/endpoints/output_notifications.h"

namespace zuvio {

AudioServices::~AudioServices() {
    StopAudioServices(*this);
}

namespace {
bool StartWithSelectedHeadphones(AudioEngine& engine) {
    return engine.StartAudio(engine.catalogue.headphones);
}

bool FirstRunSetupNeeded(const AudioEngine& engine, bool started) {
    const EndpointCatalogue& c = engine.catalogue;
    return !(started && c.cableFound && c.microphone >= 1 && c.headphones >= 1 &&
             engine.HeadphonesRunning());
}
} // namespace

bool StartAudioServices(AudioServices& audio, ShellState& shell) {
    audio.engine = std::make_unique<AudioEngine>(&CreateDeviceBackend);
    AudioEngine& engine = *audio.engine;
    shell.engine = &engine;

    audio.notifications = RegisterOutputNotifications(&shell.deviceChangeStamp);

    RescanEndpoints(engine, true);
    ApplyRememberedHeadphones(engine.catalogue, ReadMonitorEndpointFile());
    CheckDefaultOutput(engine.catalogue, true);

    bool started = StartWithSelectedHeadphones(engine);
    shell.setupNeeded = FirstRunSetupNeeded(engine, started);
    return started;
}

void RunAudioHousekeeping(AudioServices& audio, ShellState& shell, const HousekeepingActions& act) {
    if (!audio.engine) return;
    AudioEngine& engine = *audio.engine;
    if (act.rescanDevices && RescanEndpoints(engine, false))
        CheckDefaultOutput(engine.catalogue, false);

    if (act.retryAudio) {
        engine.RecreateAudioContext();
        // A sound server that came up late also brings the change watch with it.
        if (!audio.notifications)
            audio.notifications = RegisterOutputNotifications(&shell.deviceChangeStamp);
        RescanEndpoints(engine, true);
        RecordAudioRetry(shell.clock, StartWithSelectedHeadphones(engine));
    }
}

void StopAudioServices(AudioServices& audio) {
    audio.notifications.reset();
    if (audio.engine) audio.engine->StopAudio();
    audio.engine.reset();
}

} // namespace zuvio
