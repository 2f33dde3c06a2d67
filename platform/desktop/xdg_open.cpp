#include "platform/desktop/xdg_open.h"

#include <sys/wait.h>
#include <unistd.h>

namespace zuvio {

bool StartXdgOpen(const std::string& argument) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The grandchild runs the opener; the child leaves at once so the program reaps it.
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zuvio
