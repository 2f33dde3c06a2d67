#pragma once
// The two per-profile text formats, as bytes in and bytes out: settings.dat (the language
// line and one 21-field line per key that holds a sound) and source_urls.dat (one line per
// key with a link). Both end every line with CR LF. No file access here except the clip
// lookup of ResolveClipFile; the store reads and writes the files.

#include "app/slots/sound_slot.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuvio {

inline constexpr int kSettingsFieldCount = 21;
// A key name longer than this (bytes) is cut on a character boundary when read, the limit a
// rename has.
inline constexpr std::size_t kMaxSlotNameBytes = 255;
// Start, end and length fields read above this are cut to it (a day).
inline constexpr float kMaxClipTimeSeconds = 86400.0f;

using SlotArray = std::array<SoundSlot, kSlotCount>;
using SourceUrlArray = std::array<std::string, kSlotCount>;
// Per key, the settings.dat line (without its line end) that named the key but did not load
// because its clip was missing; empty for every other key.
using KeptLineArray = std::array<std::string, kSlotCount>;

// What reading settings.dat found.
struct SettingsDatContent {
    SlotArray slots{};
    // Lines of keys whose clip was missing (a drive not mounted), written back as they stood
    // by FormatSettingsDat until the key is given a sound.
    KeptLineArray keptLines{};
    // False when the bytes held text but not one line of the format (no "LANG=", no "FX_",
    // no key line with an index 0..98): the file is not ours to replace without a copy.
    bool recognised = true;
};

// A float as C's "%g" prints it (6 significant digits, trailing zeros dropped, exponent
// with a sign and at least two digits below 1e-4 and from 1e6), in every locale.
std::string FormatSettingsNumber(float value);

// "|" becomes "¦" and every control character a space, so the text cannot end a field or a
// line. Applied to names, files and links when they are written.
std::string SanitizeField(std::string_view text);

// Positions 64..72 except 68 (right Shift, bottom-row Ctrl, Win, Alt, Menu) are controls of
// the soundboard and never take a key line.
bool IsSettingsSkippedIndex(int index);

// Finds a key's clip for its "file" field: nullopt when nothing is there. The result is the
// name to keep in the slot (relative names stay relative to the profile folder).
using ClipResolver = std::function<std::optional<std::string>(std::string_view field)>;

// Resolves against `folder`: "\" counts as a separator (profiles made on Windows), and a
// component that is missing is matched case-insensitively (ASCII) among its siblings. An
// absolute path stays absolute.
std::optional<std::string> ResolveClipFile(const std::filesystem::path& folder,
                                           std::string_view field);

// Reads settings.dat. Every slot starts Empty with volume 1; a line that names a key whose
// clip `resolve` finds sets that key Ready (a later line for the same key wins). Skipped:
// "LANG=" and "FX_" lines, lines with an empty index or file, an index that is not a decimal
// number, outside 0..98 or a skipped position, and a clip that is missing. Numbers that are
// malformed, not finite or out of the float range read as the field's default (volume 1,
// others 0); volume is clamped to 0..5, effects to 0..3 and times to 0..kMaxClipTimeSeconds;
// an endTime of 0 takes the length; names are cut to kMaxSlotNameBytes.
// Line ends may be CR LF or LF; a leading UTF-8 byte-order mark is skipped.
SlotArray ParseSettingsDat(std::string_view bytes, const ClipResolver& resolve);
// The same reading, also keeping the lines of keys whose clip is missing (a later line for
// the same key wins here too) and whether any line was recognised.
SettingsDatContent ReadSettingsDat(std::string_view bytes, const ClipResolver& resolve);

// The first "LANG=" value of settings.dat, if any line has one.
std::optional<std::string> SettingsLanguage(std::string_view bytes);

// settings.dat: "LANG=<code>" and a line per key that is not Empty, ascending, CR LF. With
// `kept`, an Empty key that has a kept line gets that line back, byte for byte.
std::string FormatSettingsDat(std::string_view languageCode, const SlotArray& slots,
                              const KeptLineArray* kept = nullptr);

// source_urls.dat: "<index>|<link>" per line, CR LF or LF, after an optional byte-order mark. A
// line without "|", with a prefix that is not a decimal number, or an index outside 0..98 is
// ignored; "7|" gives key 7 an empty link.
SourceUrlArray ParseSourceUrls(std::string_view bytes);
std::string FormatSourceUrls(const SourceUrlArray& urls);

// Removes leading and trailing space, tab, CR and LF.
std::string TrimBlank(std::string_view text);

} // namespace zuvio
