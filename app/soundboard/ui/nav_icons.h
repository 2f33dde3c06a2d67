#pragma once
// The interface's icons, drawn with vector primitives so they stay sharp at any size:
// "heart", "grid" (also "soundboard"), "microphone", "music", "speaker", "piano", "library",
// "profile", "info", "settings", "sliders", "arrow", plus "refresh", "check" and "cross" for
// the device pickers and dialogs.

#include <imgui.h>

namespace zuvio {

// Draws the named icon centred on `centre`, `size` pixels square. Unknown names draw nothing
// and return false.
bool drawIcon(ImDrawList* list, const char* name, ImVec2 centre, float size, ImU32 colour);

// A square button showing only an icon; the id is "##name".
bool IconButton(const char* id, const char* icon, float size, const char* tooltip = nullptr);

// A spinning arc (the installation dialog's "working" sign); t in seconds.
void drawSpinner(ImDrawList* list, ImVec2 centre, float radius, float t, ImU32 colour);

} // namespace zuvio
