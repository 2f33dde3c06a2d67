#pragma once
// Shows a folder in the desktop's file manager.

#include <filesystem>

namespace zuvio {

// Any thread. Starts the desktop's opener for the folder and does not wait for it; false
// when the folder is missing or the opener could not start.
bool OpenFolderInFileManager(const std::filesystem::path& folder);

} // namespace zuvio
