#include "app/shell/ui/audio_services.h"

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/piano/default_bank.h"
#include "app/piano/piano_engine.h"
#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/slot_operations.h"
#include "foundation/app_paths.h"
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

// The piano's instruments: the default bank found lazily, WAV files through the media codec.
void StartPiano(AudioServices& audio, std::shared_ptr<MediaCodec> codec) {
    audio.piano = std::make_unique<PianoEngine>();
    audio.piano->synth.SetDefaultInstrument(FindDefaultBank(&ResolveAsset));
    audio.piano->synth.SetWavDecoder([codec](const std::filesystem::path& path, int maxFrames,
                                             std::vector<float>& out, std::string* error) {
        ClipData clip;
        MediaResult result = codec->ReadClip(path, static_cast<uint64_t>(maxFrames), &clip);
        if (!result.ok) {
            if (error) *error = result.error;
            return false;
        }
        out.resize(clip.samples.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = clip.samples[i] / 32768.0f;
        return true;
    });
    audio.engine->AddSource(MixStage::Instruments, audio.piano.get());
}
} // namespace

bool StartAudioServices(AudioServices& audio, bool* setupNeeded) {
    audio.probe = StartServerProbe(kProbeInterval);
    audio.engine = std::make_unique<AudioEngine>(&CreateDeviceBackend);
    audio.devices = std::make_unique<AudioDevices>(*audio.engine);
    AudioDevices& devices = *audio.devices;
    std::shared_ptr<MediaCodec> codec(CreateMediaCodec());
    audio.slots = std::make_unique<SlotSet>(codec);
    audio.slots->SetMemorySaver(ReadMemorySaverFile());
    audio.engine->AddSource(MixStage::Voices, audio.slots.get());
    StartPiano(audio, codec);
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
    in->soundFontLoaded = audio.piano && audio.piano->synth.loaded();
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
    // Idle for a while: load the piano's bank now rather than when the page first shows.
    if (audio.piano && (act.loadSoundFont || audio.piano->synth.LoadStarted()))
        audio.piano->synth.ensureLoaded();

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
    if (audio.piano) {
        if (audio.engine) audio.engine->RemoveSource(audio.piano.get());
        audio.piano.reset(); // joins a running bank load
    }
    audio.engine.reset();
}

} // namespace zuvio
