/*
 * Shared widgets that sit on ordinary ImGui layout but paint their own shapes on the window draw
 * list. BeginCard and EndCard must be called as a pair around a card's content. BeginCard splits
 * the draw list into two channels and sends the content to channel 1. EndCard measures the
 * content, paints the background on channel 0 beneath it, and merges the channels. Switch and
 * LevelBar reserve their space with an invisible item and then draw over it, while Segment and
 * ColourButton only wrap ImGui::Button in pushed colours.
 */
#include "app/soundboard/ui/frame_widgets.h"

#include "app/soundboard/ui/nav_icons.h"

#include <algorithm>

namespace zuvio {

// The background cannot be drawn until the content height is known, so content goes to channel 1
// here. The channel split, the group and the pushed item width all stay open until EndCard undoes
// them.
Card BeginCard(float width, const char* icon, const char* title, ImFont* titleFont) {
    Card card;
    card.start = ImGui::GetCursorScreenPos();
    card.width = width;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(card.start.x + kCardPadding, card.start.y + kCardPadding));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width - 2 * kCardPadding);
    if (title) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        float indent = 0;
        // The 20 px icon is centred 11 px in and half a title line down; with an 18 px title font
        // its centre is 9 px below the title top. The 32 px indent moves the text past it.
        if (icon) {
            const float h = titleFont ? titleFont->FontSize : ImGui::GetFontSize();
            drawIcon(dl, icon, ImVec2(at.x + 11, at.y + h * 0.5f), 20,
                     ImGui::ColorConvertFloat4ToU32(kAccent));
            indent = 32;
        }
        ImGui::SetCursorScreenPos(ImVec2(at.x + indent, at.y));
        if (titleFont) ImGui::PushFont(titleFont);
        ImGui::TextUnformatted(title);
        if (titleFont) ImGui::PopFont();
        ImGui::Dummy(ImVec2(0, 2));
    }
    return card;
}

void EndCard(const Card& card) {
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // EndGroup makes the whole content group the last item, so its bottom plus the padding gives
    // the card's bottom edge.
    const float bottom = ImGui::GetItemRectMax().y + kCardPadding;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSetCurrent(0);
    const ImVec2 max(card.start.x + card.width, bottom);
    dl->AddRectFilled(card.start, max, ImGui::ColorConvertFloat4ToU32(kCardBg), kCardRounding);
    dl->AddRect(card.start, max, IM_COL32(255, 255, 255, 14), kCardRounding);
    dl->ChannelsMerge();
    // Submitting a card-sized dummy from the start makes layout advance past the whole card. With
    // 120 px of content the dummy is 120 + 2 × 18 = 156 px tall.
    ImGui::SetCursorScreenPos(card.start);
    ImGui::Dummy(ImVec2(card.width, bottom - card.start.y));
}

void Caption(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The track is 0.8 frame heights tall and 1.8 times as wide; a 30 px frame gives a 24 × 43.2 px
// track and a 9.5 px knob. The hit area also covers a 10 px gap and the label, so clicking the
// text flips the switch too.
bool Switch(const char* id, const char* label, bool* on, const char* tooltip) {
    const float h = ImGui::GetFrameHeight() * 0.8f;
    const float w = h * 1.8f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float textW = label ? ImGui::CalcTextSize(label).x : 0;
    const float fullH = ImGui::GetFrameHeight();
    const bool pressed =
        ImGui::InvisibleButton(id, ImVec2(w + (textW > 0 ? 10 + textW : 0), fullH));
    // The caller's bool is already toggled by the time true is returned.
    if (pressed) *on = !*on;
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float y = p.y + (fullH - h) * 0.5f;
    ImVec4 track = *on ? kAccent : ImVec4(0.20f, 0.23f, 0.29f, 1.0f);
    // Hover brightens the track by 12 %; accent channels that pass 1.0 saturate when the colour is
    // converted to U32.
    if (hovered) track = ImVec4(track.x * 1.12f, track.y * 1.12f, track.z * 1.12f, 1.0f);
    dl->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + w, y + h), ImGui::ColorConvertFloat4ToU32(track),
                      h * 0.5f);
    const float r = h * 0.5f - 2.5f;
    // When on, the knob sits half a track height from the right end; when off, the same distance
    // from the left end.
    const float cx = *on ? p.x + w - h * 0.5f : p.x + h * 0.5f;
    dl->AddCircleFilled(ImVec2(cx, y + h * 0.5f), r, IM_COL32(245, 247, 252, 255), 20);
    if (label && textW > 0) {
        // The label is drawn straight on the draw list, so it neither advances layout nor forms a
        // separate item.
        dl->AddText(ImVec2(p.x + w + 10, p.y + (fullH - ImGui::GetFontSize()) * 0.5f),
                    ImGui::GetColorU32(ImGuiCol_Text), label);
    }
    if (tooltip && hovered) ImGui::SetTooltip("%s", tooltip);
    return pressed;
}

bool Segment(const char* label, bool active, ImVec2 size) {
    // All three button states get the accent colour, so the active segment keeps its look under
    // hover and press. The pop count of 3 must match these pushes.
    if (active) {
        ImGui::PushStyleColor(ImGuiCol_Button, kAccent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAccent);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kAccent);
    }
    const bool pressed = ImGui::Button(label, size);
    if (active) ImGui::PopStyleColor(3);
    return pressed;
}

void LevelBar(float level, ImVec2 size) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), IM_COL32(34, 40, 52, 255),
                      size.y * 0.5f);
    // Levels outside 0..1 are clamped; a value of 0 or less draws only the empty track.
    const float v = std::clamp(level, 0.0f, 1.0f);
    if (v > 0.0f) {
        // Levels above 0.9 turn the bar to the danger colour.
        const ImU32 col = ImGui::ColorConvertFloat4ToU32(v > 0.9f ? kDanger : kSuccess);
        // The filled width is never less than the bar height, so the rounded ends still form a
        // pill. For a 200 × 8 bar at level 0.02, the 4 px fill is raised to 8 px.
        dl->AddRectFilled(p, ImVec2(p.x + std::max(size.y, size.x * v), p.y + size.y), col,
                          size.y * 0.5f);
    }
}

bool ColourButton(const char* label, ImVec4 colour, ImVec2 size) {
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    // Hover is 12 % lighter and press 12 % darker than the given colour, with alpha forced to 1.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                          ImVec4(colour.x * 1.12f, colour.y * 1.12f, colour.z * 1.12f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                          ImVec4(colour.x * 0.88f, colour.y * 0.88f, colour.z * 0.88f, 1.0f));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(3);
    return pressed;
}

} // namespace zuvio
