// The DJ page's frame: page switching, the section layout (decks beside the mixer from
// 700 px, stacked below that), the pads of the numeric pad, the rewind interval editor and
// the colours of the three themes.

#include "app/dj/ui/dj_page.h"

#include "app/audio/slot_set.h"
#include "app/dj/ui/dj_page_parts.h"
#include "foundation/translate_text.h"
#include "foundation/uptime.h"

#include <algorithm>

namespace zuvio {

// Each brace list fills DjPalette's fields in declaration order (card, strip, wave, tick,
// playhead, meterBox, meterBar, the two deck accents, padOn), so a field added to the struct needs
// a value in every case here; any theme value not named falls to the last case.
DjPalette DjColours(KeyboardTheme theme) {
    switch (theme) {
    case KeyboardTheme::Simple: // greys with one quiet blue
        return {IM_COL32(28, 30, 34, 255),
                IM_COL32(18, 19, 22, 255),
                IM_COL32(170, 176, 188, 200),
                IM_COL32(255, 255, 255, 30),
                IM_COL32(240, 240, 240, 255),
                IM_COL32(16, 17, 20, 255),
                IM_COL32(150, 160, 178, 255),
                {ImVec4(0.78f, 0.80f, 0.85f, 1.0f), ImVec4(0.55f, 0.66f, 0.86f, 1.0f)},
                ImVec4(0.35f, 0.40f, 0.50f, 1.0f)};
    case KeyboardTheme::Colorful: // neon pink and cyan
        return {IM_COL32(34, 18, 52, 255),
                IM_COL32(20, 10, 34, 255),
                IM_COL32(255, 92, 205, 210),
                IM_COL32(255, 255, 255, 40),
                IM_COL32(255, 240, 120, 255),
                IM_COL32(14, 8, 26, 255),
                IM_COL32(80, 235, 255, 255),
                {ImVec4(1.00f, 0.36f, 0.80f, 1.0f), ImVec4(0.31f, 0.92f, 1.00f, 1.0f)},
                ImVec4(0.85f, 0.25f, 0.70f, 1.0f)};
    case KeyboardTheme::Normal:
    default: // the program's dark blue
        return {IM_COL32(19, 23, 30, 255),
                IM_COL32(12, 15, 21, 255),
                IM_COL32(110, 128, 250, 200),
                IM_COL32(255, 255, 255, 28),
                IM_COL32(255, 255, 255, 255),
                IM_COL32(10, 12, 17, 255),
                IM_COL32(70, 140, 90, 255),
                {ImVec4(0.43f, 0.50f, 0.98f, 1.0f), ImVec4(0.96f, 0.62f, 0.26f, 1.0f)},
                ImVec4(0.275f, 0.345f, 0.961f, 1.0f)};
    }
}

// UI thread
void BeginDjCard(const char* id, const ImVec2& size, ImU32 background) {
    // The style is pushed only around BeginChild, which reads the background, padding and rounding
    // as the child opens; popping right after keeps the stacks balanced, so the card's contents
    // keep the outer style and only EndChild is left to call.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kDjCardPadX, kDjCardPadY));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    // A child drawn without a border ignores WindowPadding unless this flag is set, and the card's
    // margin would be lost.
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysUseWindowPadding;
    if (size.y <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::BeginChild(id, size, false, flags);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// UI thread
void drawDjSection(PageContext& ctx, DjPageState& state, float sectionWidth) {
    if (!ctx.dj) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float height = std::max(avail.y, 300.0f);
    const float sectionW = sectionWidth > 0.0f ? std::min(sectionWidth, avail.x) : avail.x;
    ImGui::BeginChild("##djSection", ImVec2(sectionW, height), false);
    const float width = ImGui::GetContentRegionAvail().x;
    if (width >= 700.0f) {
        // The mixer takes 21% of the width, held to 160..270 px, and the decks share the rest;
        // e.g. at 1000 px with 8 px spacing the mixer is 210 px and each deck (1000 - 210 - 16) /
        // 2 = 387 px.
        const float mixer = std::clamp(width * 0.21f, 160.0f, 270.0f);
        const float deckWidth = (width - mixer - 2 * spacing) / 2;
        // As tall as the tallest card's content last frame (an open effect table included),
        // never taller than the room: no card stands half empty.
        const float room = ImGui::GetContentRegionAvail().y;
        const float need = std::max({state.deck[kDeckA].contentHeight,
                                     state.deck[kDeckB].contentHeight, state.mixerContentHeight});
        // Heights come from the previous frame, so on the first frame need is 0 and the cards take
        // all the room.
        const float h = need > 0.0f ? std::min(room, need) : room;
        drawDeckCard(ctx, state, kDeckA, ImVec2(deckWidth, h));
        ImGui::SameLine();
        drawMixerColumn(ctx, state, ImVec2(mixer, h));
        ImGui::SameLine();
        drawDeckCard(ctx, state, kDeckB, ImVec2(deckWidth, h));
    } else {
        // Below 700 px the cards stack at full width with height 0, which BeginDjCard sizes to
        // their content.
        drawDeckCard(ctx, state, kDeckA, ImVec2(width, 0));
        drawMixerColumn(ctx, state, ImVec2(width, 0));
        drawDeckCard(ctx, state, kDeckB, ImVec2(width, 0));
    }
    ImGui::EndChild();
    // Called every frame, since the popup stays open only while BeginPopup runs each frame.
    drawRewindIntervalEditor(ctx, state);
}

// UI thread
bool drawDjPad(PageContext& ctx, uint32_t vk, const ImVec2& size) {
    // False hands the key back to the board when the decks are absent or hidden or this key is no
    // pad.
    if (!ctx.dj || !ctx.dj->Shown()) return false;
    DjDecks& dj = *ctx.dj;
    const DjPadFace face = dj.padFace(vk);
    if (!face.isPad) return false;
    const UiLanguage lang = ctx.Language();
    const DjPalette colours = DjColours(ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal);
    std::string label = TranslateText(face.caption, lang);
    // The suffix makes the pad's ID depend on its virtual key alone, not on the translated
    // caption.
    label += "##djPad" + std::to_string(vk);
    if (face.highlighted) ImGui::PushStyleColor(ImGuiCol_Button, colours.padOn);
    ImGui::BeginDisabled(!face.enabled);
    const bool clicked = ImGui::Button(label.c_str(), size);
    ImGui::EndDisabled();
    if (face.highlighted) ImGui::PopStyleColor();
    if (!face.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", TranslateText(face.tooltip, lang).c_str());
    // A click is sent as a press stamped with the current uptime; true is returned whether or not
    // it was clicked, since the pad was drawn.
    if (clicked) dj.djPadAction(vk, true, UptimeMs());
    return true;
}

void openRewindIntervalEditor(DjPageState& state) {
    // Only a flag is set, so OpenPopup runs inside drawRewindIntervalEditor under the same ID
    // stack as its BeginPopup.
    state.openRewindEditor = true;
}

bool DjBoardExtension::DrawPad(PageContext& ctx, uint32_t vk, float width, float height) {
    return drawDjPad(ctx, vk, ImVec2(width, height));
}

void DjBoardExtension::DrawSection(PageContext& ctx, float width) {
    drawDjSection(ctx, state_, width);
}

void DjBoardExtension::EditRewindInterval() {
    openRewindIntervalEditor(state_);
}

// UI thread
void drawRewindIntervalEditor(PageContext& ctx, DjPageState& state) {
    if (!ctx.dj) return;
    DjDecks& dj = *ctx.dj;
    const UiLanguage lang = ctx.Language();
    // The ### part fixes the popup's ID, so a language change does not close it.
    const std::string title = TranslateText("Số giây tua lùi", lang) + "###djRewindInterval";
    bool appearing = false;
    if (state.openRewindEditor) {
        state.openRewindEditor = false;
        // Seeded only on opening; later frames keep the user's edits in rewindEditValue until
        // applied.
        state.rewindEditValue = dj.rewindSeconds;
        ImGui::OpenPopup(title.c_str());
        appearing = true;
    }
    if (!ImGui::BeginPopup(title.c_str())) return;
    ImGui::TextUnformatted(TranslateText("Số giây tua lùi", lang).c_str());
    ImGui::SetNextItemWidth(160.0f);
    // Focus is taken on the opening frame alone, so typing starts at once without focus being
    // pulled back every frame.
    if (appearing) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputInt("##rewindSeconds", &state.rewindEditValue, 1, 10,
                                       ImGuiInputTextFlags_EnterReturnsTrue);
    const bool apply = ImGui::Button(TranslateText("Áp dụng##applyRewind", lang).c_str());
    // Only Enter or the button applies the value; clicking outside closes the popup without
    // calling setRewindInterval.
    if (enter || apply) {
        dj.setRewindInterval(state.rewindEditValue);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace zuvio
