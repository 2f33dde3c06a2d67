/*
 * Copies profiles, memes_data and imgui.ini from the executable's directory into a Zuvio folder
 * under the data root, then writes a marker so later runs go straight there. Copying fills in only
 * what is missing, each file landing under a temporary name, so a run cut short can be repeated.
 * Any failure keeps the executable's directory as the base.
 */
#include "app/shell/data_migration.h"

#include "foundation/app_paths.h"

#include <array>
#include <fstream>
#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

namespace {

// Copies one file under a temporary name and renames it only once complete, so an
// interrupted copy never leaves a truncated file that a later run would skip.
bool CopyFileWhole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::path partial = to;
    partial += ".migrating";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

// A file already at the destination is kept; an existing directory is merged into, its missing
// entries copied recursively, and the first failure stops the walk.
bool CopyMissing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(to, ec)) {
        if (!fs::is_directory(from, ec)) return true; // never overwrite
    }
    if (!fs::is_directory(from, ec)) return CopyFileWhole(from, to);

    fs::create_directories(to, ec);
    if (ec) return false;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (!CopyMissing(it->path(), to / it->path().filename())) return false;
    }
    return !ec;
}

} // namespace

MigrationResult MigrateDataDirectory(const fs::path& exeDir,
                                     const std::optional<fs::path>& dataRoot) {
    MigrationResult stay{exeDir, false};
    if (!dataRoot || dataRoot->empty()) return stay;

    std::error_code ec;
    fs::path base = *dataRoot / "Zuvio";
    fs::create_directories(base, ec);
    if (ec) return stay;

    fs::file_status marker = fs::symlink_status(base / kMigrationMarker, ec);
    if (fs::exists(marker)) return {base, true};
    // Only a marker that is truly absent lets the copy go ahead; any other status error keeps the
    // old location.
    if (ec && marker.type() != fs::file_type::not_found) return stay;

    static constexpr std::array<const char*, 3> kItems{"profiles", "memes_data", "imgui.ini"};
    for (const char* item : kItems) {
        fs::path from = exeDir / item;
        if (!fs::exists(from, ec)) continue;
        if (!CopyMissing(from, base / item)) return stay;
    }

    // The marker is written only after every item copied, and its existence is checked rather than
    // the stream, so an unwritten marker makes the next run copy again.
    std::ofstream(base / kMigrationMarker, std::ios::binary | std::ios::trunc);
    if (!fs::exists(base / kMigrationMarker, ec)) return stay;
    return {base, true};
}

} // namespace zuvio
