#pragma once
// The "CloseChoiceModal": hide to the background or quit, asked when the window is closed.

#include "app/soundboard/ui/page_context.h"

namespace zuvio {

enum class CloseChoice { None, Cancel, Hide, Exit };

// UI thread: the dialog's own state.
struct CloseDialogState {
    bool requested = false; // the window was closed: show the dialog
};

// UI thread, inside a frame: draws the dialog while it is requested; returns what was chosen
// this frame and clears the request when anything was.
CloseChoice drawCloseDialog(const PageContext& ctx, CloseDialogState& state);

} // namespace zuvio
