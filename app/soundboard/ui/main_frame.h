#pragma once

namespace zuvio {

struct ShellState;

// UI thread, once per frame inside the ImGui frame: the sidebar, the current page and
// every modal.
void drawMainFrame(ShellState& shell);

// Start-up, once: the dark blue-grey look of the whole interface.
void ApplyVisualStyle();

} // namespace zuvio
