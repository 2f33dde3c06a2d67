#pragma once
// Starts `xdg-open` with one argument, without a shell (no text can become a command), and
// detached through a double fork so no zombie is left. True when the opener was started.

#include <string>

namespace zuvio {

bool StartXdgOpen(const std::string& argument);

} // namespace zuvio
