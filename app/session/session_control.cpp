/*
 * Carries out each control request on the running session and turns the outcome into a
 * ControlResult: Ok, or Fail with a short code and a message for the user. Slot, profile and file
 * requests pass Ready first, because they dereference the session's slot set and slot operations.
 * Volume, switch, rescan, page and link requests check only the part they use, or nothing. Status
 * gathers navigation, switches, profile, engine levels, device names and playing slots into one
 * snapshot.
 */
#include "app/session/session_control.h"

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/audio/endpoint_catalogue.h"
#include "app/audio/slot_set.h"
#include "app/profiles/profile_store.h"
#include "app/session/session.h"
#include "app/soundboard/key_layout.h"
#include "app/soundboard/slot_operations.h"

#include <algorithm>

namespace zuvio {

namespace {

// An empty id gives an empty name; a name is taken only when FindEndpointById returns a positive
// index, and the id itself is returned in every other case.
std::string NameOf(const std::vector<AudioEndpoint>& list, const std::string& id) {
    if (id.empty()) return {};
    const int i = FindEndpointById(list, id);
    return i > 0 ? list[static_cast<size_t>(i)].name : id;
}

} // namespace

ControlResult SessionControl::Ready() const {
    if (!session_.Slots() || !session_.Operations())
        return ControlResult::Fail("not_ready", "Zuvio is still starting.");
    return ControlResult::Ok();
}

ControlStatus SessionControl::Status() {
    ControlStatus st;
    const Navigation& nav = session_.Nav();
    // Settings wins over DJ and DJ over Piano when several flags are set; with none set the page
    // is the soundboard.
    st.page = nav.settingsShown ? ControlPage::Settings
              : nav.djShown     ? ControlPage::Dj
              : nav.pianoShown  ? ControlPage::Piano
                                : ControlPage::Soundboard;
    const SoundboardSwitches& sw = session_.Keys().shortcuts.switches;
    st.autoStop = sw.autoStop;
    st.hearMusic = sw.hearMusic;
    st.keyboard = sw.keyboard;
    if (const ProfileStore* profiles = session_.Profiles())
        st.profile = profiles->CurrentProfileName();
    if (const AudioEngine* engine = session_.Engine()) {
        st.hearOwnMic = engine->HearMyVoice();
        // The engine keeps master volume as a percentage while the snapshot uses a fraction, so 80
        // becomes 0.8; microphone and headphone gains pass through unscaled.
        st.masterVolume = engine->MasterVolumePercent() / 100.0f;
        st.microphoneVolume = engine->MicGain();
        st.headphoneVolume = engine->HeadphoneGain();
        // Device names need the catalogue as well as the engine; without devices the three name
        // fields keep their ControlStatus defaults.
        if (const AudioDevices* devices = session_.Devices()) {
            const EndpointCatalogue& cat = devices->catalogue;
            st.microphone = NameOf(cat.captureList, engine->DuplexCaptureId());
            st.cable = NameOf(cat.renderList, engine->DuplexPlaybackId());
            st.headphones = NameOf(cat.renderList, engine->HeadphonesId());
        }
    }
    // A slot is listed only when it holds a sound and reports playing; its name comes from the one
    // copy taken below, while the playing state is asked slot by slot.
    if (const SlotSet* slots = session_.Slots()) {
        std::array<SoundSlot, kSlotCount> all;
        slots->AllAssignments(&all); // one hold of the voice lock for the names
        for (int i = 0; i < kSlotCount; ++i) {
            if (!all[i].HoldsSound()) continue;
            const SlotQuery q = slots->QuerySlot(i, false);
            if (!q.playing) continue;
            st.playing.push_back(
                {i, slotKeyLabel(i), all[i].name, q.positionSeconds, q.durationSeconds});
        }
    }
    return st;
}

ControlResult SessionControl::Play(int slot) {
    if (ControlResult r = Ready(); !r.ok) return r;
    if (!session_.Slots()->SlotAssignment(slot).HoldsSound())
        return ControlResult::Fail("empty_slot", "This key has no sound.");
    // From the start: a playing clip is stopped first, then the press starts it again.
    if (session_.Slots()->QuerySlot(slot, false).playing) session_.Slots()->StopSlot(slot);
    session_.PlayRequest(slot);
    return ControlResult::Ok();
}

ControlResult SessionControl::Toggle(int slot) {
    if (ControlResult r = Ready(); !r.ok) return r;
    if (!session_.Slots()->SlotAssignment(slot).HoldsSound())
        return ControlResult::Fail("empty_slot", "This key has no sound.");
    // Unlike Play, a playing clip is not stopped first; PlayRequest alone decides what a press on
    // a sounding key does.
    session_.PlayRequest(slot);
    return ControlResult::Ok();
}

ControlResult SessionControl::Stop(int slot) {
    if (ControlResult r = Ready(); !r.ok) return r;
    // There is no empty-key check here, so stopping an empty or silent key still returns Ok.
    session_.Slots()->StopSlot(slot);
    return ControlResult::Ok();
}

ControlResult SessionControl::StopAll() {
    if (ControlResult r = Ready(); !r.ok) return r;
    session_.Slots()->StopAll(false);
    return ControlResult::Ok();
}

ControlResult SessionControl::SetSlotVolume(int slot, float volume) {
    if (ControlResult r = Ready(); !r.ok) return r;
    if (!session_.Slots()->SlotAssignment(slot).HoldsSound())
        return ControlResult::Fail("empty_slot", "This key has no sound.");
    // The request sends a fraction and the operations take a percentage, so 0.5 becomes 50.0.
    session_.Operations()->setVolumePercent(slot, volume * 100.0f, true);
    session_.Operations()->panelDirty.store(true);
    return ControlResult::Ok();
}

ControlResult SessionControl::SwitchProfile(const std::string& name) {
    if (ControlResult r = Ready(); !r.ok) return r;
    // Checking the list first gives an unknown name its own code, leaving switch_failed for a
    // profile that exists but does not open; without a profile store the list is empty and every
    // name is unknown.
    const std::vector<std::string> names = ListProfiles();
    if (std::find(names.begin(), names.end(), name) == names.end())
        return ControlResult::Fail("unknown_profile", "There is no profile named " + name + ".");
    if (!session_.SwitchProfile(name))
        return ControlResult::Fail("switch_failed", "The profile could not be opened.");
    return ControlResult::Ok();
}

std::vector<std::string> SessionControl::ListProfiles() {
    return session_.Profiles() ? session_.Profiles()->ListProfiles() : std::vector<std::string>{};
}

// Needs only the engine, not Ready; value is scaled to a percentage, so 1.0 sets 100.
ControlResult SessionControl::SetVolume(ControlVolume which, float value) {
    AudioEngine* engine = session_.Engine();
    if (!engine) return ControlResult::Fail("not_ready", "Zuvio is still starting.");
    switch (which) {
    case ControlVolume::Master:
        engine->SetMasterVolumePercent(value * 100.0f);
        break;
    case ControlVolume::Microphone:
        engine->SetMicVolumePercent(value * 100.0f);
        break;
    case ControlVolume::Headphones:
        engine->SetHeadphoneVolumePercent(value * 100.0f);
        break;
    }
    return ControlResult::Ok();
}

ControlResult SessionControl::SetSwitch(ControlSwitch which, bool on) {
    // Only HearOwnMic depends on the engine and can fail; the other switches go to the session
    // even while it is still starting.
    switch (which) {
    case ControlSwitch::Auto:
        session_.SetAutoStop(on);
        break;
    case ControlSwitch::HearMusic:
        session_.SetHearMusic(on);
        break;
    case ControlSwitch::HearOwnMic:
        if (!session_.Engine()) return ControlResult::Fail("not_ready", "Zuvio is still starting.");
        session_.Engine()->SetHearMyVoice(on);
        break;
    case ControlSwitch::Keyboard:
        session_.SetKeyboardPlayback(on);
        break;
    }
    return ControlResult::Ok();
}

ControlResult SessionControl::Rescan() {
    if (!session_.Devices()) return ControlResult::Fail("not_ready", "Zuvio is still starting.");
    session_.Devices()->Rescan(false);
    return ControlResult::Ok();
}

ControlResult SessionControl::ShowPage(ControlPage page) {
    const SessionPage target = page == ControlPage::Settings ? SessionPage::Settings
                               : page == ControlPage::Dj     ? SessionPage::Dj
                               : page == ControlPage::Piano  ? SessionPage::Piano
                                                             : SessionPage::Soundboard;
    // Every false from the session is reported as locked.
    if (!session_.ShowPage(target))
        return ControlResult::Fail("locked", "Sign in to open DJ and Piano.");
    return ControlResult::Ok();
}

ControlResult SessionControl::AddFile(int slot, const std::string& path) {
    if (ControlResult r = Ready(); !r.ok) return r;
    std::string error;
    // The importer's own message is passed on when it gives one; an empty error falls back to the
    // generic text.
    if (!session_.Operations()->addFileFrom(slot, path, &error))
        return ControlResult::Fail("import_failed",
                                   error.empty() ? "The file could not be added." : error);
    return ControlResult::Ok();
}

ControlResult SessionControl::AddLink(int slot, const std::string& url) {
    if (!session_.LinkDownloadAvailable())
        return ControlResult::Fail("not_available", "Clips from links are not in this version.");
    // Does not call Ready, and every false start is reported as busy.
    if (!session_.StartLinkDownload(slot, url, false))
        return ControlResult::Fail("busy", "A download is already running.");
    return ControlResult::Ok();
}

ControlResult SessionControl::Import(const std::string&) {
    return ControlResult::Fail("not_available", "Import is not in this version.");
}

ControlResult SessionControl::Export(const std::string&) {
    return ControlResult::Fail("not_available", "Export is not in this version.");
}

} // namespace zuvio
