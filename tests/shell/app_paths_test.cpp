/*
 * Tests the path helpers and the data migration against a real temporary folder. They cover where
 * ResolveAsset finds an asset, which files ReadSmallFile accepts and how it caps what it returns,
 * and that WriteSmallFileAtomically appends a line feed and leaves no .tmp file. They also check
 * that MigrateDataDirectory copies data from beside the executable into the per-user base folder
 * once, never overwrites, and falls back to the executable's folder on failure. SetAppPaths sets
 * state that ResolveAsset reads, so the search-order test clears it when done.
 */
#include "app/shell/data_migration.h"
#include "foundation/app_paths.h"

#include "temp_dir.h"

#include <sys/stat.h>

namespace zuvio {
namespace {

using test::TempDirTest;
namespace fs = std::filesystem;

class AppPathsTest : public TempDirTest {};

// A.ttf exists both under an ancestor of the executable's folder and under the current directory.
// The answer shows which is searched first.
TEST_F(AppPathsTest, ResolveAssetSearchOrder) {
    // exe folder: <dir>/install/bin; current directory: <dir>/data/run
    fs::create_directories(dir_ / "install/bin");
    fs::create_directories(dir_ / "data/run");
    WriteFile(dir_ / "install/src/data/fonts/A.ttf", "exe-ancestor");
    WriteFile(dir_ / "data/run/src/data/fonts/A.ttf", "cwd");
    WriteFile(dir_ / "data/run/memes_data/logo.ico", "memes");
    WriteFile(dir_ / "install/bin/src/data/logo/avatar.png", "logo-prefix");
    // The only copy of the sound font sits in the parent of the current directory. Finding it
    // shows the current directory's ancestors are searched too.
    WriteFile(dir_ / "data/GeneralUser-GS.sf2", "cwd-ancestor");
    SetAppPaths({dir_ / "install/bin", dir_ / "data/run", true});
    fs::current_path(dir_ / "data/run");

    struct Case {
        const char* asked;
        std::optional<fs::path> expected; // nullopt: comes back unchanged
    } cases[] = {
        // The executable's folder and its ancestors come before the current directory.
        {"src/data/fonts/A.ttf", dir_ / "install/src/data/fonts/A.ttf"},
        {"avatar.png", dir_ / "install/bin/src/data/logo/avatar.png"},
        {"logo.ico", dir_ / "data/run/memes_data/logo.ico"},
        {"GeneralUser-GS.sf2", dir_ / "data/GeneralUser-GS.sf2"},
        {"missing.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        fs::path got = ResolveAsset(c.asked);
        if (c.expected) {
            EXPECT_TRUE(got.is_absolute()) << c.asked;
            EXPECT_EQ(got, *c.expected) << c.asked;
        } else {
            // An asset found nowhere comes back as the same relative path, not made absolute.
            EXPECT_EQ(got, fs::path(c.asked));
        }
    }
    // x.txt does not exist, yet an absolute request comes back with its ".." removed.
    EXPECT_EQ(ResolveAsset((dir_ / "data/run/../x.txt").string()), dir_ / "data/x.txt");
    SetAppPaths({});
}

// Only regular files are read, following links. A limit caps the bytes returned rather than
// refusing: 100 bytes with limit 10 give the first 10. /dev/zero is refused even with a limit of
// 16, so the refusal goes by file type, not by size.
TEST_F(AppPathsTest, ReadSmallFileTakesRegularFilesOnly) {
    WriteFile("full.txt", std::string(100, 'x'));
    WriteFile("empty.txt", "");
    fs::create_directory("folder");
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    fs::create_symlink("full.txt", "link");
    fs::create_symlink("gone.txt", "dangling");
    struct Case {
        const char* path;
        std::size_t limit;
        std::optional<std::string> expected;
    } cases[] = {
        {"full.txt", 1 << 20, std::string(100, 'x')},
        {"full.txt", 10, std::string(10, 'x')},
        {"link", 1 << 20, std::string(100, 'x')},
        {"empty.txt", 1 << 20, std::string()},
        {"missing.txt", 1 << 20, std::nullopt},
        {"folder", 1 << 20, std::nullopt},
        {"pipe", 1 << 20, std::nullopt},
        {"dangling", 1 << 20, std::nullopt},
        {"/dev/zero", 16, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadSmallFile(c.path, c.limit), c.expected) << c.path << " limit " << c.limit;
}

TEST_F(AppPathsTest, AtomicWriteAddsLineFeedAndLeavesNoTemporary) {
    // "normal" is stored as "normal\n". The second write replaces the whole content rather than
    // merging, and leaves no f.txt.tmp behind.
    ASSERT_TRUE(WriteSmallFileAtomically("f.txt", "normal"));
    EXPECT_EQ(ReadFile("f.txt"), "normal\n");
    ASSERT_TRUE(WriteSmallFileAtomically("f.txt", "simple"));
    EXPECT_EQ(ReadFile("f.txt"), "simple\n");
    EXPECT_FALSE(fs::exists("f.txt.tmp"));

    // The rename cannot replace a directory: the old content stays, no temporary remains.
    fs::create_directories("d.txt/inner");
    // The target is a non-empty folder, so the final rename fails. The call reports false, removes
    // d.txt.tmp, and leaves the folder's contents as they were.
    EXPECT_FALSE(WriteSmallFileAtomically("d.txt", "x"));
    EXPECT_FALSE(fs::exists("d.txt.tmp"));
    EXPECT_TRUE(fs::is_directory("d.txt/inner"));
}

// Migration copies from dir_/exe into <data root>/Zuvio, with dir_/home/.local/share as the data
// root.
class MigrationTest : public TempDirTest {
  protected:
    fs::path exe() const { return dir_ / "exe"; }
    fs::path root() const { return dir_ / "home/.local/share"; }
    fs::path base() const { return root() / "Zuvio"; }
};

// The CRLF text and the 100000-byte file must arrive byte for byte. The hotkeys.dat already in the
// base keeps the user's content, and the marker file is written once everything is copied.
TEST_F(MigrationTest, CopiesMissingFilesOnceAndNeverOverwrites) {
    WriteFile(exe() / "profiles/Default/settings.dat", "VOLUME=1\r\n");
    WriteFile(exe() / "profiles/Default/clip.mp3", std::string(100000, 'a'));
    WriteFile(exe() / "memes_data/language.txt", "VI\n");
    WriteFile(exe() / "memes_data/hotkeys.dat", "exe");
    WriteFile(exe() / "imgui.ini", "[Window]");
    WriteFile(base() / "memes_data/hotkeys.dat", "user"); // already there: kept

    MigrationResult r = MigrateDataDirectory(exe(), root());
    EXPECT_TRUE(r.migrated);
    EXPECT_EQ(r.baseDir, base());
    EXPECT_EQ(ReadFile(base() / "profiles/Default/clip.mp3"), std::string(100000, 'a'));
    EXPECT_EQ(ReadFile(base() / "profiles/Default/settings.dat"), "VOLUME=1\r\n");
    EXPECT_EQ(ReadFile(base() / "memes_data/language.txt"), "VI\n");
    EXPECT_EQ(ReadFile(base() / "memes_data/hotkeys.dat"), "user");
    EXPECT_EQ(ReadFile(base() / "imgui.ini"), "[Window]");
    EXPECT_TRUE(fs::exists(base() / kMigrationMarker));

    // The marker stops later runs from copying again, even newer files.
    WriteFile(exe() / "memes_data/new.txt", "new");
    // With the marker present the second run copies nothing, not even the new file, yet still
    // reports the base as migrated.
    r = MigrateDataDirectory(exe(), root());
    EXPECT_TRUE(r.migrated);
    EXPECT_FALSE(fs::exists(base() / "memes_data/new.txt"));
}

TEST_F(MigrationTest, FailedCopyWritesNoMarkerAndNoPartialFile) {
    // Root ignores permission bits, so chmod 0 would not make the copy fail. Instead a non-empty
    // folder is placed at a.txt.migrating, the name the copy is expected to write through.
    if (::geteuid() == 0) {
        // Root reads unreadable files; make the copy fail with a directory in the way.
        WriteFile(exe() / "memes_data/a.txt", "a");
        fs::create_directories(base() / "memes_data/a.txt.migrating/blocker");
    } else {
        WriteFile(exe() / "memes_data/a.txt", "a");
        ::chmod((exe() / "memes_data/a.txt").c_str(), 0);
    }
    MigrationResult r = MigrateDataDirectory(exe(), root());
    // A failed copy reports no migration, keeps the executable's folder as the base, and writes no
    // marker. It leaves no a.txt at the final name either.
    EXPECT_FALSE(r.migrated);
    EXPECT_EQ(r.baseDir, exe());
    EXPECT_FALSE(fs::exists(base() / kMigrationMarker));
    EXPECT_FALSE(fs::exists(base() / "memes_data/a.txt"));
}

TEST_F(MigrationTest, NoDataRootOrUncreatableBaseStaysBesideTheExecutable) {
    fs::create_directories(exe());
    // Without a data root the base stays beside the executable.
    EXPECT_EQ(MigrateDataDirectory(exe(), std::nullopt).baseDir, exe());
    WriteFile(dir_ / "blocked", "a file where a folder should be");
    // The data root is a plain file, so the base folder under it cannot be created. Nothing is
    // migrated and the executable's folder stays the base.
    MigrationResult r = MigrateDataDirectory(exe(), dir_ / "blocked");
    EXPECT_FALSE(r.migrated);
    EXPECT_EQ(r.baseDir, exe());
}

} // namespace
} // namespace zuvio
