// Practice on the piano page: the song stands still and each step (a note or a chord of
// notes within 25 ms) waits until the user holds all of its notes. Notes that no key plays
// are put on spare navigation and numeric-pad keys for the step.

#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"

#include <algorithm>

namespace zuvio {

// Does nothing for an empty song. Playback is stopped and sounding notes silenced first, then
// advancePractice from index 0 finds the first step, so a step is ready when this returns.
void startPractice(PianoPageState& st) {
    if (st.song.events.empty()) return;
    if (st.playing || st.paused) stopSong(st);
    silenceSong(st);
    st.practiceOn = true;
    st.message = "Luyện tập: bấm các phím đang ở vạch đỏ";
    st.practiceIndex = 0;
    advancePractice(st);
}

void stopPractice(PianoPageState& st) {
    // songNote is restored only when practice was on, because remapPracticeKeys rewrites it for
    // EOP songs while a step is active. Clearing practiceNote gives every borrowed key back its
    // own note.
    if (st.practiceOn) st.songNote = st.songNoteAtLoad;
    st.practiceOn = false;
    st.stepActive = false;
    std::fill(std::begin(st.expected), std::end(st.expected), false);
    std::fill(std::begin(st.pressed), std::end(st.pressed), false);
    st.wrongKeyDeadline = 0;
    st.practiceNote.fill(-1);
}

void advancePractice(PianoPageState& st) {
    st.stepActive = false;
    std::fill(std::begin(st.expected), std::end(st.expected), false);
    std::fill(std::begin(st.pressed), std::end(st.pressed), false);
    const auto& events = st.song.events;
    std::size_t i = st.practiceIndex;
    // Skips events that are not playable note-ons. When none are left, practiceIndex is parked at
    // the end, and the remap only clears practiceNote because stepActive is false.
    while (i < events.size() && !IsPlayableNoteOn(events[i]))
        ++i;
    if (i >= events.size()) {
        st.message = "Đã hoàn thành bài luyện tập";
        st.practiceIndex = events.size();
        remapPracticeKeys(st);
        return;
    }
    st.practiceTime = events[i].time;
    // Widened to 64 bits so a time near the 32-bit limit plus the window cannot wrap. With a 25 ms
    // window, note-ons at 1000 and 1020 form one step and one at 1030 starts the next;
    // practiceIndex ends just past the step.
    const std::uint64_t until = std::uint64_t{st.practiceTime} + kPracticeChordMs;
    for (; i < events.size() && events[i].time <= until; ++i)
        if (IsPlayableNoteOn(events[i])) st.expected[events[i].data1] = true;
    st.practiceIndex = i;
    st.stepActive = true;
    st.wrongKeyDeadline = 0;
    remapPracticeKeys(st);
}

void remapPracticeKeys(PianoPageState& st) {
    st.practiceNote.fill(-1);
    if (!st.stepActive) return;
    st.songNote = st.songNoteAtLoad;
    const auto& map = PianoKeyMap();
    const auto& events = st.song.events;
    // For EOP songs, each note-on of the current step that recorded a scan code puts its note on
    // that key's row, so the step is played with the keys used in the recording.
    if (st.EopMatching()) {
        std::size_t i = 0;
        while (i < events.size() && events[i].time < st.practiceTime)
            ++i;
        for (; i < st.practiceIndex && i < events.size(); ++i) {
            const PianoSongEvent& e = events[i];
            if ((e.status & 0xF0) != 0x90 || e.data2 == 0 || e.data1 >= 128 || !e.sourceKey)
                continue;
            const int vk = scanCodeToVirtualKey(e.sourceKey);
            const int row = IsSkippedShiftKey(vk) ? -1 : FindPianoKey(vk);
            if (row >= 0) st.songNote[static_cast<std::size_t>(row)] = e.data1;
        }
    }
    std::array<int, 128> count{};
    for (int j = 0; j < kPianoKeyCount; ++j) {
        if (IsSkippedShiftKey(map[static_cast<std::size_t>(j)].vk)) continue;
        const int note = keyNote(st, j);
        if (note >= 0 && note < 128) ++count[static_cast<std::size_t>(note)];
    }
    // A row is skipped when it is already borrowed, latched, or the only key for another expected
    // note. The count changes let later notes see what the row now plays. If no row qualifies, the
    // note stays without a key.
    for (int n = 0; n < 128; ++n) {
        if (!st.expected[n] || count[static_cast<std::size_t>(n)] > 0) continue;
        // The navigation and numeric-pad keys, from numeric-pad Enter backwards; Num Lock is
        // never used (it toggles the pad's meaning).
        for (int j = kPianoKeyCount - 1; j >= 48; --j) {
            const auto jj = static_cast<std::size_t>(j);
            if (j == kPianoNumLockRow || st.practiceNote[jj] >= 0 || st.latched[jj]) continue;
            const int m = keyNote(st, j);
            if (st.expected[m] && count[static_cast<std::size_t>(m)] == 1) continue;
            st.practiceNote[jj] = n;
            --count[static_cast<std::size_t>(m)];
            ++count[static_cast<std::size_t>(n)];
            break;
        }
    }
}

} // namespace zuvio
