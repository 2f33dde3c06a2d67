#include "app/shell/settings_files.h"

#include "temp_dir.h"

#include <optional>

namespace zuvio {
namespace {

using test::TempDirTest;
namespace fs = std::filesystem;

class SettingsFilesTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories("memes_data");
    }
};

TEST_F(SettingsFilesTest, MemoryModeReadsFromBytes) {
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
    EXPECT_EQ(ReadFile("memes_data/ram_mode.txt"), "1");
    ASSERT_TRUE(WriteMemorySaverFile(false));
    EXPECT_EQ(ReadFile("memes_data/ram_mode.txt"), "0");

    ASSERT_TRUE(WriteLanguageFile(UiLanguage::Vi));
    EXPECT_EQ(ReadFile("memes_data/language.txt"), "VI\n");
    ASSERT_TRUE(WriteLanguageFile(UiLanguage::En));
    EXPECT_EQ(ReadFile("memes_data/language.txt"), "EN\n");

    ASSERT_TRUE(WriteLastProfileFile("Gaming ổn"));
    EXPECT_EQ(ReadFile("memes_data/last_profile.txt"), "Gaming ổn");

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
    EXPECT_EQ(ReadFile("memes_data/monitor_endpoint.txt"), "alsa_output.usb-Headset.analog-stereo");

    for (const auto& entry : fs::directory_iterator("memes_data"))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(SettingsFilesTest, LanguageFileAndStartupFallbacks) {
    EXPECT_EQ(ReadLanguageFile(), std::nullopt);
    WriteFile("memes_data/language.txt", "  vi \n");
    EXPECT_EQ(ReadLanguageFile(), UiLanguage::Vi);
    WriteFile("memes_data/language.txt", "vn");
    EXPECT_EQ(ReadLanguageFile(), UiLanguage::En);
    WriteFile("memes_data/language.txt", "");
    EXPECT_EQ(ReadLanguageFile(), std::nullopt);

    // Missing or empty language.txt: the profile's LANG= line comes next.
    WriteFile("profiles/Default/settings.dat", "VOLUME=1\r\nLANG=VI\r\n");
    EXPECT_EQ(LoadStartupLanguage("Default"), UiLanguage::Vi);
    WriteFile("profiles/Default/settings.dat", "VOLUME=1\r\n");
    WriteFile("install-language.txt", "vi\n");
    EXPECT_EQ(LoadStartupLanguage("Default"), UiLanguage::Vi);
    fs::remove("install-language.txt");
    EXPECT_EQ(LoadStartupLanguage("Default"), UiLanguage::En);
}

TEST_F(SettingsFilesTest, LastProfileNeedsAnExistingPlainFolder) {
    fs::create_directories("profiles/Gaming");
    fs::create_directories("profiles/Default");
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
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Normal);
    WriteFile("memes_data/keyboard_theme.txt", "simple\n");
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Simple);
    WriteFile("memes_data/keyboard_theme.txt", "colorful");
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Colorful);
    WriteFile("memes_data/keyboard_theme.txt", "Simple\n");
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Normal);

    EXPECT_FALSE(ReadPianoKeyModeFile());
    WriteFile("memes_data/piano_key_mode.txt", "  eop\n");
    EXPECT_TRUE(ReadPianoKeyModeFile());
    WriteFile("memes_data/piano_key_mode.txt", "eopx");
    EXPECT_FALSE(ReadPianoKeyModeFile());

    EXPECT_EQ(ReadMonitorEndpointFile(), std::nullopt);
    WriteFile("memes_data/monitor_endpoint.txt", "sink.one\nrest");
    EXPECT_EQ(ReadMonitorEndpointFile(), "sink.one");
}

TEST_F(SettingsFilesTest, FailedWriteKeepsThePreviousFile) {
    ASSERT_TRUE(WriteMemorySaverFile(false));
    // A directory in the way of the temporary file makes the write fail.
    fs::create_directories("memes_data/ram_mode.txt.tmp/blocker");
    EXPECT_FALSE(WriteMemorySaverFile(true));
    EXPECT_EQ(ReadFile("memes_data/ram_mode.txt"), "0");
}

} // namespace
} // namespace zuvio
