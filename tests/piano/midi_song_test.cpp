// MIDI song loading: timing with tempo changes, running status, the kept events, track
// merging, and clean failures.

#include "app/piano/piano_song.h"
#include "tests/piano/midi_builder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zuvio::test {
namespace {

struct Ev {
    std::uint32_t time;
    std::uint8_t status, data1, data2;
    std::uint32_t duration = 0;
    bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.time << ", 0x" << std::hex << int(e.status) << std::dec << ", "
              << int(e.data1) << ", " << int(e.data2) << ", dur " << e.duration << "}";
}

std::vector<Ev> Parse(const std::vector<std::uint8_t>& file) {
    std::string error;
    auto events = ParseMidiSong(file, &error);
    EXPECT_TRUE(events) << error;
    std::vector<Ev> out;
    if (events)
        for (const auto& e : *events)
            out.push_back({e.time, e.status, e.data1, e.data2, e.duration});
    return out;
}

TEST(MidiSong, TempoChangesRunningStatusAndVelocityZeroNoteOff) {
    MidiTrack t;
    t.Event(480, {0x90, 60, 100})   // 500 ms at the default 120 bpm
        .Event(480, {62, 90})       // running status: another note-on
        .Event(0, {60, 0})          // velocity 0 stays a note-on with data2 0
        .Tempo(0, 1000000)          // from tick 960 on: 60 bpm
        .Event(480, {0x80, 62, 0})  // 1000 + 1000 ms
        .Event(240, {0xB0, 7, 100}) // 2500 ms
        .End();
    EXPECT_EQ(Parse(MidiFile(0, 480, {t})), (std::vector<Ev>{{500, 0x90, 60, 100, 500},
                                                             {1000, 0x90, 62, 90, 1000},
                                                             {1000, 0x90, 60, 0},
                                                             {2000, 0x80, 62, 0},
                                                             {2500, 0xB0, 7, 100}}));
}

TEST(MidiSong, KeepsOnlyThePianoRelevantEvents) {
    MidiTrack t;
    t.Event(0, {0xF0, 3, 1, 2, 0xF7})                  // system exclusive: skipped
        .Event(0, {0xFF, 0x03, 4, 'n', 'a', 'm', 'e'}) // track name: dropped
        .Event(0, {0xC3, 5})                           // program change
        .Event(0, {0xD3, 40})                          // channel pressure: dropped
        .Event(0, {0xB3, 1, 10})                       // modulation: kept
        .Event(0, {0xB3, 10, 64})                      // pan: dropped
        .Event(0, {0xB3, 64, 127})                     // sustain: kept
        .Event(0, {0xA3, 60, 5})                       // key pressure: dropped
        .Event(0, {0xE3, 0x7F, 0x40})                  // pitch bend value 0x207F
        .Event(10, {0x93, 61, 1})
        .End();
    EXPECT_EQ(Parse(MidiFile(0, 96, {t})), (std::vector<Ev>{{0, 0xC3, 5, 0},
                                                            {0, 0xB3, 1, 10},
                                                            {0, 0xB3, 64, 127},
                                                            {0, 0xE3, 0x7F, 0x40},
                                                            {52, 0x93, 61, 1, 1},
                                                            {52, 0x83, 61, 0}}));
}

TEST(MidiSong, FormatOneMergesTracksWithTheTempoTrack) {
    MidiTrack tempo, a, b;
    tempo.Tempo(0, 250000).Tempo(96, 500000).End(); // 240 bpm for one beat, then 120
    a.Event(96, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End();
    b.Event(48, {0x91, 64, 100}).Event(48, {0x91, 67, 100}).Event(96, {0x81, 64, 0}).End();
    EXPECT_EQ(Parse(MidiFile(1, 96, {tempo, a, b})), (std::vector<Ev>{{125, 0x91, 64, 100, 625},
                                                                      {250, 0x90, 60, 100, 500},
                                                                      {250, 0x91, 67, 100, 500},
                                                                      {750, 0x80, 60, 0},
                                                                      {750, 0x81, 64, 0},
                                                                      {750, 0x81, 67, 0}}));
}

TEST(MidiSong, HugeDeltasCountAsZeroAndTimesStayBounded) {
    MidiTrack t;
    t.Event(0x100000, {0x90, 60, 1}); // 2^20 ticks: counted as none
    t.Tempo(0, 0xFFFFFF);
    for (int i = 0; i < 300; ++i)
        t.Event(0xFFFFF, {0x90, 61, 1});
    t.End();
    auto events = Parse(MidiFile(0, 1, {t}));
    ASSERT_EQ(events.size(), 602u); // 301 notes, each closed where the track ends
    EXPECT_EQ(events[0].time, 0u);
    EXPECT_EQ(events.back().time, 0xFFFFFFFFu);
}

TEST(MidiSong, ThousandsOfTracksMergeQuickly) {
    std::vector<MidiTrack> tracks(5000);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i].Event(static_cast<std::uint32_t>(i % 7), {0x90, 60, 1}).End();
    auto file = MidiFile(1, 480, tracks);
    const auto start = std::chrono::steady_clock::now();
    auto events = ParseMidiSong(file);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 10000u); // each note closed where its track ends
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (std::size_t i = 1; i < events->size(); ++i)
        ASSERT_LE((*events)[i - 1].time, (*events)[i].time);
}

TEST(MidiSong, BrokenTracksKeepWhatCameBeforeTheError) {
    MidiTrack t;
    t.Event(0, {0x90, 60, 100}).Raw({0x81, 0x80, 0x80, 0x80, 0x00}); // five-byte delta
    // The note that was open where the track broke off ends there.
    EXPECT_EQ(Parse(MidiFile(0, 96, {t})),
              (std::vector<Ev>{{0, 0x90, 60, 100, 1}, {0, 0x80, 60, 0}}));
    MidiTrack noStatus;
    noStatus.Event(0, {60, 100}); // data byte without any status yet
    EXPECT_FALSE(ParseMidiSong(MidiFile(0, 96, {noStatus})));
    // A track length beyond the file is cut to the data that is there.
    auto file = MidiFile(0, 96, {MidiTrack().Event(0, {0x90, 60, 100}).End()});
    file[21] = 0x7F;
    EXPECT_EQ(Parse(file).size(), 2u);
}

// Only channel messages set a running status: after a meta or SysEx event a data byte has
// none, so the track ends there instead of reading it as another meta event. Notes still open
// where a track ends (cut or not) last until that end.
TEST(MidiSong, MetaAndSysExCancelRunningStatusAndOpenNotesEndWithTheTrack) {
    MidiTrack afterMeta;
    afterMeta.Event(0, {0x90, 60, 100})
        .Event(96, {0xFF, 0x01, 1, 'x'}) // text at 500 ms
        .Event(96, {62, 90})             // data byte: no running status any more
        .Event(96, {0x80, 60, 0});
    EXPECT_EQ(Parse(MidiFile(0, 96, {afterMeta})),
              (std::vector<Ev>{{0, 0x90, 60, 100, 1000}, {1000, 0x80, 60, 0}}));

    MidiTrack afterSysEx;
    afterSysEx.Event(0, {0x90, 64, 100})
        .Event(0, {0x90, 64, 80})         // a second strike of the same key
        .Event(48, {0xF0, 2, 0x7E, 0xF7}) // 250 ms
        .Event(48, {64, 0});              // 500 ms, data byte: the track ends here
    EXPECT_EQ(Parse(MidiFile(0, 96, {afterSysEx})), (std::vector<Ev>{{0, 0x90, 64, 100, 500},
                                                                     {0, 0x90, 64, 80, 500},
                                                                     {500, 0x80, 64, 0},
                                                                     {500, 0x80, 64, 0}}));

    // A proper end of track with a note still held: the note-off comes at the end's tick,
    // after the track's last message; running status of channel messages still works.
    MidiTrack held;
    held.Event(0, {0x91, 70, 100}).Event(96, {72, 100}).Event(0, {72, 0}).End(96);
    EXPECT_EQ(Parse(MidiFile(0, 96, {held})), (std::vector<Ev>{{0, 0x91, 70, 100, 1000},
                                                               {500, 0x91, 72, 100, 1},
                                                               {500, 0x91, 72, 0},
                                                               {1000, 0x81, 70, 0}}));
}

struct BadMidi {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

TEST(MidiSong, BadFilesFail) {
    const auto good = MidiFile(0, 96, {MidiTrack().Event(0, {0x90, 60, 100}).End()});
    auto with = [&](std::size_t at, std::uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    const BadMidi cases[] = {
        {"too short", std::vector<std::uint8_t>(good.begin(), good.begin() + 13)},
        {"not MThd", with(0, 'X')},
        {"header length not 6", with(7, 7)},
        {"format 3", with(9, 3)},
        {"SMPTE division", with(12, 0xE7)},
        {"division 0",
         [&] {
             auto b = with(12, 0);
             b[13] = 0;
             return b;
         }()},
        {"no playable event", MidiFile(0, 96, {MidiTrack().Tempo(0, 400000).End()})},
        {"no track chunk", with(14, 'X')},
        {"bad end of track",
         MidiFile(0, 96, {MidiTrack().Event(0, {0xFF, 0x2F, 1, 0}).Event(0, {0x90, 1, 1})})},
    };
    for (const BadMidi& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseMidiSong(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::vector<std::uint8_t> tooBig(kMaxMidiFileBytes + 1, 0);
    EXPECT_FALSE(ParseMidiSong(tooBig));
}

TEST(MidiSong, DurationsPairNotesFirstInFirstOut) {
    std::vector<PianoSongEvent> events(5);
    events[0] = {.time = 0, .status = 0x90, .data1 = 60, .data2 = 10};
    events[1] = {.time = 5, .status = 0x90, .data1 = 60, .data2 = 10};
    events[2] = {.time = 5, .status = 0x81, .data1 = 60}; // other channel: no match
    events[3] = {.time = 7, .status = 0x80, .data1 = 60}; // closes the first
    events[4] = {.time = 7, .status = 0x90, .data1 = 60}; // velocity 0 closes the second
    ComputeSongDurations(events);
    EXPECT_EQ(events[0].duration, 7u);
    EXPECT_EQ(events[1].duration, 2u);
    events[3].time = 0;
    events[0].time = 0;
    ComputeSongDurations(events);
    EXPECT_EQ(events[0].duration, 1u); // at least 1
}

} // namespace
} // namespace zuvio::test
