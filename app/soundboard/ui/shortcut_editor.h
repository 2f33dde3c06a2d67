#pragma once
// The settings page's shortcut cards ("Voice effects", "Zuvio controls"), its "In-game
// shortcuts" status card, and the keyboard chooser popup that the soundboard and piano pages
// open. UI thread; they read and change ctx.keys and draw nothing when it is null.

#include "app/soundboard/ui/page_context.h"

namespace zuvio {

struct ShortcutEditorState {
    float lastContentWidth = 0; // side by side from 620 px
};

void drawShortcutEditor(PageContext& ctx, ShortcutEditorState& state);

void drawInGameShortcutsCard(PageContext& ctx);

struct KeyboardChooserState {
    bool learnStarted = false; // this popup set learn mode
};

// Draws the popup popupId (opened by the caller with ImGui::OpenPopup) with one row per
// choice; withLearn adds "Identify by pressing a key". Learn mode ends when the popup closes.
// Returns whether the popup is open.
bool drawKeyboardChooserPopup(PageContext& ctx, const char* popupId, bool withLearn,
                              KeyboardChooserState& state);

} // namespace zuvio
