// Index
// [SECTION] Start and stop
// [SECTION] Profiles
// [SECTION] Devices
// [SECTION] Preferences and switches
// [SECTION] Navigation
// [SECTION] Messages and requests
// [SECTION] Frame loop
// [SECTION] Key routing

#include "app/session/session.h"

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/dj/dj_decks.h"
#include "app/piano/default_bank.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_key_map.h"
#include "app/piano/piano_page_state.h"
#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "app/shell/frame_housekeeping.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/slot_key_actions.h"
#include "foundation/app_paths.h"
#include "foundation/settings_writer.h"
#include "foundation/ui_mailbox.h"
#include "foundation/uptime.h"

namespace zuvio {

// Only stores the references; Start builds every part, so the part accessors return null until
// then.
Session::Session(SessionPlatform& platform, UiMailbox& mailbox)
    : platform_(platform), mailbox_(mailbox) {}

// Stop returns at once when Start never ran or Stop already ran, so an explicit Stop before
// destruction does nothing twice.
Session::~Session() {
    Stop();
}

// [SECTION] Start and stop

void Session::StartPiano(std::shared_ptr<MediaCodec> codec) {
    // Start calls this after engine_ exists, because the piano is added to the engine's
    // Instruments stage at the end.
    piano_ = std::make_unique<PianoEngine>();
    piano_->synth.SetDefaultInstrument(FindDefaultBank(&ResolveAsset));
    // The decoder holds its own copy of the codec pointer, so the codec lives as long as the synth
    // keeps the decoder; a failed read fills *error only when the caller passed one.
    piano_->synth.SetWavDecoder([codec](const std::filesystem::path& path, int maxFrames,
                                        std::vector<float>& out, std::string* error) {
        ClipData clip;
        MediaResult result = codec->ReadClip(path, static_cast<uint64_t>(maxFrames), &clip);
        if (!result.ok) {
            if (error) *error = result.error;
            return false;
        }
        out.resize(clip.samples.size());
        // Each sample is divided by 32768: -32768 gives -1.0 and 16384 gives 0.5.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = clip.samples[i] / 32768.0f;
        return true;
    });
    engine_->AddSource(MixStage::Instruments, piano_.get());
}

bool Session::Start() {
    // A second call builds nothing and only reports whether the existing engine is on a sound
    // server.
    if (started_) return engine_ && engine_->HasSoundServer();
    started_ = true;
    // Installed before any part exists and removed last in Stop, so settings writes made while the
    // parts live have a writer to post to.
    InstallSettingsWriter(&settingsWriter_);
    DesktopServices& desktop = platform_.Desktop();

    prefs_.language = LoadStartupLanguage(ReadLastProfileFile());
    prefs_.theme = ReadKeyboardThemeFile();
    prefs_.pianoEopKeys = ReadPianoKeyModeFile();
    prefs_.startWithLogin = desktop.StartWithLogin();

    probe_ = platform_.StartServerWatch();
    // The engine receives a factory that asks the platform for a device backend, not a ready
    // backend.
    engine_ = std::make_unique<AudioEngine>([this] { return platform_.CreateDeviceBackend(); });
    devices_ = std::make_unique<AudioDevices>(*engine_);
    std::shared_ptr<MediaCodec> codec = platform_.CreateMediaCodec();
    slots_ = std::make_unique<SlotSet>(codec);
    slots_->SetMemorySaver(ReadMemorySaverFile());
    engine_->AddSource(MixStage::Voices, slots_.get());
    StartPiano(codec);
    // The data directory is the current directory from start-up on.
    profiles_ = std::make_unique<ProfileStore>(
        *slots_, std::filesystem::path("."),
        [&desktop](const std::filesystem::path& folder) { return desktop.OpenFolder(folder); });
    profiles_->SetLanguage(prefs_.language);
    profiles_->Start();
    sourceUrls_ = std::make_unique<SourceUrlTable>(*profiles_);
    // Built after the store has started, so Load reads the folder of the profile the store
    // restored.
    sourceUrls_->Load();

    Shortcuts& shortcuts = keys_.shortcuts;
    operations_ =
        std::make_unique<SlotOperations>(*slots_, *sourceUrls_, shortcuts.switches.autoStop);
    dj_ = std::make_unique<DjDecks>(*slots_, "memes_data", &shortcuts.switches.autoStop);
    dj_->loadDjFiles();
    // Triggers pass through the DJ decks, and add-sound requests reach this session through
    // OpenAddSound, which TakeAddSoundRequest later hands to the page.
    operations_->SetTriggerRouter(dj_.get());
    operations_->SetPagePort(this);

    pianoModel_ = std::make_unique<PianoPageState>();
    PianoPageState& piano = *pianoModel_;
    piano.engine = piano_.get();
    piano.mailbox = &mailbox_;
    piano.keyMode = prefs_.pianoEopKeys ? PianoKeyMode::Eop : PianoKeyMode::Own;
    piano.writeKeyMode = [](bool eop) { WritePianoKeyModeFile(eop); };
    piano.keyboardSwitch = &shortcuts.switches.keyboard;
    if (std::unique_ptr<MidiKeyboardInput> midi = platform_.CreateMidiInput())
        piano.midi = std::make_unique<PianoMidiConnection>(std::move(midi), &mailbox_, &piano);

    shortcuts.loadHotkeys();
    keyActions_ = std::make_unique<SlotKeyActions>(operations_.get(), slots_.get(), engine_.get());
    shortcuts.setActions(keyActions_.get());
    shortcuts.setRouter(this);
    // The switches start as the engine does: Auto and Hear Music on.
    SetAutoStop(shortcuts.switches.autoStop);
    SetHearMusic(shortcuts.switches.hearMusic);

    // The endpoint watch bumps deviceChangeStamp_ from its own thread; ReopenDevices starts it
    // again if it is missing.
    notifications_ = platform_.WatchEndpoints(&deviceChangeStamp_);
    devices_->Rescan(true);
    devices_->ApplyRememberedHeadphones(ReadMonitorEndpointFile());
    devices_->CheckDefaultOutput(true);
    // On the null backend the devices "start" (they keep time for the voices), but that is
    // no start on a sound server.
    const bool started = devices_->Start() && engine_->HasSoundServer();
    // AfterProfileSwitch below reads this flag, because the Piano profile rule does not apply
    // while setup is needed.
    nav_.setupNeeded = !devices_->SetupComplete();

    keyboard_ = platform_.StartBackgroundKeyboard(&keys_.status);
    // keys_ holds a raw pointer to the keyboard; Stop clears it before the keyboard is freed.
    keys_.keyboard = keyboard_.get();

    // Runs the switch steps for the profile restored at start, which can open the piano page
    // directly.
    AfterProfileSwitch(profiles_->CurrentProfileName());
    return started;
}

void Session::Stop() {
    if (!started_) return;
    started_ = false;
    // The keyboard thread ends before anything it feeds goes away.
    if (keyboard_) keyboard_->stop();
    keys_.keyboard = nullptr;
    keyboard_.reset();
    // The piano leaves its page while its engine and the mailbox still exist.
    if (pianoModel_) leavePianoPage(*pianoModel_);
    pianoModel_.reset(); // joins its song worker while the engine still exists
    notifications_.reset();
    probe_.reset();
    // Audio stops before the device policy is freed, while every source is still alive.
    if (engine_) engine_->StopAudio();
    devices_.reset();
    // The dispatcher loses its actions and router before keyActions_ is freed.
    keys_.shortcuts.setActions(nullptr);
    keys_.shortcuts.setRouter(nullptr);
    keyActions_.reset();
    // Operations refer to the slot set and the link table, and the DJ decks to the slot set, so
    // these go first.
    operations_.reset();
    dj_.reset();
    sourceUrls_.reset();
    profiles_.reset(); // takes its save handler off the slot set
    // On the disk before the slot set goes: its end ends the process when a clip loader hangs
    // in a read that never returns.
    FlushSettingsFiles();
    if (slots_) {
        // Taken out of the engine's sources before being freed, so the engine never mixes a freed
        // source.
        if (engine_) engine_->RemoveSource(slots_.get());
        slots_.reset();
    }
    if (piano_) {
        if (engine_) engine_->RemoveSource(piano_.get());
        piano_.reset(); // joins a running bank load
    }
    engine_.reset();
    InstallSettingsWriter(nullptr); // flushes what is still queued
}

std::vector<std::string> Session::UnwiredPorts() const {
    std::vector<std::string> missing;
    if (!operations_ || !operations_->Wired()) missing.push_back("slot operations");
    if (!keys_.shortcuts.Wired()) missing.push_back("key dispatch");
    if (!pianoModel_ || !pianoModel_->engine || !pianoModel_->mailbox ||
        !pianoModel_->keyboardSwitch || !pianoModel_->writeKeyMode)
        missing.push_back("piano");
    if (!profiles_) missing.push_back("profile store");
    return missing;
}

// [SECTION] Profiles

void Session::AfterProfileSwitch(const std::string& name) {
    // Links are reloaded first, so they belong to the new profile before any page reads them.
    sourceUrls_->Load();
    if (pianoModel_) leavePianoPage(*pianoModel_);
    // The decks get the switch, and the gain counter grows, only while the DJ page shows.
    if (dj_ && dj_->Shown()) {
        dj_->profileSwitched();
        ++deckGainApplications_;
    }
    // Switching to kPianoProfile opens the piano when pages are unlocked and setup is done;
    // ApplyPageRules then leaves a showing DJ page.
    if (name == kPianoProfile && PagesUnlocked() && !nav_.setupNeeded) {
        nav_.settingsShown = false;
        nav_.djShown = false;
        nav_.pianoShown = true;
        ApplyPageRules(false);
    }
}

bool Session::SwitchProfile(const std::string& name) {
    if (!profiles_) return false;
    // Asking for the current profile changes nothing and still counts as success.
    if (name == profiles_->CurrentProfileName()) return true;
    if (!profiles_->SwitchProfile(name)) return false;
    AfterProfileSwitch(name);
    return true;
}

bool Session::CreateProfile(const std::string& name) {
    return profiles_ && profiles_->CreateProfileFolder(name) && SwitchProfile(name);
}

// [SECTION] Devices

bool Session::ReopenDevices() {
    if (!engine_ || !devices_) return false;
    // Starts the endpoint watch again when none is running.
    if (!notifications_) notifications_ = platform_.WatchEndpoints(&deviceChangeStamp_);
    return devices_->Reopen();
}

bool Session::SelectHeadphones(const std::string& id) {
    if (!devices_) return false;
    const bool ok = devices_->SelectHeadphones(id);
    // Whatever the devices report as worth remembering is written, whether or not the stream
    // started on the new choice.
    RememberHeadphones();
    return ok;
}

void Session::RememberHeadphones() {
    if (!devices_) return;
    if (std::optional<std::string> id = devices_->HeadphonesToRemember())
        WriteMonitorEndpointFile(*id);
}

// [SECTION] Preferences and switches

void Session::SetTheme(KeyboardTheme theme) {
    if (prefs_.theme == theme) return;
    prefs_.theme = theme;
    WriteKeyboardThemeFile(theme);
}

void Session::SetLanguage(UiLanguage language) {
    // The store always gets the language; the language file and settings.dat are rewritten only
    // when it changed.
    if (profiles_) profiles_->SetLanguage(language);
    if (prefs_.language == language) return;
    prefs_.language = language;
    WriteLanguageFile(language);
    if (profiles_) profiles_->SaveSettings(); // settings.dat carries it too ("LANG=")
}

void Session::SetMemorySaver(bool on) {
    if (!slots_ || slots_->MemorySaver() == on) return;
    slots_->SetMemorySaver(on);
    WriteMemorySaverFile(on);
}

bool Session::SetStartWithLogin(bool enable) {
    // The preference keeps what the desktop reports back, which can differ from the request.
    prefs_.startWithLogin = platform_.Desktop().SetStartWithLogin(enable);
    return prefs_.startWithLogin;
}

void Session::SetAutoStop(bool on) {
    keys_.shortcuts.switches.autoStop = on;
    // The DJ page keeps the engine's flag off while it shows and restores it when it closes.
    if (slots_ && !(dj_ && dj_->Shown())) slots_->SetAutoStop(on);
}

void Session::SetHearMusic(bool on) {
    keys_.shortcuts.switches.hearMusic = on;
    if (engine_) engine_->SetHearMusic(on);
}

void Session::SetKeyboardPlayback(bool on) {
    // Turning keyboard playback off also resets the piano's input; turning it on changes nothing
    // else.
    if (keys_.shortcuts.switches.keyboard == on) return;
    keys_.shortcuts.switches.keyboard = on;
    if (!on && pianoModel_) resetPianoInput(*pianoModel_);
}

// [SECTION] Navigation

void Session::ApplyPageRules(bool leftPiano) {
    // The piano gives up its page before the DJ decks are entered or left.
    if (leftPiano && pianoModel_) leavePianoPage(*pianoModel_);
    if (!dj_) return;
    const uint64_t now = UptimeMs();
    // Locked with the DJ page showing: the decks close for sign-out and the function returns
    // without the enter or leave steps.
    if (dj_->Shown() && !PagesUnlocked()) {
        dj_->closeForSignOut();
        nav_.djShown = false;
        return;
    }
    // The DJ page is wanted only when selected, uncovered and unlocked, and decks change only on a
    // difference: djShown and settingsShown both true give want false, so a shown page is left
    // with a second argument of true.
    const bool want = nav_.djShown && !nav_.settingsShown && !nav_.pianoShown && PagesUnlocked();
    if (want && !dj_->Shown()) dj_->enterDjPage(now);
    if (!want && dj_->Shown()) dj_->leaveDjPage(now, !nav_.pianoShown);
}

void Session::SetAccountState(bool serviceConfigured, bool signedIn) {
    accountServiceConfigured_ = serviceConfigured;
    signedIn_ = signedIn;
    // Losing the sign-in while the piano shows hides it and leaves its page; the final call then
    // settles the DJ page.
    if (!PagesUnlocked() && nav_.pianoShown) {
        nav_.pianoShown = false;
        ApplyPageRules(true);
    }
    ApplyPageRules(false);
}

PageSwitch Session::Navigate(SidebarItem clicked) {
    const PageSwitch sw =
        SwitchPage({nav_.settingsShown, nav_.djShown, nav_.pianoShown}, clicked, PagesUnlocked());
    // A Library click returns the computed switch without changing which page shows.
    if (clicked == SidebarItem::Library) return sw;
    nav_.settingsShown = sw.pages.settings;
    nav_.djShown = sw.pages.dj;
    nav_.pianoShown = sw.pages.piano;
    ApplyPageRules(sw.leftPiano);
    return sw;
}

bool Session::ShowPage(SessionPage page) {
    if ((page == SessionPage::Dj || page == SessionPage::Piano) && !PagesUnlocked()) return false;
    // The piano counts as showing only when settings do not cover it.
    const bool wasPiano = nav_.pianoShown && !nav_.settingsShown;
    nav_.settingsShown = page == SessionPage::Settings;
    // Settings keeps the DJ and piano flags, so closing settings returns to the page underneath;
    // with the piano showing, ShowPage(Dj) passes leftPiano true and the DJ decks are entered.
    if (page != SessionPage::Settings) {
        nav_.djShown = page == SessionPage::Dj;
        nav_.pianoShown = page == SessionPage::Piano;
    }
    ApplyPageRules(wasPiano && page != SessionPage::Piano && page != SessionPage::Settings);
    return true;
}

// [SECTION] Messages and requests

void Session::PostMessage(std::string text) {
    // The same message twice in a row shows once.
    if (!messages_.empty() && messages_.back().text == text) return;
    // Only the last queued message is compared, so A, B, A queues three.
    messages_.push_back({std::move(text)});
}

std::optional<SessionMessage> Session::FrontMessage() const {
    if (messages_.empty()) return std::nullopt;
    return messages_.front();
}

void Session::DismissMessage() {
    if (!messages_.empty()) messages_.pop_front();
}

std::optional<int> Session::TakeAddSoundRequest() {
    std::optional<int> slot = addSoundRequest_;
    // Each request is handed out once; a second call returns nullopt.
    addSoundRequest_.reset();
    return slot;
}

bool Session::StartLinkDownload(int slot, const std::string& url, bool playAfter) {
    (void)slot, (void)url, (void)playAfter;
    return false; // LinkDownloadAvailable() is false: the modal offers no download
}

void Session::PlayRequest(int slot) {
    if (operations_) operations_->trigger(slot);
}

// [SECTION] Frame loop

void Session::FillHousekeepingInputs(HousekeepingInputs* in) {
    in->setupNeeded = nav_.setupNeeded;
    in->pianoOrDjShown = nav_.pianoShown || nav_.djShown;
    in->haveEngine = engine_ != nullptr;
    in->audioStarted = engine_ && engine_->IsRunning();
    in->anyVoicePlaying = slots_ && slots_->AnyVoicePlaying();
    in->soundServerUp = engine_ && engine_->HasSoundServer();
    in->soundFontLoaded = piano_ && piano_->synth.loaded();
    if (probe_) {
        // The server watch looks exactly while an engine exists without a sound server; with no
        // watch, serverReachable keeps what the caller set.
        probe_->SetActive(in->haveEngine && !in->soundServerUp);
        in->serverReachable = probe_->Reachable();
    }
}

void Session::RunHousekeeping(HousekeepingClock& clock, const HousekeepingActions& act,
                              uint64_t now) {
    // Without an engine and device policy the pass does nothing, not even the page rules.
    if (!engine_ || !devices_) return;
    if (act.rescanDevices && devices_->Rescan(false)) devices_->CheckDefaultOutput(false);
    if (act.memoryTrim && slots_) slots_->MemoryTrim(now);
    // Idle for a while: load the piano's bank now rather than when the page first shows.
    if (piano_ && (act.loadSoundFont || piano_->synth.LoadStarted())) piano_->synth.ensureLoaded();
    if (act.retryAudio) RecordAudioRetry(clock, ReopenDevices());
    if (act.reconnectAudio) {
        // The server is back (or came at last): a new connection, then the same devices by
        // id. Voices are the engine's sources and keep playing across the gap.
        const bool started = ReopenDevices();
        // Read after the reopen; once connected, the server watch stops looking.
        const bool connected = engine_->HasSoundServer();
        if (connected && probe_) probe_->SetActive(false);
        RecordReconnect(clock, now, connected, started);
    }
    // Each pass ends by bringing the DJ page in line with the navigation flags and the sign-in
    // lock.
    ApplyPageRules(false);
}

uint64_t Session::RunKeys(uint64_t now) {
    Shortcuts& shortcuts = keys_.shortcuts;
    if (keyboard_) {
        uint32_t word = 0;
        while (keyboard_->PopWord(&word))
            shortcuts.dispatchKeyEvent(word);
    }
    shortcuts.repeatHeldKeys(now);
    shortcuts.frameCaptureRule(Pages());
    // The wake tick is the earlier nonzero repeat: next 1200 with pad 1500 stays 1200, next 0 with
    // pad 1500 becomes 1500.
    uint64_t next = shortcuts.nextRepeatAt();
    if (dj_) {
        dj_->repeatHeldPads(now, shortcuts.switches.keyboard);
        const uint64_t pad = dj_->NextPadRepeatAt();
        if (pad != 0 && (next == 0 || pad < next)) next = pad;
    }
    return next;
}

bool Session::TickPiano(uint64_t now) {
    return pianoModel_ && PianoTick(*pianoModel_, now);
}

void Session::DispatchKeyWord(uint32_t word) {
    // Window key words take the same dispatch path as the background keyboard's.
    keys_.shortcuts.dispatchKeyEvent(word);
}

void Session::SetMainWindowFront(bool front) {
    if (keyboard_) keyboard_->setMainWindowFront(front);
}

// [SECTION] Key routing

ShownPages Session::Pages() const {
    // ShownPages takes settings, piano, dj in that order, unlike the settings, dj, piano order
    // passed to SwitchPage.
    return ShownPages{nav_.settingsShown, nav_.pianoShown, nav_.djShown};
}

bool Session::MainWindowFront() const {
    return platform_.Desktop().MainWindowFront();
}

bool Session::InterfaceUp() const {
    return platform_.Desktop().InterfaceUp();
}

bool Session::TextInputActive() const {
    return platform_.Desktop().TextInputActive();
}

bool Session::PianoHasKey(uint8_t vk) const {
    return FindPianoKey(vk) >= 0;
}

void Session::PianoKey(uint8_t vk, bool down) {
    if (pianoModel_) pianoKeyInput(*pianoModel_, vk, down);
}

void Session::ResetPianoInput() {
    if (pianoModel_) resetPianoInput(*pianoModel_);
}

bool Session::DjNumpadKey(uint8_t vk, bool down) {
    // False when there are no DJ decks; otherwise the decks get the current uptime.
    return dj_ && dj_->djNumpadKey(vk, down, UptimeMs());
}

void Session::RewindPlaying() {
    if (dj_) dj_->rewindPlaying();
}

uint64_t Session::Now() const {
    return UptimeMs();
}

} // namespace zuvio
