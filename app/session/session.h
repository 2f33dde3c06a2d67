#pragma once
// The application session: the program's objects below the pages, built from one platform,
// and every workflow that crosses areas written once. Pages, keys and the control socket call
// these operations; none of them repeats a sequence of engine calls.
//
// Owns (created by Start in this order, dropped by Stop in reverse): the server watch, the
// audio engine, the device policy, the slot set, the piano engine, the profile store, the
// source-link table, the slot operations, the DJ decks, the piano's model, the key input with
// its background keyboard, the endpoint watch. The settings writer outlives them all.
//
// Mutual exclusion notes: everything here is UI-thread state, except deviceChangeStamp (an
// atomic the endpoint watch stamps from its own thread) and the objects' own locks. The
// session never holds a lock across a call into another area.

#include "app/session/navigation.h"
#include "app/session/session_platform.h"
#include "app/soundboard/key_dispatch.h"
#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/settings_layout.h"
#include "app/soundboard/slot_operations.h"
#include "foundation/latest_file_writer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvio {

class AudioEngine;
class AudioDevices;
class SlotSet;
class ProfileStore;
class SourceUrlTable;
class SlotKeyActions;
class DjDecks;
class PianoEngine;
struct PianoPageState;
class UiMailbox;
struct HousekeepingInputs;
struct HousekeepingActions;
struct HousekeepingClock;

// The page the sidebar, a shortcut or the control socket asks for.
enum class SessionPage { Soundboard, Settings, Dj, Piano };

// What the frame's modals show next, in order (shortcut conflicts and the like).
struct SessionMessage {
    std::string text; // already in the interface language
};

class Session final : private KeyRouter, private SlotPagePort {
  public:
    // The platform (and its desktop services) and the mailbox outlive the session.
    Session(SessionPlatform& platform, UiMailbox& mailbox);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // [SECTION] Start and stop (UI thread)
    // Creates every part, restores the last profile, the remembered headphones and the
    // preferences, applies the "Piano" profile rule, starts the devices and the background
    // keyboard. Returns whether the devices started on a live sound server.
    bool Start();
    // Reverse order; every settings file posted so far is on the disk afterwards.
    void Stop();
    // Names of the ports left unwired (empty when the composition is complete).
    std::vector<std::string> UnwiredPorts() const;

    // [SECTION] Parts (UI thread; null before Start and after Stop)
    AudioEngine* Engine() const { return engine_.get(); }
    AudioDevices* Devices() const { return devices_.get(); }
    SlotSet* Slots() const { return slots_.get(); }
    ProfileStore* Profiles() const { return profiles_.get(); }
    SourceUrlTable* SourceUrls() const { return sourceUrls_.get(); }
    SlotOperations* Operations() const { return operations_.get(); }
    DjDecks* Dj() const { return dj_.get(); }
    PianoEngine* Piano() const { return piano_.get(); }
    PianoPageState* PianoModel() const { return pianoModel_.get(); }
    KeyInput& Keys() { return keys_; }
    Preferences& Prefs() { return prefs_; }
    const Preferences& Prefs() const { return prefs_; }
    Navigation& Nav() { return nav_; }
    const Navigation& Nav() const { return nav_; }
    DesktopServices& Desktop() { return platform_.Desktop(); }
    UiMailbox& Mailbox() { return mailbox_; }

    // [SECTION] Workflows (UI thread)
    // Switching profile: the store switch, the link table, the piano leaves its page and lets
    // go of its keys, the "Piano" profile rule, the DJ decks' gains applied once. False (and
    // nothing changes) for a name that cannot be a profile.
    bool SwitchProfile(const std::string& name);
    // A new profile folder, then the switch to it.
    bool CreateProfile(const std::string& name);
    // Stops the devices and starts them again on the chosen ids, on a new connection that sees
    // sinks made meanwhile (after a cable was installed, after the first-run dialog, when the
    // sound server came back). True when they run on a live server.
    bool ReopenDevices();
    // The headphones, remembered in monitor_endpoint.txt. Empty id: the automatic choice.
    // False when the stream could not start on them.
    bool SelectHeadphones(const std::string& id);
    // After the user answered the headphones prompt: the choice in effect is remembered.
    void RememberHeadphones();
    void SetTheme(KeyboardTheme theme);
    void SetLanguage(UiLanguage language);
    void SetMemorySaver(bool on);
    bool SetStartWithLogin(bool enable);
    // The three switches of the board, the first-run dialog and the shortcuts; one owner.
    void SetAutoStop(bool on);
    void SetHearMusic(bool on);
    void SetKeyboardPlayback(bool on);
    // Navigation with its rules: a sidebar click (DJ and Piano may ask for a sign-in), or a
    // page asked for by name. Leaving the piano stops its song; the DJ decks follow.
    PageSwitch Navigate(SidebarItem clicked);
    bool ShowPage(SessionPage page);
    // A worker's play request (a finished download): the same route as a key press.
    void PlayRequest(int slot);
    // Clips from web links: no download tool is wired in this build yet, so the link modal
    // says so and nothing starts.
    bool LinkDownloadAvailable() const { return false; }
    bool StartLinkDownload(int slot, const std::string& url, bool playAfter);
    // Profile import and export: not in this build yet; the profile bar shows them disabled.
    bool ImportExportAvailable() const { return false; }

    // DJ and Piano open only when signed in, where an account service is configured.
    bool PagesUnlocked() const { return !accountServiceConfigured_ || signedIn_; }
    bool AccountServiceConfigured() const { return accountServiceConfigured_; }
    // The account's state as the sign-in reports it: signing out closes DJ and Piano.
    void SetAccountState(bool serviceConfigured, bool signedIn);

    // [SECTION] Messages for the window's modal (UI thread)
    void PostMessage(std::string text);
    std::optional<SessionMessage> FrontMessage() const;
    void DismissMessage();

    // [SECTION] The page's add-sound modal (UI thread): the slot a click on an empty key asked
    // the page to open, once.
    std::optional<int> TakeAddSoundRequest();
    void SetFirstRunDialogOpen(bool open) { firstRunOpen_ = open; }

    // [SECTION] Frame loop (UI thread)
    // Cheap: atomics only. Keeps the server watch looking exactly while no server is connected.
    void FillHousekeepingInputs(HousekeepingInputs* in);
    void RunHousekeeping(HousekeepingClock& clock, const HousekeepingActions& act, uint64_t now);
    // Every turn, drawn or not: the waiting key words, the held keys' and pads' repeats, the
    // capture rule. Returns the tick of the next repeat (0: none), by which the loop must wake.
    uint64_t RunKeys(uint64_t now);
    // Every turn, drawn or not: the piano's song clock and MIDI input. True while a song plays:
    // the loop then waits at most kPianoSongTickMs.
    bool TickPiano(uint64_t now);
    // Window key events, when no background keyboard runs.
    bool WindowKeysOnly() const { return !keyboard_; }
    void DispatchKeyWord(uint32_t word);
    // The window lost or got the focus.
    void SetMainWindowFront(bool front);
    // any thread
    std::atomic<uint64_t>& DeviceChangeStamp() { return deviceChangeStamp_; }

    // For tests of the profile switch: how often the decks' gains were applied by a switch.
    int DeckGainApplications() const { return deckGainApplications_; }

  private:
    // [SECTION] KeyRouter
    ShownPages Pages() const override;
    bool MainWindowFront() const override;
    bool InterfaceUp() const override;
    bool TextInputActive() const override;
    bool PianoHasKey(uint8_t vk) const override;
    void PianoKey(uint8_t vk, bool down) override;
    void ResetPianoInput() override;
    bool DjNumpadKey(uint8_t vk, bool down) override;
    void RewindPlaying() override;
    void ShowMessage(const std::string& text) override { PostMessage(text); }
    uint64_t Now() const override;
    // [SECTION] SlotPagePort
    void OpenAddSound(int slot) override { addSoundRequest_ = slot; }
    bool FirstRunDialogOpen() const override { return firstRunOpen_; }

    void StartPiano(std::shared_ptr<MediaCodec> codec);
    void AfterProfileSwitch(const std::string& name);
    void ApplyPageRules(bool leftPiano);

    SessionPlatform& platform_;
    UiMailbox& mailbox_;
    LatestFileWriter settingsWriter_; // every settings file; outlives the parts below
    Preferences prefs_;
    Navigation nav_;
    bool accountServiceConfigured_ = false;
    bool signedIn_ = false;
    bool firstRunOpen_ = false;
    std::optional<int> addSoundRequest_;
    std::deque<SessionMessage> messages_;
    int deckGainApplications_ = 0;

    std::atomic<uint64_t> deviceChangeStamp_{0};
    std::unique_ptr<ServerWatch> probe_;
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<AudioDevices> devices_;
    std::unique_ptr<SlotSet> slots_;
    std::unique_ptr<PianoEngine> piano_;
    std::unique_ptr<ProfileStore> profiles_;
    std::unique_ptr<SourceUrlTable> sourceUrls_;
    std::unique_ptr<SlotOperations> operations_;
    std::unique_ptr<DjDecks> dj_;
    std::unique_ptr<PianoPageState> pianoModel_;
    KeyInput keys_;
    std::unique_ptr<SlotKeyActions> keyActions_;
    std::unique_ptr<BackgroundKeyboard> keyboard_;
    std::unique_ptr<ServiceHandle> notifications_;
    bool started_ = false;
};

} // namespace zuvio
