// EOP song loading from encoder-made files: the mask, both map versions, shared notes,
// special keys, the end record and clean failures.

#include "app/piano/piano_song.h"
#include "tests/piano/eop_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zuvio::test {
namespace {

// Scan codes used as keys in the test maps; kPgDn is bound to map-switch special codes.
constexpr std::uint8_t kQ = 0x10, kW = 0x11, kA = 0x1E, kPgDn = 0xD1;

struct Ev {
    std::uint32_t time;
    // Defaults of key and shared let expected lists omit them for events that come from no key.
    std::uint8_t status, data1, data2, key = 0, shared = 0;
    bool operator==(const Ev&) const = default;
};

// Printer so that gtest shows mismatched events field by field.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.time << ", 0x" << std::hex << int(e.status) << std::dec << ", "
              << int(e.data1) << ", " << int(e.data2) << ", key " << int(e.key) << ", shared "
              << int(e.shared) << "}";
}

// Encodes and scrambles the song, then parses it, failing the test on any parse error. skipStart
// drops the first eight events, which StartEventsNotesAndTheEndRecord shows are the fixed setup
// events at time 0.
std::vector<Ev> Load(const EopTestSong& song, bool skipStart = true) {
    std::string error;
    auto events = ParseEopSong(EopFile(song), &error);
    EXPECT_TRUE(events) << error;
    std::vector<Ev> out;
    if (!events) return out;
    for (std::size_t i = skipStart ? 8 : 0; i < events->size(); ++i) {
        const auto& e = (*events)[i];
        out.push_back({e.time, e.status, e.data1, e.data2, e.sourceKey, e.shared});
    }
    return out;
}

EopTestMap BasicMap() {
    EopTestMap m;
    // Q and W both play note 60 with hand 1, and A plays note 48 with hand 0, giving the sharing
    // tests two keys on one note.
    m.entries = {{kQ, 1, 60, 0}, {kW, 1, 60, 0}, {kA, 0, 48, 0}};
    return m;
}

TEST(EopSong, MaskTurnsTheMagicIntoTheKnownBytes) {
    std::vector<std::uint8_t> magic = {'E', 'v', 'e', 'r', 'y', 'o', 'n',
                                       'e', 'P', 'i', 'a', 'n', 'o'};
    ApplyEopMask(magic);
    // The masked magic is checked against fixed bytes, and EopMaskByte is checked against the
    // encoder's own formula for the first 64 positions.
    EXPECT_EQ(magic, (std::vector<std::uint8_t>{0x34, 0x04, 0x16, 0x06, 0x0b, 0x1c, 0x1a, 0x10,
                                                0x23, 0x1d, 0x14, 0x18, 0x1b}));
    for (std::uint64_t i = 0; i < 64; ++i)
        EXPECT_EQ(EopMaskByte(i), 113 + i % 4 + (i / 4) % 8);
}

TEST(EopSong, StartEventsNotesAndTheEndRecord) {
    EopTestSong song;
    EopTestMap m = BasicMap();
    m.sustain[1] = 1;
    song.maps = {m};
    song.records = {{0, 0x90, kQ, 100}, {500.4, 0x80, kQ, 0}, {600, 0x90, kA, 0}, {1000, 0, 0, 0}};
    // Each channel is set up first. Times are rounded to whole milliseconds (500.4 → 500), hand 1
    // maps to channel 0, and the end record releases every sounding note and clears sustain on
    // both channels. Events made by the end record carry key 0.
    EXPECT_EQ(Load(song, false),
              (std::vector<Ev>{{0, 0xC0, 0, 0},
                               {0, 0xB0, 7, 127},
                               {0, 0xB0, 64, 0},
                               {0, 0xC1, 0, 0},
                               {0, 0xB1, 7, 127},
                               {0, 0xB1, 64, 127},
                               {0, 0xB0, 1, 0},
                               {0, 0xE0, 0, 64},
                               {0, 0x90, 60, 100, kQ},
                               {500, 0x80, 60, 0, kQ},
                               {600, 0x91, 48, 127, kA}, // hand 0 -> channel 1, volume 100
                               {1000, 0x81, 48, 0},
                               {1000, 0xB0, 64, 0},
                               {1000, 0xB1, 64, 0}}));
}

TEST(EopSong, VelocityZeroTakesTheHandVolume) {
    EopTestSong song;
    song.maps = {BasicMap()};
    song.records = {{0, 0x90, kQ, 0}, {10, 0x90, kA, 200}, {20, 0, 0, 0}};
    auto events = Load(song);
    ASSERT_GE(events.size(), 2u);
    // Velocity 0 uses the hand's volume scaled to 127: 70 · 127 / 100 = 88.9, rounded to 89.
    EXPECT_EQ(events[0].data2, 89);  // volume 70 -> round(88.9)
    EXPECT_EQ(events[1].data2, 127); // above 127 becomes 127
}

TEST(EopSong, SecondKeyOnTheSameNoteIsShared) {
    EopTestSong song;
    song.maps = {BasicMap()};
    song.records = {
        {0, 0x90, kQ, 90}, {10, 0x90, kW, 90}, {20, 0x80, kQ, 0}, {30, 0x80, kW, 0}, {40, 0, 0, 0}};
    // W presses note 60 while Q still holds it, so W's press is marked shared. Q's release, while
    // W still holds the note, is also marked shared, and only the last release is not.
    EXPECT_EQ(Load(song), (std::vector<Ev>{{0, 0x90, 60, 90, kQ, 0},
                                           {10, 0x90, 60, 90, kW, 1},
                                           {20, 0x80, 60, 0, kQ, 1},
                                           {30, 0x80, 60, 0, kW, 0},
                                           {40, 0xB0, 64, 0},
                                           {40, 0xB1, 64, 0}}));
}

TEST(EopSong, SpecialKeysChangeMapsTransposeOctaveAndSustain) {
    EopTestSong song;
    EopTestMap first = BasicMap();
    first.entries.push_back({kPgDn, 1, 0, 18}); // next map
    first.entries.push_back({0x02, 1, 0, 1});   // transpose +1
    first.entries.push_back({0x03, 1, 0, 3});   // octave of channel 0 up
    first.entries.push_back({0x04, 1, 0, 11});  // sustain of channel 0 toggles
    EopTestMap second;
    second.transposeKey = 0; // -4
    second.sustain[0] = 1;
    second.entries = {{kQ, 1, 70, 0}, {kPgDn, 1, 0, 19}};
    song.maps = {first, second};
    song.records = {{0, 0x90, 0x02, 0}, {1, 0x90, 0x03, 0},  {2, 0x90, kQ, 50}, {3, 0x80, kQ, 0},
                    {4, 0x90, 0x04, 0}, {5, 0x90, kPgDn, 0}, {6, 0x90, kQ, 50}, {7, 0x90, kPgDn, 0},
                    {8, 0x90, kQ, 50},  {9, 0, 0, 0}};
    // Under the first map, transpose +1 and octave +12 turn note 60 into 73. Switching to the
    // second map emits its sustain values and uses its own transpose of -4, so 70 becomes 66.
    // Switching back returns to transpose 0, so Q plays 60 again.
    EXPECT_EQ(Load(song), (std::vector<Ev>{{2, 0x90, 73, 50, kQ},
                                           {3, 0x80, 73, 0, kQ},
                                           {4, 0xB0, 64, 127},
                                           {5, 0xB0, 64, 127},
                                           {5, 0xB1, 64, 0},
                                           {6, 0x90, 66, 50, kQ},
                                           {7, 0xB0, 64, 0}, // back to the first map's own values
                                           {7, 0xB1, 64, 0},
                                           {8, 0x80, 66, 0, kQ}, // Q still sounded: released first
                                           {8, 0x90, 60, 50, kQ},
                                           {9, 0x80, 60, 0},
                                           {9, 0xB0, 64, 0},
                                           {9, 0xB1, 64, 0}}));
}

TEST(EopSong, VersionTwoHundredWithItsSingleMap) {
    EopTestSong song;
    song.version = 200;
    // Two 388-byte extra records before the map area shift every map offset; hand 0 still maps to
    // channel 1.
    song.extraRecords = 2;
    song.maps = {BasicMap()};
    song.records = {{0, 0x90, kA, 64}, {250, 0, 0, 0}};
    EXPECT_EQ(
        Load(song),
        (std::vector<Ev>{
            {0, 0x91, 48, 64, kA}, {250, 0x81, 48, 0}, {250, 0xB0, 64, 0}, {250, 0xB1, 64, 0}}));
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    EopPut32(b, at, v);
}

struct BadEop {
    const char* name;
    std::vector<std::uint8_t> plain; // scrambled before loading
};

TEST(EopSong, BadFilesFail) {
    EopTestSong good;
    good.maps = {BasicMap()};
    good.records = {{0, 0x90, kQ, 90}, {10, 0x80, kQ, 0}, {20, 0, 0, 0}};
    // base is the plaintext of a valid song. with patches bytes of it directly, while song changes
    // the model and re-encodes it so that the header stays consistent.
    const auto base = EopPlaintext(good);
    auto with = [&](auto change) {
        auto b = base;
        change(b);
        return b;
    };
    auto song = [&](auto change) {
        EopTestSong s = good;
        change(s);
        return EopPlaintext(s);
    };
    // Header fields sit at fixed offsets: version at 16, extra record count at 32, map area size
    // at 40 and event area size at 44. Without extra records, the maps start at 52. With three
    // records the event area is 48 bytes, so 40 is not a multiple of 16 and 32 is a multiple that
    // does not match.
    const BadEop cases[] = {
        {"too short", std::vector<std::uint8_t>(base.begin(), base.begin() + 47)},
        {"bad magic", with([](auto& b) { b[3] = 'X'; })},
        {"version 202", with([](auto& b) { Put32(b, 16, 202); })},
        {"event size not a multiple of 16", with([](auto& b) { Put32(b, 44, 40); })},
        {"event size mismatch", with([](auto& b) { Put32(b, 44, 32); })},
        {"extra records beyond the file", with([](auto& b) { Put32(b, 32, 0x40000000); })},
        {"map area beyond the file", with([](auto& b) { Put32(b, 40, 0xFFFFFFF0); })},
        {"no end record", song([](EopTestSong& s) { s.records.pop_back(); })},
        {"unknown record kind", song([](EopTestSong& s) { s.records[1].kind = 0x42; })},
        {"time going backwards", song([](EopTestSong& s) {
             s.records[0].timeMs = 5;
             s.records[1].timeMs = 3;
         })},
        {"time not finite", song([](EopTestSong& s) {
             s.records[1].timeMs = std::numeric_limits<double>::quiet_NaN();
         })},
        {"end before any note",
         song([](EopTestSong& s) { s.records.erase(s.records.begin(), s.records.begin() + 2); })},
        {"key code above 255", with([&](auto& b) { Put32(b, 52 + 4 + 28 + 4, 300); })},
        {"map section size not 28 + 42k", with([](auto& b) { Put32(b, 52, 29); })},
        {"version 200 entry index", song([](EopTestSong& s) {
             s.version = 200;
             s.maps[0].entries.clear();
         })},
        {"too many maps", song([](EopTestSong& s) {
             s.maps.assign(300, EopTestMap{});
             s.maps[0] = BasicMap();
         })},
    };
    for (const BadEop& c : cases) {
        auto bytes = c.plain;
        // The version 200 encoder writes index i into slot i; writing 8 into slot 7 breaks that
        // rule for this case only.
        if (std::string(c.name) == "version 200 entry index") Put32(bytes, 52 + 16 + 12 * 7, 8);
        EopScramble(bytes);
        std::string error;
        EXPECT_FALSE(ParseEopSong(bytes, &error)) << c.name;
        // Every failure must also report a reason.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(EopSong, OnlyWholeRecordsInsideTheFileAreRead) {
    // Version 200 declares one record more than the file holds; a truncated end record
    // must not be read.
    EopTestSong song;
    song.version = 200;
    song.maps = {BasicMap()};
    song.records = {{0, 0x90, kQ, 90}, {5, 0, 0, 0}};
    auto bytes = EopPlaintext(song);
    // With the declared size intact, the file parses.
    EXPECT_TRUE(ParseEopSong([&] {
        auto b = bytes;
        EopScramble(b);
        return b;
    }()));
    // Drop the end record but keep the header consistent: 16 bytes fewer, e 16 lower.
    bytes.resize(bytes.size() - 16);
    // 17 bytes remain: the first record and one byte of the end record. Adding the 15 that version
    // 200 counts gives 32, which declares two records while only one is whole.
    Put32(bytes, 44, 17 + 15); // one whole record and one byte of the end record
    EopScramble(bytes);
    // Only one whole record remains and it is not an end record, so the parse must fail.
    EXPECT_FALSE(ParseEopSong(bytes));
}

} // namespace
} // namespace zuvio::test
