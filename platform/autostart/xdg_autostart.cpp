// XDG autostart implementation of start_with_login.h.
// Implemented: reading (an entry hidden or switched off in the session settings reads as off),
// enabling and disabling the per-user entry, legacy entry removal.
// Not implemented: system-wide entries (/etc/xdg/autostart), which a user cannot change.

#include "platform/autostart/start_with_login.h"

#include "foundation/app_paths.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

namespace {
constexpr const char* kEntry = "Zuvio.desktop";
constexpr const char* kLegacyEntry = "Pellor.desktop";

// Trims the blanks a key or value may carry around the '='.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// An entry starts the program unless its [Desktop Entry] group switches it off: "Hidden=true"
// (deleted by the user) or "X-GNOME-Autostart-enabled=false" (switched off in the session
// settings). Only a regular file is an entry.
bool EntryEnabled(const fs::path& path) {
    std::optional<std::string> bytes = ReadTextFile(path, 64 * 1024);
    if (!bytes) return false;
    std::istringstream in(*bytes);
    bool mainGroup = false;
    for (std::string raw; std::getline(in, raw);) {
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!mainGroup || eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

// The Exec value for one program path, undone in reverse by a session: string escapes of the
// value (\\, \n, \t, \r), then the quoted argument (\", \`, \$, \\ escaped with a backslash),
// then field codes, where a literal '%' is written "%%".
std::string QuoteExec(const std::string& path) {
    std::string arg = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        if (c == '%') arg += '%';
        arg += c;
    }
    arg += '"';
    std::string value;
    for (char c : arg) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}
} // namespace

fs::path DefaultAutostartDir() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".config" / "autostart";
    return {};
}

bool ReadStartWithLogin(const fs::path& autostartDir) {
    if (autostartDir.empty()) return false;
    return EntryEnabled(autostartDir / kEntry) || EntryEnabled(autostartDir / kLegacyEntry);
}

bool SetStartWithLogin(const fs::path& autostartDir, const fs::path& executable, bool enable) {
    if (autostartDir.empty()) return false;
    std::error_code ec;
    if (enable) {
        fs::create_directories(autostartDir, ec);
        if (!ec) {
            fs::remove(autostartDir / kLegacyEntry, ec);
            std::string entry = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Zuvio\n"
                                "Comment=Soundboard for gamers and streamers\n"
                                "Exec=" +
                                QuoteExec(executable.string()) +
                                "\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n";
            WriteFileBytesAtomically(autostartDir / kEntry, entry);
        }
    } else {
        fs::remove(autostartDir / kEntry, ec);
        fs::remove(autostartDir / kLegacyEntry, ec);
    }
    return ReadStartWithLogin(autostartDir);
}

} // namespace zuvio
