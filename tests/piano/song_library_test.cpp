// Song files on disk: which files count as songs, the library scan, adding a file without
// overwriting, the default bank choice, the shipped folder and bank through a stand-in asset
// lookup, and MIDI input filtering.

#include "app/piano/default_bank.h"
#include "app/piano/midi_in_message.h"
#include "app/piano/piano_song.h"
#include "app/piano/song_library.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/midi_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace zuvio::test {
namespace {

namespace fs = std::filesystem;

// The folder is named after the running test and cleared first, so files left by an earlier run do
// not leak in; it is removed again when the object is destroyed.
struct TempDir {
    fs::path path;
    TempDir() {
        path = UniqueTempPath(std::string("zuvio_piano_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Creates any missing parent folders first, so the tests can write nested paths in one call.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The extension must be the last one and must follow a name; case is ignored. "mid" and ".eop.bak"
// fail for those reasons.
TEST(SongLibrary, RecognisesSongExtensionsIgnoringCase) {
    for (const char* yes : {"a.eop", "b.MID", "c.Midi", "/x/y/z.mid"})
        EXPECT_TRUE(isPianoSongFile(yes)) << yes;
    for (const char* no : {"a.mp3", "mid", "a.mid.txt", "a.midi2", ".eop.bak"})
        EXPECT_FALSE(isPianoSongFile(no)) << no;
}

// Expects the scan to ignore subfolders, a folder named like a song, non-song files and a folder
// that does not exist, and to sort A, b, c regardless of case.
TEST(SongLibrary, ScansBothFoldersSortedByNameIgnoringCase) {
    TempDir dir;
    Write(dir.path / "music/b.mid", "x");
    Write(dir.path / "music/notes.txt", "x");
    Write(dir.path / "music/deeper/c.mid", "x"); // not recursive
    fs::create_directories(dir.path / "music/folder.mid");
    Write(dir.path / "library/A.eop", "x");
    Write(dir.path / "library/c.MIDI", "x");
    auto found = scanSongLibrary({dir.path / "music", dir.path / "library", dir.path / "missing"});
    std::vector<std::string> names;
    for (const auto& p : found)
        names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"A.eop", "b.mid", "c.MIDI"}));
}

// A stand-in for the program's resolver: shipped files live in `dir`; records what was asked.
struct FakeAssets {
    fs::path dir;
    std::vector<std::string> asked;
    // The returned lookup captures `this`, so the FakeAssets object must outlive every copy of it.
    AssetLookup Lookup() {
        return [this](std::string_view name) {
            asked.emplace_back(name);
            return dir / name;
        };
    }
};

TEST(SongLibrary, ShippedFolderComesFromTheAssetLookup) {
    TempDir dir;
    Write(dir.path / "piano_music/shipped.mid", "x");
    FakeAssets assets{dir.path, {}};
    // Only the shipped folder goes through the lookup; the library folder is the relative path
    // memes_data/piano_library, returned unchanged.
    EXPECT_EQ(DefaultSongFolders(assets.Lookup()),
              (std::vector<fs::path>{dir.path / "piano_music", "memes_data/piano_library"}));
    EXPECT_EQ(assets.asked, (std::vector<std::string>{"piano_music"}));
    const auto found = scanSongLibrary(assets.Lookup());
    EXPECT_NE(std::find(found.begin(), found.end(), dir.path / "piano_music/shipped.mid"),
              found.end());
}

TEST(SongLibrary, AddsAFileWithoutEverReplacingOne) {
    TempDir dir;
    const fs::path library = dir.path / "memes_data/piano_library";
    Write(dir.path / "src/song.mid", "first");
    fs::path added;
    // On success, `added` receives the copy's path. A second file with the same name gives
    // AlreadyExists and leaves the first copy's contents in place.
    EXPECT_EQ(AddSongToLibrary(dir.path / "src/song.mid", library, &added), AddSongResult::Added);
    EXPECT_EQ(added, library / "song.mid");
    EXPECT_EQ(Read(library / "song.mid"), "first");

    Write(dir.path / "other/song.mid", "second");
    EXPECT_EQ(AddSongToLibrary(dir.path / "other/song.mid", library), AddSongResult::AlreadyExists);
    EXPECT_EQ(Read(library / "song.mid"), "first");

    Write(dir.path / "src/clip.mp3", "x");
    EXPECT_EQ(AddSongToLibrary(dir.path / "src/clip.mp3", library), AddSongResult::NotASong);
    // A file with a song extension that does not exist is also reported as NotASong.
    EXPECT_EQ(AddSongToLibrary(dir.path / "src/none.mid", library), AddSongResult::NotASong);
    EXPECT_FALSE(fs::exists(library / "clip.mp3"));
}

TEST(SongLibrary, LoadsSongsByExtension) {
    TempDir dir;
    // At 96 ticks per quarter and the default 120 bpm, the 96-tick note lasts 500 ms, the duration
    // checked below.
    const auto midi =
        MidiFile(0, 96, {MidiTrack().Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End()});
    std::ofstream(dir.path / "Tune One.MID", std::ios::binary)
        .write(reinterpret_cast<const char*>(midi.data()),
               static_cast<std::streamsize>(midi.size()));
    std::string error;
    auto song = LoadPianoSong(dir.path / "Tune One.MID", &error);
    ASSERT_TRUE(song) << error;
    // The song name is the file stem, keeping its case and its space.
    EXPECT_EQ(song->name, "Tune One");
    EXPECT_FALSE(song->fromEop);
    ASSERT_EQ(song->events.size(), 2u);
    EXPECT_EQ(song->events[0].duration, 500u);
    EXPECT_FALSE(LoadPianoSong(dir.path / "Tune One.eop", &error)); // missing file
    EXPECT_FALSE(loadEopSong(dir.path / "Tune One.MID"));           // MIDI bytes are no EOP
}

TEST(DefaultBank, PrefersTheShippedBankThenTheSystemBanks) {
    const fs::path shipped = "/opt/zuvio/src/data/GeneralUser-GS.sf2";
    auto choose = [&](std::set<std::string> present) {
        return ChooseDefaultBank(shipped,
                                 [&](const fs::path& p) { return present.count(p.string()) > 0; });
    };
    // The expected order is the shipped bank, then the default system bank, then the fluid bank,
    // then the small bank, and an empty path when none of them exists.
    EXPECT_EQ(choose({shipped.string(), kSystemDefaultBank}), shipped);
    EXPECT_EQ(choose({kSystemDefaultBank, kSystemFluidBank}), fs::path(kSystemDefaultBank));
    EXPECT_EQ(choose({kSystemFluidBank}), fs::path(kSystemFluidBank));
    EXPECT_EQ(choose({kSystemFluidBank, kSystemSmallBank}), fs::path(kSystemFluidBank));
    EXPECT_EQ(choose({kSystemSmallBank}), fs::path(kSystemSmallBank)) << "only the small bank";
    EXPECT_EQ(choose({}), fs::path());
    // The resolver hands back the bare name when nothing was found; that name is not a bank.
    EXPECT_EQ(ChooseDefaultBank("GeneralUser-GS.sf2", [](const fs::path&) { return false; }),
              fs::path());
}

TEST(DefaultBank, ShippedBankComesFromTheAssetLookup) {
    TempDir dir;
    Write(dir.path / kShippedBankName, "x");
    FakeAssets assets{dir.path, {}};
    EXPECT_EQ(FindDefaultBank(assets.Lookup()), dir.path / kShippedBankName);
    EXPECT_EQ(assets.asked, (std::vector<std::string>{kShippedBankName}));

    // Not shipped: the lookup hands back the bare name and the system banks are next.
    std::error_code ec;
    fs::path system;
    // The expectation is built from the real file system, taking the first of the two system banks
    // that exists.
    for (const char* bank : {kSystemDefaultBank, kSystemFluidBank})
        if (system.empty() && fs::is_regular_file(bank, ec)) system = bank;
    EXPECT_EQ(FindDefaultBank([](std::string_view name) { return fs::path(name); }), system);
}

TEST(MidiInMessage, DataBytesWithBitSevenAreIgnored) {
    struct Case {
        std::uint32_t packed;
        bool valid;
    };
    // The value is packed with the status in the low byte, data1 in the next byte and data2 in the
    // third. For example, 0x647F90 is status 0x90, key 0x7F and velocity 0x64.
    const Case cases[] = {
        {0x647F90, true},  // note-on 127, velocity 100
        {0x648090, false}, // key byte with bit 7
        {0x803C90, false}, // velocity byte with bit 7
        {0x803CC0, true},  // program change: the second byte is not data
        {0x0080C0, false}, // program byte with bit 7
        {0x00403C, false}, // no status byte
        {0x7F40B0, true},
    };
    for (const Case& c : cases) {
        MidiInMessage m;
        EXPECT_EQ(DecodeMidiInMessage(c.packed, m), c.valid) << std::hex << c.packed;
    }
    MidiInMessage m;
    // A program change has only one data byte, so the third byte (0x80) is dropped and data2 reads
    // as 0.
    ASSERT_TRUE(DecodeMidiInMessage(0x803CC5, m));
    EXPECT_EQ(m.status, 0xC5);
    EXPECT_EQ(m.data1, 0x3C);
    EXPECT_EQ(m.data2, 0);
}

} // namespace
} // namespace zuvio::test
