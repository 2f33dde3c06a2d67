#pragma once
// Where songs are found: the shipped "piano_music" folder and the user's library folder
// "memes_data/piano_library", and adding a file to the library.

#include <filesystem>
#include <string>
#include <vector>

namespace zuvio {

// Song files (by extension) directly inside the given folders, regular files only, sorted by
// file name ignoring case. Missing folders are skipped.
std::vector<std::filesystem::path>
scanSongLibrary(const std::vector<std::filesystem::path>& folders);

// The shipped "piano_music" folder (through the asset lookup) and "memes_data/piano_library",
// and the scan of both (these two live in zuvio_piano_assets, which uses the shell's lookup).
std::vector<std::filesystem::path> DefaultSongFolders();
std::vector<std::filesystem::path> scanSongLibrary();
inline constexpr const char* kSongLibraryDir = "memes_data/piano_library";

enum class AddSongResult { Added, NotASong, AlreadyExists, CopyFailed };

// Copies `source` into `libraryDir` (created when missing) under its own file name. An
// existing file of that name is never replaced.
AddSongResult AddSongToLibrary(const std::filesystem::path& source,
                               const std::filesystem::path& libraryDir = kSongLibraryDir,
                               std::filesystem::path* added = nullptr);

} // namespace zuvio
