#pragma once
// Where songs are found: the shipped "piano_music" folder and the user's library folder
// "memes_data/piano_library", and adding a file to the library.

#include "app/piano/asset_lookup.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zuvio {

// Song files (by extension) directly inside the given folders, regular files only, sorted by
// file name ignoring case. Missing folders are skipped.
std::vector<std::filesystem::path>
scanSongLibrary(const std::vector<std::filesystem::path>& folders);

inline constexpr const char* kShippedSongDir = "piano_music";
inline constexpr const char* kSongLibraryDir = "memes_data/piano_library";

// The shipped song folder (found through `resolveAsset`) and the user's library folder, and
// the scan of both.
std::vector<std::filesystem::path> DefaultSongFolders(const AssetLookup& resolveAsset);
std::vector<std::filesystem::path> scanSongLibrary(const AssetLookup& resolveAsset);

enum class AddSongResult { Added, NotASong, AlreadyExists, CopyFailed };

// Copies `source` into `libraryDir` (created when missing) under its own file name. An
// existing file of that name is never replaced.
AddSongResult AddSongToLibrary(const std::filesystem::path& source,
                               const std::filesystem::path& libraryDir = kSongLibraryDir,
                               std::filesystem::path* added = nullptr);

} // namespace zuvio
