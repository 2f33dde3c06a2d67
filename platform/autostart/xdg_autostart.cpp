// XDG autostart implementation of start_with_login.h.
// Implemented: reading, enabling and disabling the per-user entry, legacy entry removal.
// Not implemented: system-wide entries (/etc/xdg/autostart), which a user cannot change.

#include "platform/autostart/start_with_login.h"

#include "foundation/app_paths.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

namespace {
constexpr const char* kEntry = "Zuvio.desktop";
constexpr const char* kLegacyEntry = "Pellor.desktop";

bool Readable(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// Desktop-entry Exec quoting: a quoted argument escapes ", `, $ and \ with a backslash,
// and the value itself escapes backslashes once more.
std::string QuoteExec(const std::string& path) {
    std::string arg = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        arg += c;
    }
    arg += '"';
    std::string value;
    for (char c : arg) {
        if (c == '\\') value += '\\';
        if (c == '\n') {
            value += "\\n";
            continue;
        }
        value += c;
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
    return Readable(autostartDir / kEntry) || Readable(autostartDir / kLegacyEntry);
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
