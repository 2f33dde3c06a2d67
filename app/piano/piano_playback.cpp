// Song playback on the piano page: opening a song, the transport, the song clock, the hint
// and channel tables, the key mode and the key labels.
//
// Index:
//   [SECTION] State
//   [SECTION] Opening a song
//   [SECTION] Transport
//   [SECTION] Tables and key mode
//   [SECTION] Queries

#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"
#include "app/piano/piano_synth.h"
#include "foundation/background_priority.h"
#include "foundation/ui_mailbox.h"
#include "foundation/uptime.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

// [SECTION] State

PianoPageState::PianoPageState() {
    // -1 marks an empty entry in these tables; songNote uses 0 for that instead, as keyNote checks
    // it against 1.
    latchedNote.fill(-1);
    practiceNote.fill(-1);
    eopNoteOfVk.fill(-1);
}

PianoPageState::~PianoPageState() {
    // The loader is joined before the members go away; alive is released afterwards, so a result
    // still waiting in the mailbox finds it expired and does nothing.
    if (loader.joinable()) loader.join();
}

std::uint64_t PianoPageState::Now() const {
    return now ? now() : UptimeMs();
}

bool PianoPageState::Loaded() const {
    return engine && engine->synth.loaded();
}

bool PianoPageState::SplitParts() const {
    return engine && engine->synth.splitParts.load() != 0;
}

bool IsPlayableNoteOn(const PianoSongEvent& e) {
    // Channel index 9 and shared events are left out, as are velocity-0 note-ons, which act as
    // note-offs.
    return !e.shared && (e.status & 0xF0) == 0x90 && e.data2 > 0 && (e.status & 0x0F) != 9 &&
           e.data1 < 128;
}

namespace {

// The map row that an EOP source key names, or -1 (none, unknown, or a Shift key).
int SourceKeyRow(int sourceKey) {
    // Source key 0 means the event names no key.
    if (sourceKey == 0) return -1;
    const int vk = scanCodeToVirtualKey(sourceKey);
    if (vk == 0 || IsSkippedShiftKey(vk)) return -1;
    return FindPianoKey(vk);
}

void SetNote(PianoPageState& st, int channel, int note, bool down, float velocity) {
    if (st.engine) st.engine->synth.setNote(channel, note, down, velocity);
}

// Applies one song event to the page tables and, when sound is set, to the synth on song channel
// 16 + c. seekSong passes false to replay the state up to a position silently.
void playSongEvent(PianoPageState& st, const PianoSongEvent& e, bool sound) {
    const int c = e.status & 0x0F;
    const int type = e.status & 0xF0;
    PianoSynth* synth = st.engine ? &st.engine->synth : nullptr;
    if (type == 0x80 || type == 0x90) {
        const bool on = type == 0x90 && e.data2 > 0;
        const int n = e.data1;
        // For an EOP song under EOP matching, each virtual key tracks the note it is sounding now
        // (-1 once released), and its row is remapped to that note.
        if (st.EopMatching() && e.sourceKey != 0 && n < 128) {
            const int vk = scanCodeToVirtualKey(e.sourceKey);
            const int row = IsSkippedShiftKey(vk) ? -1 : FindPianoKey(vk);
            if (row >= 0) {
                st.eopNoteOfVk[static_cast<std::size_t>(vk)] = on ? n : -1;
                if (on) st.songNote[static_cast<std::size_t>(row)] = n;
            }
        }
        // Records the latest channel and velocity per note, which ChoosePressChannel uses for live
        // presses.
        if (on && c != 9 && n < 128) st.noteChannel[static_cast<std::size_t>(n)] = {c, e.data2};
        // Shared events and notes out of range update the tables above but never sound or
        // highlight.
        if (e.shared || n >= 128) return;
        // songActive holds the note-on velocity, so the value doubles as an on flag and a
        // loudness.
        st.songActive[c][n] = on ? e.data2 : 0;
        // Channels 2..15 other than 9 have no part of their own; their notes highlight by pitch,
        // low notes on part 0 and high notes on part 1.
        auto activeOnOthers = [&] {
            for (int b = 2; b < 16; ++b)
                if (b != 9 && st.songActive[b][n]) return true;
            return false;
        };
        st.songHighlight[0][n] = st.songActive[0][n] > 0 || (n < 60 && activeOnOthers());
        st.songHighlight[1][n] = st.songActive[1][n] > 0 || (n >= 60 && activeOnOthers());
        if (sound) {
            // A note-on for a note the song still holds on that channel strikes it again (a
            // new serial), as the file means; the song's own channel words never hold a key
            // of the player, so a held key of the player is left alone.
            if (on && st.engine && NoteWordDown(st.engine->synth.NoteWord(16 + c, n)))
                SetNote(st, 16 + c, n, false, 0);
            SetNote(st, 16 + c, n, on, e.data2 / 127.0f);
        }
        return;
    }
    // The controller events below need the synth; the note tables above did not.
    if (!synth) return;
    if (type == 0xB0) {
        if (e.data1 == 1) synth->songVibrato.store(e.data2 / 127.0f);
        // Sustain and volume are per song channel, while vibrato here and bend below are single
        // values for the whole song.
        if (e.data1 == 64) synth->sustain[16 + c].store(e.data2 > 63 ? 1 : 0);
        if (e.data1 == 7) synth->volume[16 + c].store(e.data2 / 127.0f);
    } else if (type == 0xC0) {
        // Channel 9 keeps the drum program whatever program number the file gives.
        synth->program[16 + c].store(c == 9 ? kPianoDrumProgram : e.data1);
    } else if (type == 0xE0) {
        // The 14-bit bend is centred on 8192 and divided by 4096: 8192 gives 0, 16383 gives about
        // +2.0 and 0 gives -2.0.
        synth->songBend.store((e.data2 * 128 + e.data1 - 8192) / 4096.0f);
    }
}

} // namespace

// [SECTION] Opening a song

void installSong(PianoPageState& st, std::optional<std::vector<PianoSongEvent>> events,
                 const std::filesystem::path& path, bool fromEop, bool startPlaying) {
    // A failed or empty parse only sets the message; the current song and its playback stay as
    // they are.
    if (!events || events->empty()) {
        st.message = fromEop ? "Không đọc được tệp EOP" : "Không đọc được MIDI";
        return;
    }
    const bool wasPractising = st.practiceOn;
    st.playing = st.paused = false;
    // The old song's notes are silenced before its events are replaced.
    silenceSong(st);
    st.song.events = std::move(*events);
    ComputeSongDurations(st.song.events);
    st.song.fromEop = fromEop;
    st.song.name = path.stem().string();
    // The tables are built before stopSong, because seekSong restores songNote and noteChannel
    // from the copies taken at load.
    rebuildSongTables(st);
    stopSong(st);
    st.message = st.Loaded() ? std::string() : std::string("Piano đang thiếu mẫu âm");
    // Practice is restarted so it begins on the new song's first step.
    if (wasPractising) {
        stopPractice(st);
        startPractice(st);
    } else if (startPlaying) {
        togglePlay(st);
    }
}

void openSong(PianoPageState& st, const std::filesystem::path& path, bool fromEop,
              bool startPlaying) {
    // The parse captures copies of the path and the flag, so it can run on the worker after the
    // caller returns.
    auto parse = [path, fromEop] { return fromEop ? loadEopSong(path) : loadMidiSong(path); };
    if (!st.mailbox) {
        installSong(st, parse(), path, fromEop, startPlaying);
        return;
    }
    // One load at a time: a second open waits for the first (a parse is bounded by the 16 MB
    // file limit).
    if (st.loader.joinable()) st.loader.join();
    st.loading = true;
    // The worker holds only a weak reference; the posted closure runs on the UI thread and touches
    // the state only while alive has not expired.
    std::weak_ptr<int> alive = st.alive;
    UiMailbox* mailbox = st.mailbox;
    PianoPageState* state = &st;
    st.loader = std::thread([=] {
        EnterBackgroundPriority();
        // The result sits behind a shared_ptr so the copyable closure can move it out when it
        // runs.
        auto events = std::make_shared<std::optional<std::vector<PianoSongEvent>>>(parse());
        mailbox->Post([=] {
            if (alive.expired()) return;
            state->loading = false;
            installSong(*state, std::move(*events), path, fromEop, startPlaying);
        });
    });
}

namespace {

// Worker: the message the add ends with.
std::string AddSongFile(const std::filesystem::path& path, const std::filesystem::path& library) {
    // The error_code form keeps filesystem errors from throwing; a failed check reads as not a
    // regular file.
    std::error_code ec;
    // The extension picks the parser; the file must parse before it is copied into the library.
    const bool eop = PianoFileExtension(path) == "eop";
    if (!std::filesystem::is_regular_file(path, ec) ||
        !(eop ? loadEopSong(path).has_value() : loadMidiSong(path).has_value()))
        return "Không đọc được bài EOP / MIDI";
    switch (AddSongToLibrary(path, library)) {
    case AddSongResult::Added:
        return "Đã thêm vào thư viện";
    case AddSongResult::AlreadyExists:
        return "Thư viện đã có tệp cùng tên";
    case AddSongResult::NotASong:
        return "Không đọc được bài EOP / MIDI";
    case AddSongResult::CopyFailed:
        break;
    }
    return "Không lưu được bài vào thư viện";
}

} // namespace

void addSongToPianoLibrary(PianoPageState& st, const std::filesystem::path& path) {
    const std::filesystem::path library = st.libraryDir;
    if (!st.mailbox) {
        st.message = AddSongFile(path, library);
        st.view.rescanLibrary = true;
        return;
    }
    // One worker at a time, so the add waits for any load or add still running.
    if (st.loader.joinable()) st.loader.join();
    std::weak_ptr<int> alive = st.alive;
    UiMailbox* mailbox = st.mailbox;
    PianoPageState* state = &st;
    st.loader = std::thread([=] {
        std::string message = AddSongFile(path, library);
        mailbox->Post([=] {
            if (alive.expired()) return;
            state->message = message;
            state->view.rescanLibrary = true;
        });
    });
}

// [SECTION] Transport

void silenceSong(PianoPageState& st) {
    if (st.engine) {
        st.engine->synth.allNotesOff(1);
        st.engine->synth.songLayer.store(0);
    }
    st.eopNoteOfVk.fill(-1);
    // The page's song tables are cleared with the sound, so no highlight or hint stays on after a
    // seek or stop.
    std::fill(&st.songActive[0][0], &st.songActive[0][0] + 16 * 128, std::uint8_t{0});
    std::fill(&st.songHighlight[0][0], &st.songHighlight[0][0] + 2 * 128, false);
}

void seekSong(PianoPageState& st, double ms) {
    silenceSong(st);
    // Negative positions clamp to 0, and the clock restarts from now so the next advance does not
    // jump.
    st.position = std::max(0.0, ms);
    st.nextIndex = 0;
    st.lastTick = st.Now();
    // When stopped and without split parts, nothing is replayed and the tables are not restored.
    if (!st.playing && !st.SplitParts()) return;
    // Events rewrite songNote and noteChannel as they play, so the tables are reset to their load
    // state before the replay.
    st.songNote = st.songNoteAtLoad;
    st.noteChannel = st.noteChannelAtLoad;
    if (PianoSynth* synth = st.engine ? &st.engine->synth : nullptr) {
        synth->songBend.store(0);
        synth->songVibrato.store(0);
        for (int p = 16; p < 32; ++p) {
            // Song channels 16..31 get default program, volume and sustain; 25 is song channel 9,
            // which gets the drum program.
            synth->program[p].store(p == 25 ? kPianoDrumProgram : 0);
            synth->volume[p].store(1.0f);
            synth->sustain[p].store(0);
        }
    }
    const auto& events = st.song.events;
    // Every event up to the position is replayed silently to rebuild the notes and controllers in
    // force there.
    while (st.nextIndex < events.size() && events[st.nextIndex].time <= st.position)
        playSongEvent(st, events[st.nextIndex++], false);
    if (st.playing) {
        // Only when playing, notes that are held at the position sound again, and then the song
        // layer is switched on.
        for (int c = 0; c < 16; ++c)
            for (int n = 0; n < 128; ++n)
                if (st.songActive[c][n]) SetNote(st, 16 + c, n, true, st.songActive[c][n] / 127.0f);
        if (st.engine) st.engine->synth.songLayer.store(1);
    }
}

void togglePlay(PianoPageState& st) {
    // Nothing plays without events or a loaded bank.
    if (st.song.events.empty() || !st.Loaded()) return;
    if (st.playing) {
        st.playing = false;
        st.paused = true;
        // Pausing keeps the position; resuming below seeks to it, which strikes the notes held
        // there again.
        st.engine->synth.allNotesOff(1);
        st.engine->synth.songLayer.store(0);
        return;
    }
    st.playing = true;
    st.paused = false;
    seekSong(st, st.position);
}

void stopSong(PianoPageState& st) {
    st.playing = st.paused = false;
    seekSong(st, 0);
}

double SongLengthMs(const PianoPageState& st) {
    // The length is the time of the last event, or 0 without a song.
    return st.song.events.empty() ? 0.0 : st.song.events.back().time;
}

void advanceSong(PianoPageState& st) {
    advanceSong(st, st.Now());
}

void advanceSong(PianoPageState& st, std::uint64_t now) {
    if (!st.playing) return;
    // A clock that goes backwards counts as no elapsed time instead of wrapping the unsigned
    // subtraction.
    const std::uint64_t elapsed = now >= st.lastTick ? now - st.lastTick : 0;
    st.lastTick = now;
    // Speed scales song time: 10 ms of clock at speed 0.5 advances the song by 5 ms.
    st.position += static_cast<double>(elapsed) * st.speed;
    const auto& events = st.song.events;
    while (st.nextIndex < events.size() && events[st.nextIndex].time <= st.position)
        playSongEvent(st, events[st.nextIndex++], true);
    // Playback stops, and returns to 0, kSongTailMs after the last event, so the final notes can
    // ring out.
    if (events.empty() || st.position >= SongLengthMs(st) + kSongTailMs) stopSong(st);
}

bool PianoTick(PianoPageState& st, std::uint64_t now) {
    if (st.midi) st.midi->Update(st.pageShown, now);
    // The song clock runs only while the page is shown; MIDI updates run either way.
    if (st.pageShown) advanceSong(st, now);
    return st.playing;
}

void setSongSpeed(PianoPageState& st, float speed) {
    // NaN and infinities are ignored; other values clamp to 0.25..2.
    if (!std::isfinite(speed)) return;
    st.speed = std::clamp(speed, kMinSongSpeed, kMaxSongSpeed);
}

void leavePianoPage(PianoPageState& st) {
    // The song stops first, then practice, then all live input with its engine keys.
    stopSong(st);
    stopPractice(st);
    releasePianoInput(st);
}

// [SECTION] Tables and key mode

namespace {

// For each note, how many keys (Shift skipped) produce it now.
std::array<int, 128> CountKeysPerNote(const PianoPageState& st) {
    // Uses keyNote, so song and practice remaps count as they stand now, not the defaults.
    std::array<int, 128> count{};
    const auto& map = PianoKeyMap();
    for (int j = 0; j < kPianoKeyCount; ++j) {
        if (IsSkippedShiftKey(map[static_cast<std::size_t>(j)].vk)) continue;
        const int note = keyNote(st, j);
        if (note >= 0 && note < 128) ++count[static_cast<std::size_t>(note)];
    }
    return count;
}

} // namespace

// Builds, from the song's playable note-ons, the EOP key remaps in songNote (0 means none) and the
// first channel per note in noteChannel. Both are saved as the load state that seekSong restores.
void rebuildSongTables(PianoPageState& st) {
    st.songNote.fill(0);
    st.noteChannel.fill({});
    bool needed[128] = {};
    int firstChannel = -1;
    const bool eop = st.EopMatching();
    for (const PianoSongEvent& e : st.song.events) {
        const int c = e.status & 0x0F;
        // Shared note-ons still count here; only non-playable types, channel 9 and velocity-0
        // events are skipped.
        if ((e.status & 0xF0) != 0x90 || e.data2 == 0 || e.data1 >= 128 || c == 9) continue;
        if (eop) {
            const int row = SourceKeyRow(e.sourceKey);
            if (row >= 0) {
                // Each source key takes the first note it plays in the song; later notes on that
                // key change it only during playback.
                if (st.songNote[static_cast<std::size_t>(row)] == 0)
                    st.songNote[static_cast<std::size_t>(row)] = e.data1;
            } else {
                // Notes whose source key has no usable row are marked as needing a key.
                needed[e.data1] = true;
            }
        }
        if (!e.shared) {
            if (firstChannel < 0) firstChannel = c;
            auto& entry = st.noteChannel[e.data1];
            if (entry.channel < 0) entry = {c, e.data2};
        }
    }
    for (auto& entry : st.noteChannel)
        if (entry.channel < 0) entry.channel = std::max(firstChannel, 0);
    st.noteChannelAtLoad = st.noteChannel;
    // Parts are split whenever the song has any non-shared playable note.
    if (st.engine) st.engine->synth.splitParts.store(firstChannel >= 0 ? 1 : 0);

    if (eop) {
        std::array<int, 128> count = CountKeysPerNote(st);
        const auto& map = PianoKeyMap();
        for (int n = 0; n < 128; ++n) {
            // A needed note that no key produces yet takes the nearest free key, so every song
            // note stays playable.
            if (!needed[n] || count[static_cast<std::size_t>(n)] != 0) continue;
            int best = -1, bestDistance = 0;
            for (int j = 0; j < kPianoKeyCount; ++j) {
                const auto jj = static_cast<std::size_t>(j);
                if (IsSkippedShiftKey(map[jj].vk) || st.songNote[jj] != 0) continue;
                const int m = keyNote(st, j);
                // A key may not be taken when it gives the only way to play another needed note.
                if (needed[m] && count[static_cast<std::size_t>(m)] <= 1) continue;
                const int distance = std::abs(n - m);
                // The strict less-than keeps the earliest row on ties: for note 61, rows giving 60
                // and 62 tie at distance 1 and the earlier one wins.
                if (best < 0 || distance < bestDistance) {
                    best = j;
                    bestDistance = distance;
                }
            }
            if (best < 0) continue;
            // The counts are moved with the key, so later needed notes see that its old note lost
            // a key.
            --count[static_cast<std::size_t>(keyNote(st, best))];
            st.songNote[static_cast<std::size_t>(best)] = n;
            ++count[static_cast<std::size_t>(n)];
        }
    }
    st.songNoteAtLoad = st.songNote;
}

void setPianoKeyMode(PianoPageState& st, PianoKeyMode mode) {
    if (mode == st.keyMode) return;
    st.keyMode = mode;
    if (st.writeKeyMode) st.writeKeyMode(mode == PianoKeyMode::Eop);
    // Only EOP songs depend on the mode; for others just the setting is stored.
    if (!st.song.fromEop) return;
    // Held keys are released first, because their notes may change with the new tables.
    releasePianoInput(st);
    rebuildSongTables(st);
    if (!st.practiceOn) {
        seekSong(st, st.position);
    } else {
        // In practice the wrong-key window and the step's presses start over against the remapped
        // keys.
        st.wrongKeyDeadline = 0;
        std::fill(std::begin(st.pressed), std::end(st.pressed), false);
        remapPracticeKeys(st);
    }
}

// [SECTION] Queries

int keyNote(const PianoPageState& st, int row) {
    if (row < 0 || row >= kPianoKeyCount) return -1;
    const auto jj = static_cast<std::size_t>(row);
    // Priority: the practice step's note while a step is active, then the song remap, then the map
    // default.
    if (st.practiceOn && st.stepActive && st.practiceNote[jj] >= 0) return st.practiceNote[jj];
    if (st.songNote[jj] >= 1) return st.songNote[jj];
    return PianoKeyMap()[jj].note;
}

std::string keyLabel(const PianoPageState& st, int note, int sourceKey, bool pressNow) {
    const auto& map = PianoKeyMap();
    int sourceRow = -1;
    if (st.EopMatching()) {
        sourceRow = SourceKeyRow(sourceKey);
        // Under EOP matching the file's own key is named first; when pressNow is set, only if that
        // key gives the note at this moment.
        if (sourceRow >= 0 && (!pressNow || keyNote(st, sourceRow) == note))
            return PianoKeyName(sourceRow);
    }
    for (int j = 0; j < kPianoKeyCount; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        if (IsSkippedShiftKey(map[jj].vk)) continue;
        // pressNow uses keyNote with the practice remap; otherwise the song or default note
        // without it.
        const int current =
            pressNow ? keyNote(st, j) : (st.songNote[jj] >= 1 ? st.songNote[jj] : map[jj].note);
        if (current == note) return PianoKeyName(j);
    }
    // With no key giving the note, the source key is named anyway, and without one the note's name
    // is used.
    if (sourceRow >= 0) return PianoKeyName(sourceRow);
    return "Đàn " + PianoNoteName(note);
}

int songHintNote(const PianoPageState& st, int row) {
    // Hints show only while playing or paused.
    if (row < 0 || row >= kPianoKeyCount || (!st.playing && !st.paused)) return -1;
    const auto& map = PianoKeyMap();
    const int vk = map[static_cast<std::size_t>(row)].vk;
    if (IsSkippedShiftKey(vk)) return -1;
    const bool eop = st.EopMatching();
    // A key that the EOP song is sounding now hints its own note.
    if (eop && st.eopNoteOfVk[static_cast<std::size_t>(vk)] >= 0)
        return st.eopNoteOfVk[static_cast<std::size_t>(vk)];
    const int n = keyNote(st, row);
    if (n < 0 || n >= 128 || (!st.songHighlight[0][n] && !st.songHighlight[1][n])) return -1;
    // A note highlighted on part 0 prefers right-hand keys (hand 1), otherwise left-hand keys.
    const int preferredHand = st.songHighlight[0][n] ? 1 : 0;
    int first = -1, preferred = -1;
    for (int j = 0; j < kPianoKeyCount; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        if (IsSkippedShiftKey(map[jj].vk) || keyNote(st, j) != n) continue;
        // When another key is already hinting this note as its EOP source key, this row shows
        // nothing.
        if (eop && j != row && st.eopNoteOfVk[map[jj].vk] == n) return -1;
        if (first < 0) first = j;
        if (preferred < 0 && map[jj].hand == preferredHand) preferred = j;
    }
    const int chosen = preferred >= 0 ? preferred : first;
    // Only one row per note shows the hint: the first key of the preferred hand, or else the first
    // key that gives the note.
    return chosen == row ? n : -1;
}

} // namespace zuvio
