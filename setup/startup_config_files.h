#pragma once
// Reading and writing the user's sound-server start-up files on Linux, safely: a symlink
// (dotfile managers link ~/.config/pulse/default.pa into a repository) is written through,
// also when its target does not exist yet, and anything that is not a plain file of a
// reasonable size (a FIFO, which would block the read forever, a device, a huge file) is
// refused with a message instead of being read or replaced.

#include <cstdint>
#include <filesystem>
#include <string>

#include "setup/startup_config.h"

namespace zuvio {

inline constexpr std::uintmax_t kMaxStartupConfigBytes = 1 << 20;

// The file a write to `path` lands in: symbolic links followed (up to 40), a dangling one
// too, so the write creates its target instead of replacing the link.
std::filesystem::path StartupConfigTarget(const std::filesystem::path& path);

// The text of `path` (after StartupConfigTarget); nullopt when there is no file. False with
// a message naming the file when it is not a regular file or over kMaxStartupConfigBytes.
// Never blocks: the file is opened without waiting for a writer.
bool ReadStartupConfigFile(const std::filesystem::path& path, ConfigText* text, std::string* error);

// Leaves the file alone when nothing changes; nullopt removes it; else writes through a
// temporary file and a rename beside it (its folder is made when missing).
bool StoreStartupConfigFile(const std::filesystem::path& path, const ConfigText& before,
                            const ConfigText& after, std::string* error);

} // namespace zuvio
