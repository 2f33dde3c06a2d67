/*
 * Reads and writes the small settings files in the data folder, each writer going through
 * PostSettingsFile. ReadFirstLine and ReadFirstWord turn a file of at most kMaxSettingsBytes into
 * the value a reader parses, and contents a reader does not recognise fall back to its default.
 * LoadStartupLanguage chains three sources, and ReadLastProfileFile checks a stored name before it
 * is used as a folder under "profiles".
 */
#include "app/shell/settings_files.h"

#include "foundation/app_paths.h"
#include "foundation/settings_writer.h"

#include <sstream>
#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

namespace {
const fs::path kDataDir = "memes_data";

// Settings files are a line or two; anything longer is not ours.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// The first line, or nullopt when the file is missing, not a regular file, or empty.
std::optional<std::string> ReadFirstLine(const fs::path& path) {
    std::optional<std::string> bytes = ReadTextFile(path, kMaxSettingsBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    // With no newline, find returns npos and the whole text is the line.
    return bytes->substr(0, bytes->find('\n'));
}

std::optional<std::string> ReadFirstWord(const fs::path& path) {
    std::optional<std::string> bytes = ReadTextFile(path, kMaxSettingsBytes);
    // Unlike ReadFirstLine, an empty file is not refused here; the extraction below fails on it,
    // as it does on a file of only whitespace.
    if (!bytes) return std::nullopt;
    std::istringstream in(*bytes);
    std::string word;
    if (!(in >> word)) return std::nullopt;
    return word;
}
} // namespace

// [SECTION] Data folders

std::vector<std::string> CreateDataFolders() {
    std::vector<std::string> failed;
    for (const char* folder : {"memes_data", "profiles/Default", "profiles/Piano"}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // create_directories reports no error for a folder that already exists, and is_directory
        // catches a name that exists as something other than a folder.
        if (ec || !fs::is_directory(folder, ec)) failed.emplace_back(folder);
    }
    return failed;
}

// [SECTION] Language

std::optional<UiLanguage> ReadLanguageFile() {
    std::optional<std::string> word = ReadFirstWord(kDataDir / "language.txt");
    if (!word) return std::nullopt;
    return NormaliseLanguageCode(*word);
}

bool WriteLanguageFile(UiLanguage lang) {
    return PostSettingsFile(kDataDir / "language.txt", std::string(LanguageCode(lang)) + "\n");
}

UiLanguage LoadStartupLanguage(const std::string& lastProfile) {
    if (std::optional<UiLanguage> lang = ReadLanguageFile()) return *lang;

    // A missing or unreadable settings.dat reads as empty text, so the loop finds no line and the
    // search goes on to the shipped file.
    std::istringstream settings(
        ReadTextFile(fs::path("profiles") / lastProfile / "settings.dat").value_or(""));
    for (std::string line; std::getline(settings, line);) {
        // rfind with a start position of 0 matches only at the beginning, so this is a prefix
        // test; the code is the rest of the line after the five characters of "LANG=".
        if (line.rfind("LANG=", 0) == 0) return NormaliseLanguageCode(line.substr(5));
    }
    if (std::optional<std::string> word = ReadFirstWord(ResolveAsset("install-language.txt")))
        return NormaliseLanguageCode(*word);
    return UiLanguage::En;
}

// [SECTION] Memory mode

bool ReadMemorySaverFile() {
    std::optional<std::string> line = ReadFirstLine(kDataDir / "ram_mode.txt");
    // A missing or empty file means Memory saver; otherwise only a first line starting with '1'
    // turns it on, and WriteMemorySaverFile writes exactly "1" or "0".
    if (!line) return true;
    return !line->empty() && (*line)[0] == '1';
}

bool WriteMemorySaverFile(bool memorySaver) {
    return PostSettingsFile(kDataDir / "ram_mode.txt", memorySaver ? "1" : "0");
}

// [SECTION] Last profile

bool IsPlainFolderName(const std::string& name) {
    // Only a single path component is accepted, so the name cannot point outside "profiles";
    // control characters and DEL are refused too.
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string ReadLastProfileFile() {
    std::optional<std::string> line = ReadFirstLine(kDataDir / "last_profile.txt");
    std::string name = line.value_or("");
    // Trailing spaces and a carriage return are removed here because ReadFirstLine cuts only at
    // '\n'.
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    std::error_code ec;
    // The error_code overload keeps a failing check from throwing; a failure reads as not a
    // folder, so the result is "Default".
    if (!IsPlainFolderName(name) || !fs::is_directory(fs::path("profiles") / name, ec))
        return "Default";
    return name;
}

// [SECTION] Keyboard theme and piano key mode

KeyboardTheme ReadKeyboardThemeFile() {
    std::optional<std::string> line = ReadFirstLine(kDataDir / "keyboard_theme.txt");
    // A nullopt never equals a string, so a missing file falls through to Normal along with any
    // unknown word.
    if (line == "simple") return KeyboardTheme::Simple;
    if (line == "colorful") return KeyboardTheme::Colorful;
    return KeyboardTheme::Normal;
}

bool WriteKeyboardThemeFile(KeyboardTheme theme) {
    const char* text = theme == KeyboardTheme::Simple     ? "simple"
                       : theme == KeyboardTheme::Colorful ? "colorful"
                                                          : "normal";
    return PostSettingsFile(kDataDir / "keyboard_theme.txt", std::string(text) + "\n");
}

bool ReadPianoKeyModeFile() {
    // A missing file compares unequal to "eop", so the own layout is the default.
    return ReadFirstWord(kDataDir / "piano_key_mode.txt") == "eop";
}

bool WritePianoKeyModeFile(bool eopLayout) {
    return PostSettingsFile(kDataDir / "piano_key_mode.txt", eopLayout ? "eop\n" : "default\n");
}

// [SECTION] Headphone endpoint

std::optional<std::string> ReadMonitorEndpointFile() {
    std::optional<std::string> line = ReadFirstLine(kDataDir / "monitor_endpoint.txt");
    // A file whose first line is empty counts as no remembered endpoint.
    if (!line || line->empty()) return std::nullopt;
    return line;
}

bool WriteMonitorEndpointFile(const std::string& endpointId) {
    return PostSettingsFile(kDataDir / "monitor_endpoint.txt", endpointId);
}

} // namespace zuvio
