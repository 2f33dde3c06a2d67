#pragma once
// The whole window's content: the sidebar, the current page and every modal.

#include "app/soundboard/ui/close_dialog.h"
#include "app/soundboard/ui/headphones_prompt.h"
#include "app/soundboard/ui/page_context.h"
#include "app/soundboard/ui/soundboard_page.h"

namespace zuvio {

// UI thread: the pages' own state, one struct per page or modal.
struct MainFrameState {
    CloseDialogState closeDialog;
    HeadphonesPromptState headphonesPrompt;
    SoundboardPageState soundboard;
};

// UI thread, once per frame inside the ImGui frame. Returns what the close dialog chose.
CloseChoice drawMainFrame(PageContext& ctx, MainFrameState& state);

// Start-up, once: the dark blue-grey look of the whole interface.
void ApplyVisualStyle();

} // namespace zuvio
