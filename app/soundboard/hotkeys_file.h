#pragma once
// memes_data/hotkeys.dat: the shortcut table as text, CR LF line ends.
//
//   format=3
//   stop_enabled=1
//   0=49,1,0,0        (index=key,ctrl,shift,alt; sixteen lines, index 0..15)
//
// Files without a format line (layout 1) or with "format=2" numbered the switches 8..11 and
// had no effect rows 8..11; they are read in their own numbering, mended and written back in
// the current layout. A format-3 file is never rewritten by reading it.

#include "app/soundboard/shortcuts.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zuvio {

inline constexpr const char* kHotkeysFile = "memes_data/hotkeys.dat";

// The table starts from the defaults; a leading UTF-8 byte-order mark is skipped. Returns true
// when the text was an older layout that must be written back. `recognised` (optional) tells
// whether any line was one of the format's (text that holds none is not a shortcut table: the
// defaults, to be written back).
bool ParseHotkeysText(std::string_view text, ShortcutTable* table, bool* recognised = nullptr);
// The file's bytes for a table.
std::string FormatHotkeysText(const ShortcutTable& table);

// UI thread. A missing or unreadable file leaves the defaults and writes nothing; an older
// layout is mended and saved. Text in which no line is the format's is first copied to
// "hotkeys.dat.bad" (once), then replaced by the defaults.
ShortcutTable LoadHotkeysFile(const std::filesystem::path& path = kHotkeysFile);
// UI thread. Creates the folder when missing and replaces the file through a temporary file,
// so a failed write leaves the old one whole. False when it could not be written.
bool SaveHotkeysFile(const ShortcutTable& table, const std::filesystem::path& path = kHotkeysFile);

} // namespace zuvio
