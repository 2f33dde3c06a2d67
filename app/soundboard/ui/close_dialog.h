#pragma once

#include "app/shell/ui/shell_state.h"

namespace zuvio {

// UI thread, inside a frame: the "CloseChoiceModal" while a close was requested.
CloseChoice drawCloseDialog(ShellState& shell);

} // namespace zuvio
