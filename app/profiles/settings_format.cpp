/*
 * Reads and writes the pipe-separated settings.dat of a profile (a LANG= line and one line per
 * slot), plus a separate index|url list. ReadSettingsDat splits each key line into up to 21 fields
 * and resolves the clip path through the caller's resolver. It then reads the numbers leniently,
 * clamps them, and keeps the whole line of any slot whose clip is missing. FormatSettingsDat
 * writes the same layout with CR LF endings and writes kept lines back unchanged for slots still
 * without sound. Text is sanitised so a name can never add a field or a line. ResolveClipFile
 * resolves a stored path on disk, matching each path component without regard to ASCII case.
 */
#include "app/profiles/settings_format.h"

#include "foundation/utf8_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace zuvio {

namespace {

// Field order of a key line (1-based in the file, 0-based here) for the twelve effects.
struct FxField {
    // 0-based index into the array SplitFields returns.
    int field;
    VoiceFx fx;
};
// Fields 7 to 10 and 12 to 15. Field 11 is written as a constant "0" and never read back.
constexpr std::array<FxField, 8> kStrictFxFields = {{
    {7, VoiceFx::Phone},
    {8, VoiceFx::Megaphone},
    {9, VoiceFx::Static},
    {10, VoiceFx::Underwater},
    {12, VoiceFx::Bass},
    {13, VoiceFx::Distort},
    {14, VoiceFx::Crush},
    {15, VoiceFx::Robot},
}};
// These four effects sit after the length field, 16.
constexpr std::array<FxField, 4> kLateFxFields = {{
    {17, VoiceFx::Tremolo},
    {18, VoiceFx::Echo},
    {19, VoiceFx::Flanger},
    {20, VoiceFx::Gate},
}};
constexpr int kLengthField = 16;

std::string_view SkipBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

// Leading blanks allowed, trailing characters ignored (the way the old reader took them).
template <typename T> std::optional<T> ParseLeading(std::string_view text) {
    text = SkipBlanks(text);
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr == text.data()) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        // inf and nan never reach a slot, so a field holding "inf" takes its caller's fallback.
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

float NumberOr(std::string_view field, float fallback) {
    return ParseLeading<float>(field).value_or(fallback);
}

float ClampedOr(std::string_view field, float lo, float hi, float fallback) {
    const std::optional<float> v = ParseLeading<float>(field);
    // Only a parsed value is clamped, and the fallback is returned as given. With range 0..5 and
    // fallback 1, "7" gives 5 and "x" gives 1.
    return v ? std::clamp(*v, lo, hi) : fallback;
}

// Times cannot be negative; a negative one is out of range and reads as 0. A time beyond a
// day is no clip's and is cut to a day, so every later conversion to frames stays in range.
float TimeField(std::string_view field) {
    const float v = NumberOr(field, 0.0f);
    return std::clamp(v, 0.0f, kMaxClipTimeSeconds);
}

// Splits one line at "|" into at most 21 fields; missing ones stay empty.
std::array<std::string_view, kSettingsFieldCount> SplitFields(std::string_view line) {
    // Example: "3|Name|a.wav" fills fields 0 to 2 and leaves 3 to 20 empty. Because start may
    // equal the size, a line ending in "|" gets an empty field after the bar. The bar
    // FormatSettingsDat writes after field 20 would be a 22nd field, so it is never read.
    std::array<std::string_view, kSettingsFieldCount> fields{};
    size_t start = 0;
    for (int f = 0; f < kSettingsFieldCount && start <= line.size(); ++f) {
        const size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            fields[f] = line.substr(start);
            break;
        }
        fields[f] = line.substr(start, bar - start);
        start = bar + 1;
    }
    return fields;
}

// Calls fn for each line without its line end (LF, CR LF).
template <typename Fn> void ForEachLine(std::string_view bytes, Fn&& fn) {
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        // Only one CR right before the LF is removed, and a final line without LF is still passed.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
        start = next;
    }
}

bool IsKeyLine(std::string_view line) {
    // Any other line, blank ones included, is treated as a key line, and only a valid index makes
    // it count.
    return !line.starts_with("LANG=") && !line.starts_with("FX_");
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds ASCII letters only, so non-ASCII bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

} // namespace

std::string FormatSettingsNumber(float value) {
    // Precision 6 in the general format: 0.1f gives "0.1", 1.0f gives "1", and 1234567 gives
    // "1.23457e+06". ParseLeading reads all of these back.
    if (!std::isfinite(value)) return "0";
    char buf[32];
    // to_chars in the general format with a precision is defined as printf's %g in the "C"
    // locale, whatever locale the process runs in.
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                                         std::chars_format::general, 6);
    if (ec != std::errc{}) return "0";
    return std::string(buf, ptr);
}

std::string SanitizeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A "|" in a name would start a new field, so it becomes a two-byte UTF-8 character.
        if (c == '|') {
            out += "\xC2\xA6"; // ¦
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // Both bytes of the sequence become a single space. Any other byte, invalid UTF-8
            // included, is copied unchanged.
            out += ' '; // U+0080..U+009F, the C1 controls
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool IsSettingsSkippedIndex(int index) {
    // True for 64 to 72 except 68: 65 is skipped, while 68 and 73 are read. ReadSettingsDat drops
    // such lines without keeping them.
    return index >= 64 && index <= 72 && index != 68;
}

std::optional<std::string> ResolveClipFile(const std::filesystem::path& folder,
                                           std::string_view field) {
    namespace fs = std::filesystem;
    std::string text(field);
    // Backslashes are converted first, so a stored "Clips\a.wav" is tried as "Clips/a.wav".
    std::replace(text.begin(), text.end(), '\\', '/');
    const fs::path given(text);
    const bool absolute = given.is_absolute();
    std::error_code ec;
    // When the path exists as given, relative to folder unless it is absolute, the text is
    // returned with only its slashes converted.
    if (fs::exists(absolute ? given : folder / given, ec)) return text;

    // Walk the components, matching a missing one by name without regard to letter case.
    fs::path here = absolute ? given.root_path() : folder;
    fs::path kept = absolute ? given.root_path() : fs::path();
    // Each component is tried as written, then against the first directory entry equal to it
    // ignoring ASCII case. Example: "clips/BOOM.wav" with "Clips/boom.wav" on disk gives
    // "Clips/boom.wav". A relative input stays relative.
    for (const fs::path& part : absolute ? given.relative_path() : given) {
        if (part.empty()) continue;
        fs::path found;
        if (fs::exists(here / part, ec)) {
            found = part;
        } else {
            for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path name = it->path().filename();
                if (EqualsIgnoringCase(name.string(), part.string())) {
                    found = name;
                    break;
                }
            }
        }
        if (found.empty()) return std::nullopt;
        here /= found;
        kept /= found;
    }
    // The fully rebuilt path must still exist, otherwise nullopt.
    if (!fs::exists(here, ec)) return std::nullopt;
    return kept.generic_string();
}

SettingsDatContent ReadSettingsDat(std::string_view bytes, const ClipResolver& resolve) {
    SettingsDatContent content;
    bytes = SkipUtf8Bom(bytes);
    bool anyLine = false;
    bool anyText = false;
    // anyText marks a non-blank line of any kind. anyLine marks a LANG=/FX_ line or a key line
    // with a valid index.
    ForEachLine(bytes, [&](std::string_view line) {
        if (!TrimBlank(line).empty()) anyText = true;
        if (!IsKeyLine(line)) {
            anyLine = true;
            return;
        }
        const auto f = SplitFields(line);
        const std::optional<int> index = ParseLeading<int>(f[0]);
        // The index is read leniently, so "  5abc|..." is taken as key 5. A line whose index is
        // invalid is ignored and does not count toward recognition.
        if (!index || !IsSlotIndex(*index)) return;
        anyLine = true;
        // A valid line with an empty file field, or with a skipped index, leaves the slot as an
        // earlier line set it.
        if (f[0].empty() || f[2].empty() || IsSettingsSkippedIndex(*index)) return;
        const std::optional<std::string> file = resolve(f[2]);
        if (!file) {
            // A later line for the same key wins, whether it loads or not.
            content.slots[*index] = SoundSlot{};
            // The line is stored exactly as read, without its line end, so the next save writes it
            // back unchanged while the slot stays empty.
            content.keptLines[*index] = std::string(line);
            return;
        }

        SoundSlot s;
        s.name = std::string(Utf8PrefixView(f[1], kMaxSlotNameBytes));
        s.file = *file;
        // Defaults apply when a field is missing or unreadable: volume 0 to 5 defaulting to 1,
        // hotkey 0, and effects 0 to 3 defaulting to 0.
        s.volume = ClampedOr(f[3], 0.0f, 5.0f, 1.0f);
        s.hotkey = ParseLeading<uint32_t>(f[4]).value_or(0);
        s.startTime = TimeField(f[5]);
        s.endTime = TimeField(f[6]);
        for (const FxField& x : kStrictFxFields)
            s.fx[x.fx] = ClampedOr(f[x.field], 0.0f, 3.0f, 0.0f);
        s.length = TimeField(f[kLengthField]);
        // The length is parsed before this, so a line with end 0 and length 5.2 gets end 5.2.
        if (s.endTime <= 0 && s.length > 0) s.endTime = s.length;
        for (const FxField& x : kLateFxFields)
            s.fx[x.fx] = ClampedOr(f[x.field], 0.0f, 3.0f, 0.0f);
        s.state = SlotState::Ready;
        content.slots[*index] = std::move(s); // a later line for the same key wins
        content.keptLines[*index].clear();
    });
    // An empty or all-blank file counts as recognised. A file holding only "hello" does not, so
    // ProfileStore copies it aside before its next save.
    content.recognised = anyLine || !anyText;
    return content;
}

SlotArray ParseSettingsDat(std::string_view bytes, const ClipResolver& resolve) {
    return ReadSettingsDat(bytes, resolve).slots;
}

std::optional<std::string> SettingsLanguage(std::string_view bytes) {
    std::optional<std::string> lang;
    ForEachLine(SkipUtf8Bom(bytes), [&](std::string_view line) {
        // The first LANG= line wins, and its value is the rest of the line, untrimmed.
        if (!lang && line.starts_with("LANG=")) lang = std::string(line.substr(5));
    });
    return lang;
}

std::string FormatSettingsDat(std::string_view languageCode, const SlotArray& slots,
                              const KeptLineArray* kept) {
    std::string out = "LANG=" + SanitizeField(languageCode) + "\r\n";
    for (int i = 0; i < kSlotCount; ++i) {
        const SoundSlot& s = slots[i];
        if (!s.HoldsSound()) {
            // An empty slot with no kept line writes nothing, so it disappears from the file.
            if (kept && !(*kept)[i].empty()) {
                out += (*kept)[i];
                out += "\r\n";
            }
            continue;
        }
        const auto num = [](float v) { return FormatSettingsNumber(v); };
        const std::array<std::string, kSettingsFieldCount> fields = {
            std::to_string(i),
            SanitizeField(s.name),
            SanitizeField(s.file),
            num(s.volume),
            std::to_string(s.hotkey),
            num(s.startTime),
            num(s.endTime),
            num(s.fx[VoiceFx::Phone]),
            num(s.fx[VoiceFx::Megaphone]),
            num(s.fx[VoiceFx::Static]),
            num(s.fx[VoiceFx::Underwater]),
            "0",
            num(s.fx[VoiceFx::Bass]),
            num(s.fx[VoiceFx::Distort]),
            num(s.fx[VoiceFx::Crush]),
            num(s.fx[VoiceFx::Robot]),
            num(s.length),
            num(s.fx[VoiceFx::Tremolo]),
            num(s.fx[VoiceFx::Echo]),
            num(s.fx[VoiceFx::Flanger]),
            num(s.fx[VoiceFx::Gate]),
        };
        for (const std::string& field : fields) {
            // Every field, the last included, is followed by "|".
            out += field;
            out += '|';
        }
        out += "\r\n";
    }
    return out;
}

SourceUrlArray ParseSourceUrls(std::string_view bytes) {
    SourceUrlArray urls{};
    ForEachLine(SkipUtf8Bom(bytes), [&](std::string_view line) {
        const size_t bar = line.find('|');
        if (bar == std::string_view::npos) return;
        const std::optional<int> index = ParseLeading<int>(line.substr(0, bar));
        if (!index || !IsSlotIndex(*index)) return;
        // The url is everything after the first bar, later bars included. A later line for the
        // same index overwrites an earlier one.
        urls[*index] = std::string(line.substr(bar + 1));
    });
    return urls;
}

std::string FormatSourceUrls(const SourceUrlArray& urls) {
    std::string out;
    for (int i = 0; i < kSlotCount; ++i) {
        if (urls[i].empty()) continue;
        // Sanitising keeps control characters in the url from breaking its line.
        out += std::to_string(i) + "|" + SanitizeField(urls[i]) + "\r\n";
    }
    return out;
}

std::string TrimBlank(std::string_view text) {
    // Only space, tab, CR and LF count as blanks. Other whitespace, and any non-ASCII space, is
    // kept.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

} // namespace zuvio
