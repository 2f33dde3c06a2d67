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

// What the frame needs from the program, set once at start-up; unset hooks disable their
// control.
struct FrameHooks {
    SettingsHooks settings;               // images, start at login, account actions
    CableInstaller::RunTool runSetupTool; // the cable setup tool with "--install"
    std::function<void(bool)> setKeyboardPlayback;
    std::function<void()> openLibrary; // the sidebar's "Zuvio library"; none: disabled
    // The DJ and piano pages live in their own areas; unset: a short "coming" page. drawDj
    // draws the board (drawSoundboardPage) with the decks.
    std::function<void(PageContext&)> drawDj;
    std::function<void(PageContext&)> drawPiano;
    // After a sidebar click changed the pages (entering or leaving DJ, leaving the piano).
    std::function<void(PageContext&, const PageSwitch&)> pagesSwitched;
};

// UI thread: the pages' own state, one struct per page or modal.
struct MainFrameState {
    FrameHooks hooks;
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
