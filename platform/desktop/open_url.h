#pragma once
// Opens a web page in the desktop's browser.

#include <string>

namespace zuvio {

// Any thread. Only http:// and https:// addresses without control characters or spaces are
// passed on (the opener would run anything else, such as a file:// or a custom scheme);
// starts the desktop's opener and does not wait for the browser. False when refused or the
// opener could not start.
bool OpenUrlInBrowser(const std::string& url);

} // namespace zuvio
