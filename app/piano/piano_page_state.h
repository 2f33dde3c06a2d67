#pragma once
// The piano page's logic: how the computer keyboard, the on-screen keys, the mouse and a MIDI
// keyboard become notes of the piano engine (or of the built-in synthesizer while no bank is
// loaded), song playback against a clock on channels 16-31, the EOP key mode, and practice,
// which waits for the user to press each step of the song.
//
// Mutual exclusion notes: everything here belongs to the UI thread. The audio callbacks see
// only the engine's atomics (note words, part settings, built-in key words). The song loader
// thread touches nothing here: it parses a file and posts the result to the mailbox.

#include "app/piano/midi_keyboard.h"
#include "app/piano/piano_key_map.h"
#include "app/piano/piano_song.h"
#include "app/piano/song_library.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuvio {

class FileDialog;
class PianoEngine;
class UiMailbox;

enum class PianoKeyMode { Own, Eop };

inline constexpr float kLiveVelocity = 100.0f / 127.0f;
inline constexpr std::uint32_t kPracticeChordMs = 25;
inline constexpr std::uint64_t kWrongKeyMs = 240;
inline constexpr double kSongTailMs = 1200;
inline constexpr float kMinSongSpeed = 0.25f, kMaxSongSpeed = 2.0f;

// What only the page's drawing keeps (plain data, no UI types).
struct PianoViewState {
    std::vector<std::filesystem::path> songList; // library popup, refreshed on demand
    char filter[128] = {};
    bool openLibrary = false;
    bool scrubbing = false;
    bool scrubWasPlaying = false, scrubWasPaused = false;
    // The desktop's file chooser for "add a song" (the program's, shared with the
    // soundboard); while it is null or cannot show, the popup offers a path field instead.
    FileDialog* songDialog = nullptr;
    bool pickingSong = false;    // this page opened the chooser and waits for its answer
    bool noNativeDialog = false; // the chooser refused to show: the path field from now on
    char addPath[1024] = {};
    bool rescanLibrary = false; // a song was added: the popup's list is read again
    bool shownLastFrame = false;
};

struct PianoPageState {
    PianoPageState();
    ~PianoPageState(); // joins the song loader
    PianoPageState(const PianoPageState&) = delete;
    PianoPageState& operator=(const PianoPageState&) = delete;

    // [SECTION] Wiring, set by the program (UI thread)
    PianoEngine* engine = nullptr;
    UiMailbox* mailbox = nullptr;       // song loads report here; null: load inline
    std::function<std::uint64_t()> now; // ms tick; UptimeMs by default
    bool* keyboardSwitch = nullptr;     // "Play with computer keyboard"; null: own flag
    bool ownKeyboardSwitch = true;
    std::function<void(bool eop)> writeKeyMode; // stores "piano_key_mode.txt"
    bool pageShown = false;                     // the piano page is on screen
    bool midiOpen = false;                      // a MIDI input is open

    // [SECTION] Input
    PianoKeyMode keyMode = PianoKeyMode::Own;
    std::array<bool, kPianoKeyCount> computerDown{}, screenDown{}, latched{};
    std::array<int, kPianoKeyCount> latchedNote{}, songNote{}, songNoteAtLoad{}, practiceNote{};
    int mouseNote = -1;
    float midiVelocity[2][128] = {};
    bool userSounding[2][128] = {};
    int pressChannel[2][128] = {};
    bool builtinDown[128] = {};

    // [SECTION] Song
    PianoSong song;
    double position = 0; // ms
    std::size_t nextIndex = 0;
    std::uint64_t lastTick = 0;
    bool playing = false, paused = false;
    float speed = 1.0f;
    std::uint8_t songActive[16][128] = {};
    bool songHighlight[2][128] = {};
    std::array<int, 256> eopNoteOfVk{};
    struct NoteChannel {
        int channel = -1;
        std::uint8_t velocity = 0; // 0 = none
    };
    std::array<NoteChannel, 128> noteChannel{}, noteChannelAtLoad{};

    // [SECTION] Practice
    bool practiceOn = false, stepActive = false;
    std::uint32_t practiceTime = 0;
    std::size_t practiceIndex = 0;
    bool expected[128] = {}, pressed[128] = {};
    std::uint64_t wrongKeyDeadline = 0;

    std::string message; // shown by the page

    // [SECTION] Song loading (UI thread starts and collects; the thread only parses)
    std::thread loader;
    bool loading = false;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // closures check it before running

    PianoViewState view;
    std::filesystem::path libraryDir = kSongLibraryDir; // songs added by the user

    // Last, so it closes (and its handler stops) before anything above goes away.
    std::unique_ptr<PianoMidiConnection> midi;

    bool KeyboardSwitch() const { return keyboardSwitch ? *keyboardSwitch : ownKeyboardSwitch; }
    std::uint64_t Now() const;
    bool Loaded() const; // the SoundFont is loaded
    bool SplitParts() const;
    bool EopMatching() const { return keyMode == PianoKeyMode::Eop && song.fromEop; }
};

// [SECTION] Input (UI thread)
void syncPianoInput(PianoPageState& st);
// From the key dispatch: a key of the map goes down or up. True when the key is a piano key.
bool pianoKeyEvent(PianoPageState& st, int vk, bool down);
// The key dispatch's piano route: a key of the map while the page shows. True when the key is a
// piano key (the page then used it).
bool pianoKeyInput(PianoPageState& st, int vk, bool down);
void setPianoScreenKey(PianoPageState& st, int row, bool down);
void setPianoMouseNote(PianoPageState& st, int note);
// A short MIDI input message (status | data1 << 8 | data2 << 16).
void onMidiInMessage(PianoPageState& st, std::uint32_t packed);
void resetPianoInput(PianoPageState& st);
// The MIDI keyboard went away: its held notes end.
void releaseMidiNotes(PianoPageState& st);
void releasePianoInput(PianoPageState& st);

// [SECTION] Song (UI thread)
// Parses on a worker (when a mailbox is set) and installs the song on the UI thread.
void openSong(PianoPageState& st, const std::filesystem::path& path, bool fromEop,
              bool startPlaying);
// Installs a parsed song, or shows why it failed (what openSong does when parsing is done).
void installSong(PianoPageState& st, std::optional<std::vector<PianoSongEvent>> events,
                 const std::filesystem::path& path, bool fromEop, bool startPlaying);
void togglePlay(PianoPageState& st);
void stopSong(PianoPageState& st);
void seekSong(PianoPageState& st, double ms);
void silenceSong(PianoPageState& st);
void advanceSong(PianoPageState& st);
void advanceSong(PianoPageState& st, std::uint64_t now);
void rebuildSongTables(PianoPageState& st);
void setPianoKeyMode(PianoPageState& st, PianoKeyMode mode);
void setSongSpeed(PianoPageState& st, float speed);
double SongLengthMs(const PianoPageState& st);
void leavePianoPage(PianoPageState& st);
// A song file dropped on the window or chosen in the library popup: checked (a regular file
// that parses) and copied into the library without replacing a file of the same name, on the
// song worker; the page message tells how it went.
void addSongToPianoLibrary(PianoPageState& st, const std::filesystem::path& path);

// [SECTION] Clock (UI thread)
// The longest the frame loop may wait between two turns while a song plays: notes start
// within this of their time, with the window drawn, hidden or in the background.
inline constexpr int kPianoSongTickMs = 10;
// Every turn of the frame loop, whether it draws or not: the MIDI input (opened while the
// piano page is the page shown) and the song clock. Draws nothing. True while a song plays,
// so the loop caps its wait at kPianoSongTickMs.
bool PianoTick(PianoPageState& st, std::uint64_t now);

// [SECTION] Practice (UI thread)
void startPractice(PianoPageState& st);
void stopPractice(PianoPageState& st);
void advancePractice(PianoPageState& st);
void remapPracticeKeys(PianoPageState& st);

// [SECTION] Queries
int keyNote(const PianoPageState& st, int row);
std::string keyLabel(const PianoPageState& st, int note, int sourceKey, bool pressNow);
int songHintNote(const PianoPageState& st, int row);
bool IsPlayableNoteOn(const PianoSongEvent& e);

} // namespace zuvio
