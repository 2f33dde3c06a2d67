#include "app/shell/ui/audio_services.h"

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/slot_operations.h"
#include "platform/audio/device_backends.h"
#include "platform/audio/server_probe.h"
#include "platform/desktop/open_folder.h"
#include "platform/endpoints/output_notifications.h"
#include "platform/media/media_codecs.h"

#include <chrono>

namespace zuvio {

AudioServices::AudioServices() = default;

AudioServices::~AudioServices() {
    StopAudioServices(*this);
}

namespace {
constexpr std::chrono::milliseconds kProbeInterval{2000};

// Against whatever backend the engine has now: the watch (when missing), a scan that fills
// empty or vanished selections automatically, and the devices on the selected ids.
bool ConnectAndStart(AudioServices& audio) {
    AudioDevices& devices = *audio.devices;
    if (!audio.notifications)
        audio.notifications = RegisterOutputNotifications(&audio.deviceChangeStamp);
    devices.Rescan(true);
    return devices.Start() && audio.engine->HasSoundServer();
}
} // namespace

bool StartAudioServices(AudioServices& audio, bool* setupNeeded) {
    audio.probe = StartServerProbe(kProbeInterval);
    audio.engine = std::make_unique<AudioEngine>(&CreateDeviceBackend);
    audio.devices = std::make_unique<AudioDevices>(*audio.engine);
    AudioDevices& devices = *audio.devices;
    audio.slots = std::make_unique<SlotSet>(std::shared_ptr<MediaCodec>(CreateMediaCodec()));
    audio.slots->SetMemorySaver(ReadMemorySaverFile());
    audio.engine->AddSource(MixStage::Voices, audio.slots.get());
    // The data directory is the current directory from start-up on.
    audio.profiles = std::make_unique<ProfileStore>(*audio.slots, std::filesystem::path("."),
                                                    &OpenFolderInFileManager);
    audio.profiles->Start();
    audio.sourceUrls = std::make_unique<SourceUrlTable>(*audio.profiles);
    audio.sourceUrls->Load();
    audio.operations = std::make_unique<SlotOperations>(*audio.slots, *audio.sourceUrls);

    audio.notifications = RegisterOutputNotifications(&audio.deviceChangeStamp);

    devices.Rescan(true);
    devices.ApplyRememberedHeadphones(ReadMonitorEndpointFile());
    devices.CheckDefaultOutput(true);

    // On the null backend the devices "start" (they keep time for the voices), but that is no
    // start on a sound server.
    const bool started = devices.Start() && audio.engine->HasSoundServer();
    if (setupNeeded) *setupNeeded = !devices.SetupComplete();
    return started;
}

void FillAudioInputs(AudioServices& audio, HousekeepingInputs* in) {
    in->haveEngine = audio.engine != nullptr;
    in->audioStarted = audio.engine && audio.engine->IsRunning();
    in->anyVoicePlaying = audio.slots && audio.slots->AnyVoicePlaying();
    in->soundServerUp = audio.engine && audio.engine->HasSoundServer();
    if (audio.probe) {
        audio.probe->SetActive(in->haveEngine && !in->soundServerUp);
        in->serverReachable = audio.probe->Reachable();
    }
}

void RunAudioHousekeeping(AudioServices& audio, HousekeepingClock& clock,
                          const HousekeepingActions& act, uint64_t now) {
    if (!audio.engine || !audio.devices) return;
    AudioDevices& devices = *audio.devices;
    if (act.rescanDevices && devices.Rescan(false)) devices.CheckDefaultOutput(false);
    if (act.memoryTrim && audio.slots) audio.slots->MemoryTrim(now);

    if (act.retryAudio) {
        audio.engine->RecreateAudioContext();
        RecordAudioRetry(clock, ConnectAndStart(audio));
    }
    if (act.reconnectAudio) {
        // The server is back (or came at last): a new connection, then the same devices by id.
        // Voices are the engine's sources and keep playing across the gap.
        audio.engine->RecreateAudioContext();
        const bool connected = audio.engine->HasSoundServer();
        const bool started = connected && ConnectAndStart(audio);
        if (connected) {
            devices.CheckDefaultOutput(false);
            audio.probe->SetActive(false);
        }
        RecordReconnect(clock, now, connected, started);
    }
}

void StopAudioServices(AudioServices& audio) {
    audio.probe.reset();
    audio.notifications.reset();
    if (audio.engine) audio.engine->StopAudio();
    audio.devices.reset();
    audio.operations.reset();
    audio.sourceUrls.reset();
    audio.profiles.reset(); // takes its save handler off the slot set
    if (audio.slots) {
        if (audio.engine) audio.engine->RemoveSource(audio.slots.get());
        audio.slots.reset();
    }
    audio.engine.reset();
}

} // namespace zuvio
