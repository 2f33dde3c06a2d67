/*
 * Tests the settings file helpers, which keep one small text file per setting under memes_data and
 * profiles, with paths relative to the working directory. Writers are checked for exact bytes, for
 * leaving no temporary behind, and for keeping the old file when a write fails. Readers are
 * checked against tables of raw file contents and against missing files. They are also checked
 * against FIFOs, directories and symlinks placed under a settings name.
 */
#include "app/shell/settings_files.h"

#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace zuvio {
namespace {

using test::TempDirTest;
namespace fs = std::filesystem;

class SettingsFilesTest : public TempDirTest {
  protected:
    // The base set-up runs first; then memes_data is made, because most tests write settings files
    // there directly.
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories("memes_data");
    }
};

TEST_F(SettingsFilesTest, StartCreatesTheDataFoldersAndKeepsWhatIsThere) {
    // Removed so that CreateDataFolders has to create memes_data as well.
    fs::remove_all("memes_data");
    WriteFile("profiles/Piano/songs.txt", "kept");
    // An empty list means no folder failed to be made.
    EXPECT_EQ(CreateDataFolders(), std::vector<std::string>{});
    for (const char* folder : {"memes_data", "profiles/Default", "profiles/Piano"})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(ReadFile("profiles/Piano/songs.txt"), "kept");
    EXPECT_EQ(CreateDataFolders(), std::vector<std::string>{}); // a second start is fine

    // A file where a folder belongs is reported; the other folders are still made.
    fs::remove_all("profiles");
    fs::remove_all("memes_data");
    // A plain file named profiles blocks both profile folders. Each failed path is returned, and
    // memes_data is still made.
    WriteFile("profiles", "not a folder");
    EXPECT_EQ(CreateDataFolders(),
              (std::vector<std::string>{"profiles/Default", "profiles/Piano"}));
    EXPECT_TRUE(fs::is_directory("memes_data"));
}

TEST_F(SettingsFilesTest, MemoryModeReadsFromBytes) {
    // Missing or empty files read as saver mode; otherwise only a first byte of '1' does, so "10"
    // is saver while " 1" and "\n" are not.
    struct Case {
        std::optional<std::string> bytes; // nullopt: no file
        bool saver;
    } cases[] = {
        {std::nullopt, true}, {"", true},    {"1", true},     {"1\n", true}, {"10", true},
        {"0", false},         {"\n", false}, {"0\n1", false}, {" 1", false}, {"yes", false},
    };
    for (const Case& c : cases) {
        fs::remove("memes_data/ram_mode.txt");
        if (c.bytes) WriteFile("memes_data/ram_mode.txt", *c.bytes);
        EXPECT_EQ(ReadMemorySaverFile(), c.saver) << "bytes: " << c.bytes.value_or("<none>");
    }
}

TEST_F(SettingsFilesTest, WritersProduceExactBytes) {
    ASSERT_TRUE(WriteMemorySaverFile(true));
    // The memory setting is a bare digit with no newline, unlike the language, theme and key-mode
    // files.
    EXPECT_EQ(ReadFile("memes_data/ram_mode.txt"), "1");
    ASSERT_TRUE(WriteMemorySaverFile(false));
    EXPECT_EQ(ReadFile("memes_data/ram_mode.txt"), "0");

    ASSERT_TRUE(WriteLanguageFile(UiLanguage::Vi));
    EXPECT_EQ(ReadFile("memes_data/language.txt"), "VI\n");
    ASSERT_TRUE(WriteLanguageFile(UiLanguage::En));
    EXPECT_EQ(ReadFile("memes_data/language.txt"), "EN\n");

    ASSERT_TRUE(WriteKeyboardThemeFile(KeyboardTheme::Simple));
    EXPECT_EQ(ReadFile("memes_data/keyboard_theme.txt"), "simple\n");
    ASSERT_TRUE(WriteKeyboardThemeFile(KeyboardTheme::Colorful));
    EXPECT_EQ(ReadFile("memes_data/keyboard_theme.txt"), "colorful\n");
    ASSERT_TRUE(WriteKeyboardThemeFile(KeyboardTheme::Normal));
    EXPECT_EQ(ReadFile("memes_data/keyboard_theme.txt"), "normal\n");

    ASSERT_TRUE(WritePianoKeyModeFile(true));
    EXPECT_EQ(ReadFile("memes_data/piano_key_mode.txt"), "eop\n");
    ASSERT_TRUE(WritePianoKeyModeFile(false));
    EXPECT_EQ(ReadFile("memes_data/piano_key_mode.txt"), "default\n");

    ASSERT_TRUE(WriteMonitorEndpointFile("alsa_output.usb-Headset.analog-stereo"));
    // The endpoint name is written exactly as given, with no trailing newline.
    EXPECT_EQ(ReadFile("memes_data/monitor_endpoint.txt"), "alsa_output.usb-Headset.analog-stereo");

    // No writer leaves a .tmp file behind after succeeding.
    for (const auto& entry : fs::directory_iterator("memes_data"))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(SettingsFilesTest, LanguageFileAndStartupFallbacks) {
    EXPECT_EQ(ReadLanguageFile(), std::nullopt);
    // Surrounding spaces and case are ignored; any other non-empty text, such as vn, reads as
    // English.
    WriteFile("memes_data/language.txt", "  vi \n");
    EXPECT_EQ(ReadLanguageFile(), UiLanguage::Vi);
    WriteFile("memes_data/language.txt", "vn");
    EXPECT_EQ(ReadLanguageFile(), UiLanguage::En);
    // An empty file counts as no choice at all, which lets the start-up fallbacks apply.
    WriteFile("memes_data/language.txt", "");
    EXPECT_EQ(ReadLanguageFile(), std::nullopt);

    // Missing or empty language.txt: the profile's LANG= line comes next.
    WriteFile("profiles/Default/settings.dat", "VOLUME=1\r\nLANG=VI\r\n");
    EXPECT_EQ(LoadStartupLanguage("Default"), UiLanguage::Vi);
    WriteFile("profiles/Default/settings.dat", "VOLUME=1\r\n");
    // With no LANG= line, install-language.txt is tried next; without it the language is English.
    WriteFile("install-language.txt", "vi\n");
    EXPECT_EQ(LoadStartupLanguage("Default"), UiLanguage::Vi);
    fs::remove("install-language.txt");
    EXPECT_EQ(LoadStartupLanguage("Default"), UiLanguage::En);
}

TEST_F(SettingsFilesTest, LastProfileNeedsAnExistingPlainFolder) {
    fs::create_directories("profiles/Gaming");
    fs::create_directories("profiles/Default");
    // A plain file under profiles, to show that a name must be a folder and not merely exist.
    WriteFile("profiles/AFile", "x");
    struct Case {
        std::optional<std::string> bytes;
        std::string name;
    } cases[] = {
        {std::nullopt, "Default"}, {"Gaming", "Gaming"},      {"Gaming \r\n", "Gaming"},
        {"Deleted", "Default"},    {"AFile", "Default"},      {"", "Default"},
        {"..", "Default"},         {".", "Default"},          {"Gaming/../Gaming", "Default"},
        {"a\\b", "Default"},       {"Gam\x01ing", "Default"},
    };
    for (const Case& c : cases) {
        fs::remove("memes_data/last_profile.txt");
        if (c.bytes) WriteFile("memes_data/last_profile.txt", *c.bytes);
        EXPECT_EQ(ReadLastProfileFile(), c.name) << "bytes: " << c.bytes.value_or("<none>");
    }
}

TEST_F(SettingsFilesTest, ThemeKeyModeAndEndpointReaders) {
    // Without a file the theme is Normal. Matching is case-sensitive, so Simple gives Normal,
    // while a trailing newline is accepted.
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Normal);
    WriteFile("memes_data/keyboard_theme.txt", "simple\n");
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Simple);
    WriteFile("memes_data/keyboard_theme.txt", "colorful");
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Colorful);
    WriteFile("memes_data/keyboard_theme.txt", "Simple\n");
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Normal);

    EXPECT_FALSE(ReadPianoKeyModeFile());
    // Leading spaces and the newline are trimmed, but eopx must not match as a prefix.
    WriteFile("memes_data/piano_key_mode.txt", "  eop\n");
    EXPECT_TRUE(ReadPianoKeyModeFile());
    WriteFile("memes_data/piano_key_mode.txt", "eopx");
    EXPECT_FALSE(ReadPianoKeyModeFile());

    EXPECT_EQ(ReadMonitorEndpointFile(), std::nullopt);
    // Only the first line is kept.
    WriteFile("memes_data/monitor_endpoint.txt", "sink.one\nrest");
    EXPECT_EQ(ReadMonitorEndpointFile(), "sink.one");
}

TEST_F(SettingsFilesTest, FailedWriteKeepsThePreviousFile) {
    ASSERT_TRUE(WriteMemorySaverFile(false));
    // A directory in the way of the temporary file makes the write fail.
    fs::create_directories("memes_data/ram_mode.txt.tmp/blocker");
    EXPECT_FALSE(WriteMemorySaverFile(true));
    // The failed write leaves the earlier value in place.
    EXPECT_EQ(ReadFile("memes_data/ram_mode.txt"), "0");
}

// Something other than a plain file under a settings name reads as missing, and no read
// waits: a FIFO would otherwise hold start-up until some writer appeared.
TEST_F(SettingsFilesTest, OnlyRegularFilesAreRead) {
    // Each reader is wrapped to return a string, so one loop can compare every setting the same
    // way.
    struct Reader {
        const char* path;
        const char* bytes;   // what a readable file holds
        std::string missing; // what the reader gives without a file
        std::string present; // what it gives for the bytes
        std::function<std::string()> read;
    };
    auto opt = [](const std::optional<std::string>& s) { return s.value_or("<none>"); };
    const Reader readers[] = {
        {"memes_data/language.txt", "VI\n", "<none>", "VI",
         [] {
             std::optional<UiLanguage> l = ReadLanguageFile();
             return l ? std::string(LanguageCode(*l)) : "<none>";
         }},
        {"memes_data/ram_mode.txt", "0", "saver", "full",
         [] { return ReadMemorySaverFile() ? "saver" : "full"; }},
        {"memes_data/last_profile.txt", "Gaming", "Default", "Gaming",
         [] { return ReadLastProfileFile(); }},
        {"memes_data/keyboard_theme.txt", "simple", "normal", "simple",
         [] { return ReadKeyboardThemeFile() == KeyboardTheme::Simple ? "simple" : "normal"; }},
        {"memes_data/piano_key_mode.txt", "eop", "default", "eop",
         [] { return ReadPianoKeyModeFile() ? "eop" : "default"; }},
        {"memes_data/monitor_endpoint.txt", "sink.one\n", "<none>", "sink.one",
         [&] { return opt(ReadMonitorEndpointFile()); }},
        {"profiles/Default/settings.dat", "LANG=VI\r\n", "EN", "VI",
         [] { return LanguageCode(LoadStartupLanguage("Default")); }},
    };
    // Only a symlink to a regular file is readable; the other kinds must read as missing.
    enum class Kind { Fifo, Directory, SymlinkToFile, DanglingSymlink };
    const struct {
        Kind kind;
        const char* name;
        bool readable;
    } kinds[] = {
        {Kind::Fifo, "FIFO", false},
        {Kind::Directory, "directory", false},
        {Kind::SymlinkToFile, "symlink to a file", true},
        {Kind::DanglingSymlink, "dangling symlink", false},
    };
    // Gaming makes the Gaming bytes in last_profile.txt valid, Default holds settings.dat, and
    // elsewhere holds the symlink target.
    fs::create_directories("profiles/Gaming");
    fs::create_directories("profiles/Default");
    fs::create_directories("elsewhere");
    for (const Reader& r : readers) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(r.path) + " as a " + k.name);
            // remove_all clears the previous kind's entry, which may be a directory.
            fs::remove_all(r.path);
            // Removed so the dangling symlink case really points at nothing.
            fs::remove("elsewhere/target");
            switch (k.kind) {
            case Kind::Fifo:
                ASSERT_EQ(mkfifo(r.path, 0600), 0);
                break;
            case Kind::Directory:
                fs::create_directories(r.path);
                break;
            case Kind::SymlinkToFile:
                WriteFile("elsewhere/target", r.bytes);
                // The link target is absolute, built from dir_, so it resolves wherever the link
                // sits.
                fs::create_symlink(dir_ / "elsewhere/target", r.path);
                break;
            case Kind::DanglingSymlink:
                fs::create_symlink(dir_ / "elsewhere/target", r.path);
                break;
            }
            // Runs on its own thread so a reader blocked on a FIFO cannot hang the test; it gets
            // 10 seconds to finish.
            std::future<std::string> result = std::async(std::launch::async, r.read);
            if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "the reader is waiting on the file";
                // A writer that opens and leaves lets the blocked reader see the end.
                close(open(r.path, O_WRONLY | O_NONBLOCK));
            }
            // get waits for the reader; if it was blocked, the writer opened above has let it see
            // the end of the stream.
            EXPECT_EQ(result.get(), k.readable ? r.present : r.missing);
            fs::remove_all(r.path);
        }
    }
}

} // namespace
} // namespace zuvio
