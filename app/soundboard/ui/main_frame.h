#pragma once
// The whole window's content: the sidebar, the current page and every modal.

#include "app/soundboard/cable_install.h"
#include "app/soundboard/settings_layout.h"
#include "app/soundboard/ui/close_dialog.h"
#include "app/soundboard/ui/first_run_setup.h"
#include "app/soundboard/ui/headphones_prompt.h"
#include "app/soundboard/ui/page_context.h"
#include "app/soundboard/ui/settings_page.h"
#include "app/soundboard/ui/shortcut_editor.h"
#include "app/soundboard/ui/soundboard_page.h"

namespace zuvio {

// The pages of other areas the frame shows (the DJ page is the board with the decks beside
// it; the piano page), implemented where they live and wired by the program. UI thread.
class AreaViews {
  public:
    virtual ~AreaViews() = default;
    virtual void DrawDj(PageContext& ctx) = 0;
    virtual void DrawPiano(PageContext& ctx) = 0;
};

// UI thread: the pages' own state, one struct per page or modal.
struct MainFrameState {
    AreaViews* areas = nullptr; // null: a short "coming" page for DJ and Piano
    CloseDialogState closeDialog;
    HeadphonesPromptState headphonesPrompt;
    SoundboardPageState soundboard;
    ShortcutEditorState shortcutEditor;
    SettingsPageState settings;
    FirstRunSetupState firstRun;
    CableInstaller installer;
    bool signInRequested = false; // DJ or Piano was clicked while the pages are locked

    // Out, for the frame loop: the last frame drew something that moves by itself (a
    // spinner, a live level, an animated theme), so the next one must be drawn too.
    bool animating = false;
};

// UI thread, once per frame inside the ImGui frame. Returns what the close dialog chose.
CloseChoice drawMainFrame(PageContext& ctx, MainFrameState& state);

// Start-up, once: the dark blue-grey look of the whole interface.
void ApplyVisualStyle();

} // namespace zuvio
