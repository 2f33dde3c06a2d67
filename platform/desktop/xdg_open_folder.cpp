// OpenFolderInFileManager through `xdg-open`. Implements: starting it with the folder as its
// only argument (no shell, so no name can become a command), detached through a double fork
// so no zombie is left. Not implemented: reporting whether the file manager really opened.

#include "platform/desktop/open_folder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace zuvio {

bool OpenFolderInFileManager(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    const std::string path = std::filesystem::absolute(folder, ec).string();
    if (ec) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The grandchild runs the opener; the child leaves at once so the program reaps it.
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zuvio
