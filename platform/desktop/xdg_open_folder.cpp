// OpenFolderInFileManager through `xdg-open`. Implements: starting it with the folder as its
// only argument (no shell, so no name can become a command), detached through a double fork
// so no zombie is left. Not implemented: reporting whether the file manager really opened.

#include "platform/desktop/open_folder.h"
#include "platform/desktop/xdg_open.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace zuvio {

bool OpenFolderInFileManager(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    const std::string path = std::filesystem::absolute(folder, ec).string();
    if (ec) return false;
    return StartXdgOpen(path);
}

} // namespace zuvio
