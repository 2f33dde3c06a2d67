// OpenUrlInBrowser through `xdg-open`. Implemented: http(s) addresses only, passed as the
// single argument (no shell), detached through a double fork. Not implemented: reporting
// whether a browser really showed the page.

#include "platform/desktop/open_url.h"

#include <sys/wait.h>
#include <unistd.h>

namespace zuvio {

bool OpenUrlInBrowser(const std::string& url) {
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!web) return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zuvio
