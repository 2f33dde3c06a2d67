// The piano page's input: computer keys, on-screen keys, the mouse and MIDI become notes.

#include "app/piano/midi_in_message.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

namespace {

// Which song channel a live press of n on part p plays on, and how loud.
void ChoosePressChannel(const PianoPageState& st, int p, int n, float v, int* channel,
                        float* velocity) {
    const PianoPageState::NoteChannel& entry = st.noteChannel[static_cast<std::size_t>(n)];
    // A note with no recorded song channel falls back to the part's own index.
    const int c0 = entry.channel >= 0 ? entry.channel : p;
    // Only when the song is silent on that channel does the press borrow another channel that is
    // sounding the note. Example: part 0, note 64, no entry, songActive[0][64] is 0 and
    // songActive[3][64] is 90, so the press plays on channel 3 at 90/127, about 0.71.
    if (st.songActive[c0][n] == 0) {
        for (int b = 0; b < 16; ++b) {
            // Channel 9 and the default channel are never borrowed, and channels are scanned from
            // 0, so the lowest sounding one wins.
            if (b == 9 || b == c0 || st.songActive[b][n] == 0) continue;
            *channel = b;
            *velocity = st.songActive[b][n] / 127.0f;
            return;
        }
    }
    *channel = c0;
    *velocity = entry.velocity > 0 ? entry.velocity / 127.0f : v;
}

} // namespace

// Rebuilds the wanted velocity of every note per part from all sources, then sends only the edges
// (off to on or on to off) to the engine. Every input setter below ends here, so this is the
// single place where notes start and stop.
void syncPianoInput(PianoPageState& st) {
    const auto& map = PianoKeyMap();
    float wanted[2][128] = {};
    for (int j = 0; j < kPianoKeyCount; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        if (st.computerDown[jj] || st.screenDown[jj]) {
            // The note is taken once, at the press, so a remap while the key is held keeps the
            // held note.
            if (!st.latched[jj]) {
                st.latched[jj] = true;
                st.latchedNote[jj] = keyNote(st, j);
            }
            // Right-hand keys (hand 1) feed part 0 and left-hand keys feed part 1.
            const int part = map[jj].hand == 1 ? 0 : 1;
            const int note = st.latchedNote[jj];
            if (note >= 0 && note < 128) wanted[part][note] = kLiveVelocity;
        } else {
            st.latched[jj] = false;
        }
    }
    // The mouse feeds part 0 below note 60 and part 1 from 60 up.
    if (st.mouseNote >= 0 && st.mouseNote < 128)
        wanted[st.mouseNote < 60 ? 0 : 1][st.mouseNote] = kLiveVelocity;

    PianoSynth* synth = st.engine ? &st.engine->synth : nullptr;
    const bool loaded = st.Loaded();
    const bool split = st.SplitParts();
    for (int n = 0; n < 128; ++n) {
        const bool soundingBefore = st.userSounding[0][n] || st.userSounding[1][n];
        float value[2];
        for (int p = 0; p < 2; ++p) {
            // When a computer key and MIDI both hold a note, the louder of the two is used.
            const float v = std::max(wanted[p][n], st.midiVelocity[p][n]);
            value[p] = v;
            const bool on = v > 0;
            if (on == st.userSounding[p][n]) continue;
            st.userSounding[p][n] = on;
            // userSounding is still updated without a bank, so the built-in step below and the
            // practice check see the change.
            if (!loaded || !synth) continue;
            if (split) {
                if (on) {
                    int channel = p;
                    float velocity = v;
                    ChoosePressChannel(st, p, n, v, &channel, &velocity);
                    st.pressChannel[p][n] = channel;
                    synth->setNote(channel, n, true, velocity);
                } else {
                    // Both parts can share one song channel for a note; the note-off is held back
                    // while the other part still holds it there.
                    const int other = 1 - p;
                    const bool shared = st.userSounding[other][n] &&
                                        st.pressChannel[other][n] == st.pressChannel[p][n];
                    if (!shared) synth->setNote(st.pressChannel[p][n], n, false, 0);
                }
            } else {
                // Without split parts, each part plays on its own channel: 0 or 1.
                synth->setNote(p, n, on, v);
            }
        }
        const bool soundingNow = st.userSounding[0][n] || st.userSounding[1][n];
        // Practice reacts only when the sounding state of the note changes, not when the other
        // part adds or drops it.
        if (st.practiceOn && st.stepActive && soundingNow != soundingBefore) {
            // A note outside the step opens a wrong-key window of kWrongKeyMs from now.
            if (soundingNow && !st.expected[n]) {
                st.wrongKeyDeadline = st.Now() + kWrongKeyMs;
            } else if (soundingNow) {
                st.pressed[n] = true;
                bool all = true;
                // The step advances once every expected note is marked pressed, so a chord may be
                // built one key at a time.
                for (int e = 0; e < 128 && all; ++e)
                    all = !st.expected[e] || st.pressed[e];
                if (all) advancePractice(st);
            } else if (st.expected[n]) {
                bool someUnpressed = false;
                for (int e = 0; e < 128 && !someUnpressed; ++e)
                    someUnpressed = st.expected[e] && !st.pressed[e];
                // Letting go of an expected note before the chord is complete unmarks it, so the
                // chord has to be held together.
                if (someUnpressed) st.pressed[n] = false;
            }
        }
        if (!loaded && st.engine) {
            const float v = std::max(value[0], value[1]);
            const bool down = v > 0;
            // A held key is sent on every pass, so a velocity change reaches the built-in key; a
            // release is sent only once.
            if (down || down != st.builtinDown[n]) {
                st.engine->SetPianoKey(n, down, v);
                st.builtinDown[n] = down;
            }
        }
    }
}

bool pianoKeyEvent(PianoPageState& st, int vk, bool down) {
    const int j = FindPianoKey(vk);
    if (j < 0) return false;
    // The Shift rows take no input: they would sound under every shifted key.
    if (IsSkippedShiftKey(vk)) return true;
    const auto jj = static_cast<std::size_t>(j);
    // Repeats of the same state are ignored, so auto-repeat key downs do not restrike.
    if (st.computerDown[jj] != down) {
        st.computerDown[jj] = down;
        syncPianoInput(st);
    }
    return true;
}

void setPianoScreenKey(PianoPageState& st, int row, bool down) {
    if (row < 0 || row >= kPianoKeyCount) return;
    const auto jj = static_cast<std::size_t>(row);
    if (st.screenDown[jj] == down) return;
    st.screenDown[jj] = down;
    syncPianoInput(st);
}

void setPianoMouseNote(PianoPageState& st, int note) {
    // Any value outside -1..127 becomes -1, meaning no note under the mouse.
    if (note < -1 || note > 127) note = -1;
    if (note == st.mouseNote) return;
    st.mouseNote = note;
    syncPianoInput(st);
}

void onMidiInMessage(PianoPageState& st, std::uint32_t packed) {
    if (!st.pageShown || !st.engine || !st.midiOpen) return;
    MidiInMessage m;
    if (!DecodeMidiInMessage(packed, m)) return;
    const int type = m.status & 0xF0;
    // A note-on with velocity 0 yields 0, which syncPianoInput treats as a release.
    if (type == 0x80 || type == 0x90) {
        const int n = m.data1;
        // MIDI notes below 60 go to part 0, the rest to part 1, the same split the mouse uses.
        st.midiVelocity[n < 60 ? 0 : 1][n] = type == 0x90 ? m.data2 / 127.0f : 0.0f;
        syncPianoInput(st);
    } else if (type == 0xB0 && m.data1 == 64 && !st.SplitParts()) {
        const std::uint8_t down = m.data2 >= 64 ? 1 : 0;
        st.engine->synth.sustain[0].store(down);
        st.engine->synth.sustain[1].store(down);
    }
}

void resetPianoInput(PianoPageState& st) {
    st.mouseNote = -1;
    st.screenDown.fill(false);
    // Computer keys stay held while the keyboard switch is on, so a reset does not cut notes the
    // user is still holding.
    if (!st.KeyboardSwitch()) st.computerDown.fill(false);
    syncPianoInput(st);
}

void releaseMidiNotes(PianoPageState& st) {
    // 256 covers both rows of midiVelocity, 2 parts by 128 notes.
    std::fill(&st.midiVelocity[0][0], &st.midiVelocity[0][0] + 256, 0.0f);
    syncPianoInput(st);
}

// Clears every input table without calling syncPianoInput, so no per-note edges are sent; instead
// the engine is told to release everything at once.
void releasePianoInput(PianoPageState& st) {
    st.computerDown.fill(false);
    st.screenDown.fill(false);
    st.latched.fill(false);
    std::fill(&st.builtinDown[0], &st.builtinDown[0] + 128, false);
    std::fill(&st.userSounding[0][0], &st.userSounding[0][0] + 256, false);
    std::fill(&st.midiVelocity[0][0], &st.midiVelocity[0][0] + 256, 0.0f);
    st.mouseNote = -1;
    if (st.engine) st.engine->ReleaseAllPianoKeys();
}

// UI thread
bool pianoKeyInput(PianoPageState& st, int vk, bool down) {
    if (!st.pageShown) return false;
    // The switch of the key settings popup, when the program did not hand its own one over.
    if (!st.KeyboardSwitch() && down) return FindPianoKey(vk) >= 0;
    return pianoKeyEvent(st, vk, down);
}

} // namespace zuvio
