#pragma once
// The interface's own layout file (imgui.ini: window positions, table columns), read and
// written by the program instead of by Dear ImGui. ImGui's reader trusts the file: an empty
// file overran its buffer, a FIFO or a huge file froze the first frame, and its writer
// truncated the file in place, so a full disk at exit left exactly that empty file.

#include <cstddef>
#include <filesystem>

namespace zuvio {

// Files larger than this are not a layout file of ours and are ignored.
inline constexpr std::size_t kMaxImGuiIniBytes = 1 << 20;

// UI thread, after ImGui::CreateContext and before the first frame. Turns ImGui's own file
// handling off and loads `path` when it is a regular file of at most kMaxImGuiIniBytes
// (opened without blocking; anything else under the name is left alone and reads as no file).
void LoadImGuiIni(const std::filesystem::path& path);

// UI thread, at exit, before the ImGui context goes. Writes the current layout through a
// temporary file and a rename; nothing is written when ImGui has no settings to save, and on a
// failed write the previous file stays whole. False when it could not be written.
bool SaveImGuiIni(const std::filesystem::path& path);

} // namespace zuvio
