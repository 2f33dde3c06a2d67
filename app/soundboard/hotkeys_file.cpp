#include "app/soundboard/hotkeys_file.h"

#include "foundation/app_paths.h"
#include "foundation/settings_writer.h"
#include "foundation/utf8_text.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <system_error>

namespace zuvio {

namespace {

// A decimal int the way "%d" reads one: blanks, a sign, digits; nullopt when no digits come or
// the value does not fit an int (where "%d" would be undefined).
std::optional<int> ReadInt(std::string_view& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' ||
                            s[i] == '\f' || s[i] == '\r'))
        ++i;
    bool plus = false;
    if (i < s.size() && s[i] == '+') {
        plus = true; // from_chars takes '-' but not '+'
        ++i;
    }
    if (plus && i < s.size() && s[i] == '-') return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
    if (ec != std::errc() || value < INT_MIN || value > INT_MAX) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return static_cast<int>(value);
}

bool ReadChar(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

struct BindingLine {
    int index = 0;
    int key = 0;
    int flags[3] = {};
};

// "%d=%d,%d,%d,%d"; trailing text is ignored.
std::optional<BindingLine> ParseBindingLine(std::string_view s) {
    BindingLine line;
    std::optional<int> v = ReadInt(s);
    if (!v || !ReadChar(s, '=')) return std::nullopt;
    line.index = *v;
    if (!(v = ReadInt(s))) return std::nullopt;
    line.key = *v;
    for (int& flag : line.flags) {
        if (!ReadChar(s, ',') || !(v = ReadInt(s))) return std::nullopt;
        flag = *v;
    }
    return line;
}

bool Is(const ShortcutBinding& b, uint32_t vk, bool ctrl, bool shift, bool alt) {
    return b.vk == vk && b.ctrl == ctrl && b.shift == shift && b.alt == alt;
}

} // namespace

bool ParseHotkeysText(std::string_view text, ShortcutTable* table, bool* recognised) {
    *table = DefaultShortcutTable();
    text = SkipUtf8Bom(text);
    bool anyLine = false;
    bool anyText = false;
    int version = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) anyText = true;
        if (line == "format=2" || line == "format=3" || line.starts_with("stop_enabled="))
            anyLine = true;
        if (line == "format=2") {
            version = 2;
            continue;
        }
        if (line == "format=3") {
            version = 3;
            continue;
        }
        if (line == "stop_enabled=0") {
            table->stopEnabled = false;
            continue;
        }
        const std::optional<BindingLine> b = ParseBindingLine(line);
        if (b) anyLine = true;
        if (!b || b->index < 0 || b->key < 0 || b->key > 255) continue;
        int index = b->index;
        // The version seen so far decides, as the lines come: a format line belongs first.
        if (version < 3) {
            if (index > 11) continue;
            if (index >= 8) index += 4; // the switches and stop moved from 8..11 to 12..15
        }
        if (index > 15) continue;
        table->bindings[static_cast<std::size_t>(index)] = {
            static_cast<uint32_t>(b->key), b->flags[0] != 0, b->flags[1] != 0, b->flags[2] != 0};
    }
    if (recognised) *recognised = anyLine || !anyText;
    // Text that is not a shortcut table is no old layout either: the defaults stand as they
    // are, and the file is to be replaced.
    if (!anyLine && anyText) return true;
    if (version == 3) return false;

    auto& bind = table->bindings;
    if (version == 1) {
        // Old defaults of the Keyboard switch, which users typed into games by accident.
        if (Is(bind[14], 0x33, false, true, false) || Is(bind[14], 0x7B, true, true, false))
            bind[14] = {};
        auto taken = [&](uint32_t vk) {
            for (const ShortcutBinding& b : bind)
                if (Is(b, vk, true, true, false)) return true;
            return false;
        };
        if (Is(bind[12], 0x31, false, true, false) && !taken(0x79))
            bind[12] = {0x79, true, true, false};
        if (Is(bind[13], 0x32, false, true, false) && !taken(0x7A))
            bind[13] = {0x7A, true, true, false};
    }
    // The effect rows 8..11 arrived with defaults that may collide with what the user bound.
    for (int row = 8; row <= 11; ++row)
        if (FindBindingOwner(*table, bind[static_cast<std::size_t>(row)], row) >= 0)
            bind[static_cast<std::size_t>(row)] = {};
    return true;
}

std::string FormatHotkeysText(const ShortcutTable& table) {
    std::string out = "format=3\r\nstop_enabled=";
    out += table.stopEnabled ? "1" : "0";
    out += "\r\n";
    for (int i = 0; i < kShortcutActionCount; ++i) {
        const ShortcutBinding& b = table.bindings[static_cast<std::size_t>(i)];
        out += std::to_string(i);
        out += '=';
        out += std::to_string(b.vk);
        out += b.ctrl ? ",1" : ",0";
        out += b.shift ? ",1" : ",0";
        out += b.alt ? ",1" : ",0";
        out += "\r\n";
    }
    return out;
}

ShortcutTable LoadHotkeysFile(const std::filesystem::path& path) {
    ShortcutTable table = DefaultShortcutTable();
    const std::optional<std::string> text = ReadTextFile(path);
    if (!text) return table;
    bool recognised = true;
    const bool rewrite = ParseHotkeysText(*text, &table, &recognised);
    // Never replace what could not be read without keeping a copy of it.
    if (!recognised && !CopyFileAsideOnce(path)) return table;
    if (rewrite) SaveHotkeysFile(table, path);
    return table;
}

bool SaveHotkeysFile(const ShortcutTable& table, const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return PostSettingsFile(path, FormatHotkeysText(table));
}

} // namespace zuvio
