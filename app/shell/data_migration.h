#pragma once
// One-time move of an older installation's data (kept beside the executable) into the
// per-user data directory. Existing files in the data directory are never overwritten.

#include <filesystem>
#include <optional>

namespace zuvio {

inline constexpr const char* kMigrationMarker = ".data-migrated";

struct MigrationResult {
    std::filesystem::path baseDir; // the directory to make current
    bool migrated = false;         // baseDir is the per-user data directory
};

// dataRoot is $XDG_DATA_HOME (or ~/.local/share); nullopt when neither is known.
// Does not change the current directory.
MigrationResult MigrateDataDirectory(const std::filesystem::path& exeDir,
                                     const std::optional<std::filesystem::path>& dataRoot);

} // namespace zuvio
