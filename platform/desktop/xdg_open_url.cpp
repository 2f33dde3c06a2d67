// OpenUrlInBrowser through `xdg-open`. Implemented: http(s) addresses only, passed as the
// single argument (no shell), detached through a double fork. Not implemented: reporting
// whether a browser really showed the page.

#include "platform/desktop/open_url.h"
#include "platform/desktop/xdg_open.h"

namespace zuvio {

bool OpenUrlInBrowser(const std::string& url) {
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!web) return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return StartXdgOpen(url);
}

} // namespace zuvio
