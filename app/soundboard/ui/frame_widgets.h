#pragma once
// The small drawing pieces the settings page, the first-run setup and the dialogs share:
// cards, switches, segmented choices, level bars and the accent colours.

#include <imgui.h>

namespace zuvio {

inline const ImVec4 kAccent(0.275f, 0.345f, 0.961f, 1.0f); // rgb(70, 88, 245)
inline const ImVec4 kDanger(0.80f, 0.22f, 0.28f, 1.0f);    // rgb(204, 56, 71)
inline const ImVec4 kSuccess(0.24f, 0.78f, 0.50f, 1.0f);
inline const ImVec4 kWarning(0.96f, 0.72f, 0.30f, 1.0f);
inline const ImVec4 kCardBg(0.075f, 0.090f, 0.118f, 1.0f);
inline const ImVec4 kCardInsetBg(0.102f, 0.122f, 0.161f, 1.0f);
inline constexpr float kCardPadding = 18.0f;
inline constexpr float kCardRounding = 12.0f;

// A rounded card of the given width whose height follows its content. Cards do not nest.
struct Card {
    ImVec2 start;
    float width = 0;
};
Card BeginCard(float width, const char* icon, const char* title, ImFont* titleFont);
void EndCard(const Card& card);

// A caption in the dimmed text colour above a control.
void Caption(const char* text);

// An on/off switch with its label to the right; true when flipped this frame.
bool Switch(const char* id, const char* label, bool* on, const char* tooltip = nullptr);

// One segment of a row of choices; drawn active when `active`. True when clicked.
bool Segment(const char* label, bool active, ImVec2 size);

// A horizontal level bar 0..1 (peak meters).
void LevelBar(float level, ImVec2 size);

// A button in a solid colour (primary actions).
bool ColourButton(const char* label, ImVec4 colour, ImVec2 size);

} // namespace zuvio
