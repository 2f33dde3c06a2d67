/*
 * Moves start-up configuration text between the disk and the pure editing functions, refusing
 * anything that is not a plain, small file. StartupConfigTarget resolves where a write would land,
 * ReadStartupConfigFile turns a missing file into nullopt, and StoreStartupConfigFile writes,
 * removes or skips according to the before and after texts.
 */
#include "setup/startup_config_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "foundation/app_paths.h"

namespace zuvio {

namespace fs = std::filesystem;

namespace {

std::string KindOf(mode_t mode) {
    // Checked in this order; any kind not named here gets the generic "not a regular file".
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string Refused(const fs::path& path, const std::string& why) {
    return path.string() + " is " + why +
           ", not a plain configuration file; the setup tool leaves it alone";
}

} // namespace

fs::path StartupConfigTarget(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // A missing path is not a symlink, so a dangling link ends the walk at its missing target.
        if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        // A relative target is resolved against the link's own folder: ~/.config/pulse/default.pa
        // pointing to ../../dots/default.pa gives ~/dots/default.pa.
        at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
    }
    return at;
}

bool ReadStartupConfigFile(const fs::path& path, ConfigText* text, std::string* error) {
    struct stat st {};
    // stat follows links, so the kind and size checked are the target's.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            text->reset();
            return true;
        }
        *error = "cannot read " + path.string() + " (" + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = Refused(path, KindOf(st.st_mode));
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxStartupConfigBytes) {
        *error = Refused(path, "larger than 1 MiB");
        return false;
    }
    // The name may have changed since the look: the read checks again, without blocking.
    std::optional<std::string> bytes = ReadSmallFile(path, kMaxStartupConfigBytes + 1);
    if (!bytes) {
        *error = "cannot read " + path.string();
        return false;
    }
    if (bytes->size() > kMaxStartupConfigBytes) {
        *error = Refused(path, "larger than 1 MiB");
        return false;
    }
    *text = std::move(*bytes);
    return true;
}

bool StoreStartupConfigFile(const fs::path& path, const ConfigText& before, const ConfigText& after,
                            std::string* error) {
    // Two nullopts also count as equal, so nothing is created or removed.
    if (before == after) return true;
    std::error_code ec;
    if (!after) {
        // fs::remove returns false without an error when the file is already gone, which counts as
        // success.
        if (!fs::remove(path, ec) && ec) {
            *error = "cannot remove " + path.string() + " (" + ec.message() + ")";
            return false;
        }
        return true;
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec || !WriteFileBytesAtomically(path, *after)) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace zuvio
