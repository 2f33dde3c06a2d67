// The piano page's logic without drawing: input to notes, the song clock, practice, labels.

#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"
#include "app/piano/soundfont_synth.h"
#include "foundation/ui_mailbox.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/midi_builder.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/song_event.h"
#include "tests/piano/synth_test_util.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zuvio {
namespace {

using test::Ev;

// Every test gets an engine, a page state pointed at it and a millisecond clock that the test
// moves by hand through st.now. The page counts as shown and MIDI as open, since the MIDI test
// shows input dropped when it is closed.
struct PageFixture : ::testing::Test {
    PianoEngine engine;
    PianoPageState st;
    std::uint64_t clock = 1000;

    void SetUp() override {
        st.engine = &engine;
        st.now = [this] { return clock; };
        st.pageShown = true;
        st.midiOpen = true;
    }
    // Tests that skip this see keys go to the built-in synth and play refused.
    void LoadBank() {
        ASSERT_TRUE(engine.synth.InstallSynth(test::LoadBytes(test::WriteSf2(test::SineBank()))));
    }
    // The eop flag picks the file name and the parser. The last false installs the song without
    // starting it.
    void Install(std::vector<PianoSongEvent> events, bool eop = false) {
        installSong(st, std::move(events), eop ? "song.eop" : "song.mid", eop, false);
    }
    // Channels 0 and 1 are the live parts; 16 onward are the song's channels.
    bool Down(int channel, int key) { return NoteWordDown(engine.synth.NoteWord(channel, key)); }
    // vk is a Windows virtual-key code, with letters as their capital ASCII codes.
    void Key(int vk, bool down) { pianoKeyEvent(st, vk, down); }
};

// [SECTION] Input

TEST_F(PageFixture, AHeldKeyKeepsItsNoteWhenTheMappingChanges) {
    LoadBank();
    Key('Q', true);
    EXPECT_TRUE(Down(0, 60)) << "Q is hand 1: part 0";
    // songNote is indexed by key row, and row 12 is Q.
    st.songNote[12] = 64; // a song gives Q another note while it is held
    // Re-syncing while Q is held must not move its sounding note.
    syncPianoInput(st);
    EXPECT_TRUE(Down(0, 60));
    EXPECT_FALSE(Down(0, 64));
    Key('Q', false);
    EXPECT_FALSE(Down(0, 60));
    Key('A', true);
    EXPECT_TRUE(Down(1, 48)) << "A is hand 0: part 1";
    // 0x70 is F1's virtual key, and pianoKeyEvent returns false for keys it does not take.
    EXPECT_FALSE(pianoKeyEvent(st, 0x70, true)) << "F1 is no piano key";
    Key(0xA0, true); // LShift takes no input
    EXPECT_FALSE(Down(1, 53));
}

TEST_F(PageFixture, WithoutABankKeysPlayTheBuiltInSynth) {
    Key('Q', true);
    // Bit 0 of a built-in key's word is its down flag.
    EXPECT_EQ(engine.keys.word[60].load() & 1u, 1u);
    // Computer keys strike at velocity 100 of 127.
    EXPECT_NEAR(engine.keys.velocity[60].load(), 100.0f / 127.0f, 1e-6f);
    Key('Q', false);
    EXPECT_EQ(engine.keys.word[60].load() & 1u, 0u);
}

TEST_F(PageFixture, MidiNotesSplitAt60AndBadMessagesAreIgnored) {
    LoadBank();
    // Short messages pack status in the low byte, the key in bits 8 to 15 and velocity in bits 16
    // to 23. Key 60 goes to part 1, and lower keys go to part 0.
    onMidiInMessage(st, 0x90 | (60 << 8) | (127 << 16));
    EXPECT_TRUE(Down(1, 60));
    EXPECT_EQ(NoteWordVelocity(engine.synth.NoteWord(1, 60)), 127);
    // The status's channel nibble is ignored, so 0x91 is a note-on like 0x90.
    onMidiInMessage(st, 0x91 | (59 << 8) | (64 << 16));
    EXPECT_TRUE(Down(0, 59));
    onMidiInMessage(st, 0x90 | (60 << 8) | (0 << 16)); // velocity 0 releases
    EXPECT_FALSE(Down(1, 60));
    onMidiInMessage(st, 0x80 | (59 << 8) | (64 << 16));
    EXPECT_FALSE(Down(0, 59));
    onMidiInMessage(st, 0x90 | (200u << 8) | (100 << 16)); // data byte >= 128
    // A velocity of 130 is a bad data byte too, so the note stays up.
    onMidiInMessage(st, 0x90 | (61 << 8) | (130u << 16));
    EXPECT_FALSE(Down(1, 61));
    for (int k = 0; k < 128; ++k)
        ASSERT_FALSE(Down(0, k) || Down(1, k)) << k;
    // Controller 64 (sustain) at 0 lifts the pedal on both live parts, which otherwise hold it
    // down.
    onMidiInMessage(st, 0xB0 | (64 << 8) | (0 << 16));
    EXPECT_EQ(engine.synth.sustain[0].load(), 0);
    EXPECT_EQ(engine.synth.sustain[1].load(), 0);
    st.midiOpen = false;
    onMidiInMessage(st, 0x90 | (62 << 8) | (100 << 16));
    EXPECT_FALSE(Down(1, 62)) << "no MIDI input open";
}

TEST_F(PageFixture, TwoHandsOnOneSongChannelReleaseTheNoteOnlyWithTheLastHolder) {
    LoadBank();
    Install({Ev(0, 0x90, 60, 90), Ev(500, 0x80, 60, 0)});
    // A song using one channel sets splitParts to 1, so both hands play part 0.
    ASSERT_EQ(engine.synth.splitParts.load(), 1);
    Key('Q', true); // 60, part 0
    Key('K', true); // 60, part 1
    EXPECT_TRUE(Down(0, 60));
    EXPECT_EQ(NoteWordVelocity(engine.synth.NoteWord(0, 60)), 90) << "the song's velocity";
    Key('Q', false);
    // K still holds 60, so releasing Q leaves the note down.
    EXPECT_TRUE(Down(0, 60));
    Key('K', false);
    EXPECT_FALSE(Down(0, 60));
}

TEST_F(PageFixture, ReleasingInputClearsEverythingAndResetKeepsKeysWhileTheSwitchIsOn) {
    LoadBank();
    Key('Q', true);
    // Row 13 is W (note 62 on part 0), and mouse note 70 goes to part 1.
    setPianoScreenKey(st, 13, true); // W
    setPianoMouseNote(st, 70);
    EXPECT_TRUE(Down(0, 62) && Down(1, 70));
    // Only screen and mouse input are dropped here.
    resetPianoInput(st);
    EXPECT_TRUE(Down(0, 60)) << "the Keyboard switch is on: computer keys stay";
    EXPECT_FALSE(Down(0, 62) || Down(1, 70));
    // Releases the computer keys as well and clears their held flags.
    releasePianoInput(st);
    EXPECT_FALSE(Down(0, 60));
    EXPECT_FALSE(st.computerDown[12]);
}

// [SECTION] Song clock

TEST_F(PageFixture, ASongAtTwiceTheSpeedStrikesAtTimeOverSpeedAndEndsRewound) {
    LoadBank();
    Install({Ev(0, 0x90, 60, 100), Ev(1000, 0x90, 64, 100), Ev(3000, 0xC0, 5, 0),
             Ev(10000, 0x80, 60, 0), Ev(10000, 0x80, 64, 0)});
    // At speed 2, song time t arrives after t / 2 ms of clock.
    setSongSpeed(st, 2.0f);
    const std::uint64_t start = clock;
    togglePlay(st);
    ASSERT_TRUE(st.playing);
    EXPECT_TRUE(Down(16, 60));
    EXPECT_EQ(engine.synth.songLayer.load(), 1);
    std::uint64_t struck = 0, ended = 0;
    int program = 0;
    // Steps of 8 ms, at most 1000 of them (8 s), until the song ends.
    for (int step = 0; step < 1000 && !ended; ++step) {
        clock += 8;
        advanceSong(st);
        if (!struck && Down(16, 64)) struck = clock - start;
        // Channel 16 is the song's channel 0; the highest program seen is kept.
        program = std::max(program, engine.synth.program[16].load());
        if (!st.playing) ended = clock - start;
    }
    // 1000 / 2 = 500 ms, and on a grid of 8 ms the first step at or after 500 is 63 × 8 = 504.
    EXPECT_EQ(struck, 504u) << "1000 ms at 2x: the first frame at or after 500 ms";
    EXPECT_EQ(program, 5) << "the program change at 3 s";
    EXPECT_EQ(engine.synth.program[16].load(), 0) << "rewound: the song's parts start over";
    // The last event is at 10000 ms and the song runs 1200 ms past it: 11200 / 2 = 5600 ms, which
    // is 700 steps.
    EXPECT_EQ(ended, 5600u) << "10 s + 1.2 s at 2x";
    EXPECT_FALSE(st.paused);
    EXPECT_EQ(st.position, 0.0);
    EXPECT_FALSE(Down(16, 60));
    EXPECT_EQ(engine.synth.songLayer.load(), 0);
    // Speeds above the limit are clamped.
    setSongSpeed(st, 9.0f);
    EXPECT_EQ(st.speed, kMaxSongSpeed);
}

// A note-on for a note the song still holds strikes it again (a new serial, its own velocity);
// the player's held key on the same note keeps its strike.
TEST_F(PageFixture, ASongNoteOnForAHeldNoteStrikesItAgainAndLeavesThePlayersKey) {
    LoadBank();
    Install({Ev(0, 0x90, 60, 100), Ev(500, 0x90, 60, 80), Ev(800, 0x80, 60, 0),
             Ev(1000, 0x80, 60, 0), Ev(1000, 0x90, 62, 100), Ev(1200, 0x80, 62, 0)});
    // The player's 60 sounds on part 0, apart from the song's channel 16.
    Key('Q', true); // note 60 on the player's side
    const std::uint32_t player = engine.synth.NoteWord(0, 60);
    ASSERT_TRUE(NoteWordDown(player));
    togglePlay(st);
    const std::uint32_t first = engine.synth.NoteWord(16, 60);
    ASSERT_TRUE(NoteWordDown(first));
    // At 500 ms a second note-on for 60 arrives while the first still holds it.
    clock += 500;
    advanceSong(st);
    const std::uint32_t second = engine.synth.NoteWord(16, 60);
    EXPECT_TRUE(NoteWordDown(second));
    EXPECT_NE(NoteWordSerial(second), NoteWordSerial(first)) << "struck again";
    EXPECT_EQ(NoteWordVelocity(second), 80);
    EXPECT_EQ(engine.synth.NoteWord(0, 60), player) << "the player's strike is untouched";
    clock += 300;
    advanceSong(st);
    EXPECT_FALSE(Down(16, 60)) << "the first note-off ends the note, as the file says";
    EXPECT_TRUE(Down(0, 60));
    Key('Q', false);
}

TEST_F(PageFixture, PauseSilencesAndPlayResumesFromThePosition) {
    LoadBank();
    Install({Ev(0, 0x90, 60, 100), Ev(2000, 0x80, 60, 0), Ev(2000, 0x90, 62, 100),
             Ev(4000, 0x80, 62, 0)});
    togglePlay(st);
    // At 2500 ms note 60 has ended, and 62, struck at 2000, sounds.
    clock += 2500;
    advanceSong(st);
    EXPECT_TRUE(Down(16, 62));
    togglePlay(st);
    EXPECT_TRUE(st.paused);
    EXPECT_FALSE(Down(16, 62));
    // Clock time spent paused is not added to the position.
    clock += 5000;
    togglePlay(st);
    EXPECT_TRUE(Down(16, 62)) << "the note sounding at the position strikes again";
    EXPECT_NEAR(st.position, 2500, 1);
}

TEST_F(PageFixture, PlayingNeedsTheBankAndAnUnreadableSongKeepsTheCurrentOne) {
    Install({Ev(0, 0x90, 60, 100), Ev(100, 0x80, 60, 0)});
    // No bank is loaded, so installing reports missing sound samples.
    EXPECT_EQ(st.message, "Piano đang thiếu mẫu âm");
    togglePlay(st);
    EXPECT_FALSE(st.playing);
    // A failed parse passes nullopt: the MIDI error is shown, and the earlier song's two events
    // stay installed.
    installSong(st, std::nullopt, "bad.mid", false, false);
    EXPECT_EQ(st.message, "Không đọc được MIDI");
    EXPECT_EQ(st.song.events.size(), 2u);
    installSong(st, std::nullopt, "bad.eop", true, false);
    EXPECT_EQ(st.message, "Không đọc được tệp EOP");
}

TEST_F(PageFixture, OpeningASongParsesOnAWorkerAndInstallsThroughTheMailbox) {
    LoadBank();
    UiMailbox mailbox;
    st.mailbox = &mailbox;
    test::MidiTrack track;
    track.Event(0, {0x90, 60, 100}).Event(480, {0x80, 60, 0}).End();
    const std::vector<std::uint8_t> bytes = test::MidiFile(0, 480, {track});
    const auto path = test::UniqueTempPath("piano_open") += ".mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The final true starts playback once the song installs.
    openSong(st, path, false, true);
    EXPECT_TRUE(st.loading);
    // Joining waits for the parse, whose result then waits in the mailbox.
    st.loader.join();
    EXPECT_TRUE(st.song.events.empty()) << "nothing changes before the UI thread runs the result";
    // Draining runs the posted result on this thread, which installs the song.
    mailbox.Drain([](const UiMessage&) {});
    EXPECT_FALSE(st.loading);
    ASSERT_EQ(st.song.events.size(), 2u);
    // 480 ticks at 480 per quarter is one quarter note. With no tempo event, the MIDI default of
    // 500000 µs per quarter makes it 500 ms.
    EXPECT_EQ(st.song.events[0].duration, 500u);
    EXPECT_TRUE(st.playing);
    EXPECT_EQ(st.song.name, path.stem().string());
    std::filesystem::remove(path);
}

// [SECTION] Practice

TEST_F(PageFixture, PracticeWaitsForWholeChordsFlagsWrongKeysAndUsesSpareKeys) {
    LoadBank();
    // 60 and 64 at 0 ms and 62 at 20 ms form one chord step.
    Install({Ev(0, 0x90, 60, 100), Ev(0, 0x90, 64, 100), Ev(20, 0x90, 62, 100),
             Ev(400, 0x80, 60, 0), Ev(400, 0x80, 62, 0), Ev(400, 0x80, 64, 0),
             Ev(1000, 0x99, 40, 100), // a drum hit is never a step
             Ev(1000, 0x90, 30, 100), Ev(1500, 0x80, 30, 0), Ev(2000, 0x90, 67, 100),
             Ev(2500, 0x80, 67, 0)});
    startPractice(st);
    ASSERT_TRUE(st.practiceOn && st.stepActive);
    EXPECT_EQ(st.message, "Luyện tập: bấm các phím đang ở vạch đỏ");
    EXPECT_TRUE(st.expected[60] && st.expected[62] && st.expected[64]);

    Key('Q', true); // 60
    Key('E', true); // 64
    EXPECT_EQ(st.practiceTime, 0u) << "two of three chord notes do not advance";
    clock = 5000;
    Key('A', true); // 48: wrong
    // A wrong key at 5000 is flagged until 240 ms later.
    EXPECT_EQ(st.wrongKeyDeadline, 5240u);
    EXPECT_EQ(st.practiceTime, 0u);
    Key('A', false);
    Key('W', true); // 62 completes the chord
    // The completed chord moves to the next step at 1000 ms, past the drum hit there.
    EXPECT_EQ(st.practiceTime, 1000u);
    Key('Q', false);
    Key('E', false);
    Key('W', false);

    // Note 30 has no key: numeric-pad Enter takes it, Num Lock never does.
    EXPECT_TRUE(st.expected[30]);
    EXPECT_FALSE(st.expected[40]);
    EXPECT_EQ(st.practiceNote[kPianoNumpadEnterRow], 30);
    EXPECT_EQ(keyNote(st, kPianoNumpadEnterRow), 30);
    EXPECT_EQ(st.practiceNote[kPianoNumLockRow], -1);
    EXPECT_EQ(keyLabel(st, 30, 0, true), "Num Enter");
    Key(kPianoNumpadEnterVk, true);
    // Pressing the borrowed key advances to the step at 2000 ms.
    EXPECT_EQ(st.practiceTime, 2000u);
    Key(kPianoNumpadEnterVk, false);
    EXPECT_EQ(st.practiceNote[kPianoNumpadEnterRow], -1) << "67 has its own key: T";

    Key('T', true);
    // The last step is done: practice stays on, with no step active.
    EXPECT_FALSE(st.stepActive);
    EXPECT_TRUE(st.practiceOn);
    EXPECT_EQ(st.message, "Đã hoàn thành bài luyện tập");
    Key('T', false);
    stopPractice(st);
    EXPECT_FALSE(st.practiceOn);
}

TEST_F(PageFixture, TwoUnplayableNotesTakeNumpadEnterThenTheKeyBeforeIt) {
    Install(
        {Ev(0, 0x90, 30, 100), Ev(0, 0x90, 31, 100), Ev(300, 0x80, 30, 0), Ev(300, 0x80, 31, 0)});
    // No bank loaded: practice still assigns keys, and both notes lack their own.
    startPractice(st);
    EXPECT_EQ(st.practiceNote[kPianoNumpadEnterRow], 30);
    // The second keyless note takes row 72, the key before numeric-pad Enter.
    EXPECT_EQ(st.practiceNote[72], 31); // numeric-pad "."
    EXPECT_EQ(st.practiceNote[kPianoNumLockRow], -1);
}

// [SECTION] EOP key mode

TEST_F(PageFixture, TheEopKeyModeGivesKeysTheSongsOwnKeysAndFindsKeysForTheRest) {
    LoadBank();
    std::vector<bool> written;
    // Records each key-mode write.
    st.writeKeyMode = [&](bool eop) { written.push_back(eop); };
    PianoSongEvent q = Ev(0, 0x90, 61, 100);
    // Scan code 16 is Q, so Q is this note's source key.
    q.sourceKey = 16; // scan code of Q
    PianoSongEvent qUp = Ev(400, 0x80, 61, 0);
    qUp.sourceKey = 16;
    PianoSongEvent shift = Ev(500, 0x90, 30, 100);
    shift.sourceKey = 0x2A; // left Shift: never a source key
    Install({q, qUp, shift, Ev(900, 0x80, 30, 0)}, /*eop=*/true);
    // In the own layout, row 12 (Q) plays 60 whatever the song says.
    EXPECT_EQ(keyNote(st, 12), 60) << "own layout: Q keeps its note";
    setPianoKeyMode(st, PianoKeyMode::Eop);
    EXPECT_EQ(written, std::vector<bool>{true});
    EXPECT_EQ(keyNote(st, 12), 61) << "Q plays what Q played in the song";
    EXPECT_EQ(keyNote(st, 36), 30) << "Z (36) is the nearest free key to note 30";
    // A note with a source key is labelled with that key.
    EXPECT_EQ(keyLabel(st, 61, 16, false), "Q");
    setPianoKeyMode(st, PianoKeyMode::Eop);
    EXPECT_EQ(written.size(), 1u) << "unchanged: no write";
    togglePlay(st);
    // Playing from 0 ms, the song holds 61, which Q played.
    EXPECT_EQ(songHintNote(st, 12), 61) << "Q lights while the song holds it";
    EXPECT_EQ(songHintNote(st, 13), -1);
    setPianoKeyMode(st, PianoKeyMode::Own);
    EXPECT_EQ(keyNote(st, 12), 60);
}

// [SECTION] Labels

TEST(PianoKeyNames, LabelsNotesAndScanCodes) {
    EXPECT_EQ(PianoKeyName(kPianoNumpadEnterRow), "Num Enter");
    EXPECT_EQ(PianoKeyName(12), "Q");
    // Note names put C4 at 60 and A0 at 21.
    EXPECT_EQ(PianoNoteName(60), "C4");
    EXPECT_EQ(PianoNoteName(21), "A0");
    EXPECT_EQ(PianoNoteName(61), "C#4");
    EXPECT_EQ(scanCodeToVirtualKey(16), 'Q');
    // 156 is scan code 0x1C (Enter) with the 0x80 extended bit, which is numeric-pad Enter.
    EXPECT_EQ(scanCodeToVirtualKey(156), kPianoNumpadEnterVk);
    EXPECT_EQ(scanCodeToVirtualKey(0x48 | 0x80), 0x26); // extended Up
    // The same 0x48 without the extended bit is numeric-pad 8.
    EXPECT_EQ(scanCodeToVirtualKey(72), 0x68);          // numeric-pad 8
    // 0x90 is the Num Lock virtual key.
    EXPECT_EQ(scanCodeToVirtualKey(69), 0x90);
    PianoPageState st;
    EXPECT_EQ(keyLabel(st, 60, 0, false), "Q");
    // Note 20 has no key, so it is labelled with its note name after the Đàn prefix.
    EXPECT_EQ(keyLabel(st, 20, 0, false), "Đàn G#0");
    EXPECT_EQ(PianoKeyMap().size(), 75u);
}

} // namespace
} // namespace zuvio
