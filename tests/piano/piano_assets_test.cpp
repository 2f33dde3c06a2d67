// The lookups through the program's asset resolver: the default bank on this machine and the
// song folders.

#include "app/piano/default_bank.h"
#include "app/piano/piano_song.h"
#include "app/piano/song_library.h"
#include "foundation/app_paths.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

TEST(PianoAssets, DefaultBankIsARealFileWhenAnyBankIsInstalled) {
    std::error_code ec;
    const bool systemBank = std::filesystem::exists(kSystemDefaultBank, ec) ||
                            std::filesystem::exists(kSystemFluidBank, ec);
    const auto bank = FindDefaultBank(ResolveAsset);
    if (!systemBank && bank.empty()) GTEST_SKIP() << "no General MIDI bank installed";
    ASSERT_FALSE(bank.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(bank, ec)) << bank;
}

TEST(PianoAssets, SongFoldersAreTheShippedFolderAndTheUserLibrary) {
    const auto folders = DefaultSongFolders(ResolveAsset);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].filename(), "piano_music");
    EXPECT_EQ(folders[1], std::filesystem::path("memes_data/piano_library"));
}

// The library a new player opens is not empty: the songs make deps fetched are there and
// every one of them parses.
TEST(PianoAssets, ShippedSongsAreThereAndEachParses) {
    const std::filesystem::path shipped = DefaultSongFolders(ResolveAsset)[0];
    std::error_code ec;
    if (!std::filesystem::is_directory(shipped, ec))
        GTEST_SKIP() << "no shipped song folder (" << shipped << "): run make deps";
    const auto songs = scanSongLibrary({shipped});
    EXPECT_GE(songs.size(), 3u);
    for (const std::filesystem::path& song : songs) {
        std::string error;
        EXPECT_TRUE(LoadPianoSong(song, &error).has_value()) << song << ": " << error;
    }
}

} // namespace
} // namespace zuvio
