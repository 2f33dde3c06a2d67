#pragma once
// Where the program keeps its data and finds the files it ships with.
//
// The base directory ($XDG_DATA_HOME/Zuvio, else ~/.local/share/Zuvio; the executable
// folder when that cannot be used) is made the current directory at start-up; every data
// path ("memes_data/...", "profiles/...") is relative to it from then on.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuvio {

struct AppPaths {
    std::filesystem::path exeDir;  // folder of the running executable
    std::filesystem::path baseDir; // the current directory after start-up
    bool migrated = false;         // true when baseDir is the per-user data directory
};

// The paths chosen at start-up (exeDir only, before MigrateDataDirectory ran).
const AppPaths& CurrentAppPaths();
void SetAppPaths(const AppPaths& paths);

// Finds a shipped file: the executable folder and the current directory with up to five
// ancestors each, trying the path itself, "src/data/logo/", "src/data/" and "memes_data/"
// in front of it. Absolute paths come back canonical; nothing found returns the input.
std::filesystem::path ResolveAsset(std::string_view relativePath);

// The first maxBytes of a regular file (a symlink to one counts). Anything else under the
// name (a directory, a FIFO, a device) reads as missing, and the read never waits: opening a
// FIFO for reading would otherwise block until some writer appeared.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path,
                                         std::size_t maxBytes = 1 << 20);

// ReadSmallFile for the program's text files: a leading UTF-8 byte-order mark is dropped.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path,
                                        std::size_t maxBytes = 1 << 20);

// Keeps a copy of a file the program could not read before it replaces it: the bytes of
// path go to "<path>.bad" unless that exists already (an earlier copy is never overwritten;
// the copy appears whole or not at all). True when a copy is there afterwards.
bool CopyFileAsideOnce(const std::filesystem::path& path);

// Writes text plus a line feed through "<path>.tmp", flushed to disk, then renamed over
// path. On failure the previous file is intact and no ".tmp" is left behind.
bool WriteSmallFileAtomically(const std::filesystem::path& path, std::string_view text);

// Same as above but writes the bytes exactly as given (no line feed appended).
bool WriteFileBytesAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace zuvio
