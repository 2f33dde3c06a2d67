#pragma once
// The small global settings files in "memes_data" (paths relative to the base directory).
// Readers fall back to the documented defaults on a missing or unreadable file; writers
// replace the file atomically and return false when that failed.

#include "foundation/ui_language.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvio {

// Start-up, before anything reads them: "memes_data", "profiles/Default" and
// "profiles/Piano", made when missing. Returns the folders that could not be made.
std::vector<std::string> CreateDataFolders();

enum class KeyboardTheme { Simple = 0, Normal = 1, Colorful = 2 };

// "memes_data/language.txt": nullopt when missing or empty (the caller then tries the
// profile's "LANG=" line and "install-language.txt").
std::optional<UiLanguage> ReadLanguageFile();
bool WriteLanguageFile(UiLanguage lang);
// Start-up order: language.txt, then "LANG=" in profiles/<lastProfile>/settings.dat,
// then the first word of the shipped "install-language.txt", then EN.
UiLanguage LoadStartupLanguage(const std::string& lastProfile);

// "memes_data/ram_mode.txt": true = Memory saver (the default).
bool ReadMemorySaverFile();
bool WriteMemorySaverFile(bool memorySaver);

// "memes_data/last_profile.txt" (written by the profile store): a name that is not an existing
// folder under "profiles" (or is not a plain folder name) reads as "Default".
std::string ReadLastProfileFile();
bool IsPlainFolderName(const std::string& name);

// "memes_data/keyboard_theme.txt": "simple" / "normal" / "colorful".
KeyboardTheme ReadKeyboardThemeFile();
bool WriteKeyboardThemeFile(KeyboardTheme theme);

// "memes_data/piano_key_mode.txt": true = EOP key layout ("eop"), false = own ("default").
bool ReadPianoKeyModeFile();
bool WritePianoKeyModeFile(bool eopLayout);

// "memes_data/monitor_endpoint.txt": the remembered headphone endpoint id, first line.
std::optional<std::string> ReadMonitorEndpointFile();
bool WriteMonitorEndpointFile(const std::string& endpointId);

} // namespace zuvio
