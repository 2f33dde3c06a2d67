// One deck card: title, track chooser, seekable waveform, time, platter, transport buttons
// and the deck's effect table.
//
// Index
// [SECTION] Waveform and platter
// [SECTION] Effects
// [SECTION] Card

#include "app/audio/slot_set.h"
#include "app/dj/ui/dj_page_parts.h"
#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/slot_operations.h"
#include "foundation/translate_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zuvio {

namespace {

// Height of the waveform strip in px; the bars use half of it, minus 3 px.
constexpr float kWaveHeight = 56.0f;
// Side of the square platter, also used as the height of the transport buttons beside it.
constexpr float kPlatterSize = 40.0f;
constexpr float kPlatterTurn = 2.2f; // rad/s while playing

std::string Tr(const char* text, UiLanguage lang) {
    return TranslateText(text, lang);
}

// [SECTION] Waveform and platter

void drawWaveform(DjDecks& dj, DjPageState::Deck& ui, int deck, const SlotQuery& q,
                  const DjPalette& colours) {
    const float width = ImGui::GetContentRegionAvail().x;
    // The strip is at least 40 px wide even in a narrow card.
    const ImVec2 size(std::max(width, 40.0f), kWaveHeight);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The invisible button reserves the strip and gives the item whose activation and drag drive
    // seeking below.
    ImGui::InvisibleButton("##wave", size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    draw->AddRectFilled(origin, end, colours.strip, 6.0f);
    // Seven lines split the strip into eighths.
    for (int t = 1; t < 8; ++t) {
        const float x = origin.x + size.x * float(t) / 8.0f;
        draw->AddLine(ImVec2(x, origin.y + 4), ImVec2(x, end.y - 4), colours.tick);
    }
    const float binWidth = size.x / float(kWaveBins);
    const float middle = origin.y + size.y / 2;
    for (int k = 0; k < kWaveBins; ++k) {
        // The 0.65 power lifts quiet bins. A bin level of 0.5 gives 0.5^0.65 ≈ 0.64, so with a 56
        // px strip half is about 25 × 0.64 ≈ 16 px above and below the middle.
        const float half = (size.y / 2 - 3) * std::pow(std::clamp(q.wave[k], 0.0f, 1.0f), 0.65f);
        // Each bin leaves 1 px at each side and is never narrower than 1 px.
        const float x0 = origin.x + binWidth * float(k) + 1.0f;
        draw->AddRectFilled(ImVec2(x0, middle - half - 0.5f),
                            ImVec2(x0 + std::max(binWidth - 2.0f, 1.0f), middle + half + 0.5f),
                            colours.wave, 1.0f);
    }
    if (q.windowSeconds > 0) {
        // The playhead is placed relative to the shown window. For example, start 10 s, length 20
        // s and position 15 s give f = 0.25.
        const double f =
            std::clamp((q.positionSeconds - q.windowStartSeconds) / q.windowSeconds, 0.0, 1.0);
        const float x = origin.x + size.x * float(f);
        draw->AddLine(ImVec2(x, origin.y), ImVec2(x, end.y), colours.playhead, 2.0f);
    }
    // An empty or unknown window allows no seeking.
    if (q.windowSeconds <= 0) return;
    // Pressing fixes the window where it stands, so a drag seeks in a still picture.
    if (ImGui::IsItemActivated()) ui.seekAnchor = q.windowStartSeconds;
    const ImGuiIO& io = ImGui::GetIO();
    const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
    // Seeks on the press and on every frame the held mouse moves. With anchor 10 s, window 20 s
    // and the mouse at 75% of the width, the target is 25 s.
    if (ImGui::IsItemActivated() || (ImGui::IsItemActive() && moved)) {
        const float f = std::clamp((io.MousePos.x - origin.x) / size.x, 0.0f, 1.0f);
        dj.seek(deck, ui.seekAnchor + q.windowSeconds * double(f));
    }
}

void drawPlatter(DjDecks& dj, DjPageState::Deck& ui, int deck, const SlotQuery& q,
                 const DjPalette& colours, UiLanguage lang) {
    // The angle only advances while playing, at 2.2 rad/s times the frame time, and is wrapped to
    // one turn.
    if (q.playing) ui.platterAngle += kPlatterTurn * ImGui::GetIO().DeltaTime;
    ui.platterAngle = std::fmod(ui.platterAngle, 6.2831855f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Clicks on an empty deck are ignored.
    if (ImGui::InvisibleButton("##platter", ImVec2(kPlatterSize, kPlatterSize)) && q.hasClip)
        dj.platterClick(deck);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Tr("Nhấp để tua về đầu", lang).c_str());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float r = kPlatterSize / 2;
    const ImVec2 c(origin.x + r, origin.y + r);
    draw->AddCircleFilled(c, r, colours.strip, 32);
    draw->AddCircle(c, r - 1, ImGui::GetColorU32(colours.accent[deck]), 32, 2.0f);
    draw->AddCircleFilled(c, 4.0f, ImGui::GetColorU32(colours.accent[deck]));
    // The mark runs from the centre to 6 px inside the rim and shows the current angle.
    const ImVec2 mark(c.x + std::cos(ui.platterAngle) * (r - 6),
                      c.y + std::sin(ui.platterAngle) * (r - 6));
    draw->AddLine(c, mark, colours.playhead, 2.0f);
}

// [SECTION] Effects

float WidestEffectName() {
    // Takes the widest rendered row name, so the column layout does not depend on which effects
    // are active.
    float widest = 0;
    for (int r = 0; r < kDjEffectRows; ++r)
        widest = std::max(widest, ImGui::CalcTextSize(DjEffectRowName(r)).x);
    return widest;
}

void drawEffectTable(PageContext& ctx, int deck, const SoundSlot& slot) {
    DjDecks& dj = *ctx.dj;
    const UiLanguage lang = ctx.Language();
    const float width = ImGui::GetContentRegionAvail().x;
    const float nameWidth = ImGui::CalcTextSize("12. ").x + WidestEffectName();
    // Two name/level pairs share a line only if each pair gets its name width plus 68 px.
    // Otherwise there is one pair per line.
    const int pairs = width < 2 * (nameWidth + 68.0f) ? 1 : 2;
    const DjPalette colours = DjColours(ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal);
    // EndTable is only called when BeginTable succeeded, so the early return keeps ImGui balanced.
    if (!ImGui::BeginTable("##fxTable", 2 * pairs,
                           ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg))
        return;
    // One name column and one level column per pair.
    for (int p = 0; p < pairs; ++p) {
        ImGui::TableSetupColumn("FX", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(Tr("Mức", lang).c_str(), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    }
    ImGui::TableHeadersRow();
    for (int row = 0; row < kDjEffectRows; ++row) {
        // With two pairs, rows 0 and 1 share a table row, then rows 2 and 3, and so on.
        if (row % pairs == 0) ImGui::TableNextRow();
        // The per-row ID keeps the repeated "##amount" sliders distinct.
        ImGui::PushID(row);
        ImGui::TableNextColumn();
        char name[48];
        std::snprintf(name, sizeof name, "%d. %s", row + 1, DjEffectRowName(row));
        const bool selected = dj.SelectedRow(deck) == row;
        // The push and the pop below use the same condition, so the colour stack stays balanced.
        if (selected) ImGui::PushStyleColor(ImGuiCol_Header, colours.accent[deck]);
        // A click makes this deck the active one, selects the row and clears the numeric-pad holds
        // and tap timers, so a later pad tap does not combine with an earlier one.
        if (ImGui::Selectable(name, selected)) {
            dj.SetActiveDeck(deck);
            dj.SelectRow(deck, row);
            dj.clearPadHolds();
        }
        if (selected) ImGui::PopStyleColor();
        if (ctx.keys && ImGui::IsItemHovered()) {
            // The key bound to the row is shown only when one is set (vk not 0).
            const ShortcutBinding b = ctx.keys->shortcuts.bindingFor(row);
            if (b.vk != 0) ImGui::SetTooltip("%s", bindingText(b).c_str());
        }
        ImGui::TableNextColumn();
        // The slider works in percent (0 to 300) on the effect that the row maps to.
        float percent = slot.fx[EffectOfShortcutRow(row)] * 100.0f;
        ImGui::SetNextItemWidth(-1);
        if (ImGui::SliderFloat("##amount", &percent, 0.0f, 300.0f, "%.0f%%"))
            dj.setEffectLevel(deck, row, percent / 100.0f, false);
        if (ImGui::IsItemDeactivatedAfterEdit())
            dj.setEffectLevel(deck, row, percent / 100.0f, true); // one save per edit
        ImGui::PopID();
    }
    ImGui::EndTable();
    if (ImGui::Button((Tr("Tắt tất cả FX", lang) + "###fxOff").c_str())) dj.clearAllEffects(deck);
}

void drawEffects(PageContext& ctx, DjPageState& state, int deck, const SoundSlot& slot) {
    const UiLanguage lang = ctx.Language();
    DjPageState::Deck& ui = state.deck[deck];
    int on = 0;
    for (float a : slot.fx.amount)
        on += a > 0.0f;
    if (ImGui::Button("FX##fxToggle")) ui.fxTableOpen = !ui.fxTableOpen;
    ImGui::SameLine();
    ImGui::Text(Tr("%d / %d FX bật", lang).c_str(), on, int(kVoiceFxCount));
    if (!ui.fxTableOpen) {
        // The collapsed summary appears only when this line is at least 315 px wide.
        if (ImGui::GetContentRegionAvail().x + ImGui::GetItemRectSize().x < 315.0f) return;
        int shown = 0;
        // Lists at most two active effects, in row order, after the count.
        for (int row = 0; row < kDjEffectRows && shown < 2; ++row) {
            const float level = slot.fx[EffectOfShortcutRow(row)];
            if (level <= 0.0f) continue;
            ImGui::SameLine();
            ImGui::TextDisabled("%s %.0f%%", DjEffectRowName(row), level * 100.0f);
            ++shown;
        }
        return;
    }
    drawEffectTable(ctx, deck, slot);
}

} // namespace

// [SECTION] Card

// UI thread
void drawDeckCard(PageContext& ctx, DjPageState& state, int deck, const ImVec2& size) {
    DjDecks& dj = *ctx.dj;
    SlotSet& slots = dj.Slots();
    const UiLanguage lang = ctx.Language();
    const DjPalette colours = DjColours(ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal);
    DjPageState::Deck& ui = state.deck[deck];
    const int slotIndex = dj.DeckSlot(deck);
    // Copies of the slot and its query are taken once per frame, and all widgets below read them.
    const SoundSlot slot = slots.SlotAssignment(slotIndex);
    const SlotQuery q = slots.QuerySlot(slotIndex, true);

    // Matched by the PopID at the end, as the card's BeginDjCard is by the EndChild. An early
    // return between them would unbalance ImGui's stacks.
    ImGui::PushID(deck);
    BeginDjCard(deck == kDeckA ? "##deckA" : "##deckB", size, colours.card);
    if (ctx.fonts.smallBold) ImGui::PushFont(ctx.fonts.smallBold);
    ImGui::TextColored(colours.accent[deck], deck == kDeckA ? "Deck A" : "Deck B");
    if (ctx.fonts.smallBold) ImGui::PopFont();
    if (dj.ActiveDeck() == deck) { // a dot beside the title: keys and pads address this deck
        // The dot sits 10 px right of the title, centred on its height.
        const ImVec2 title = ImGui::GetItemRectMax();
        const float r = 4.0f;
        ImGui::GetWindowDrawList()->AddCircleFilled(
            ImVec2(title.x + 10.0f,
                   ImGui::GetItemRectMin().y + (title.y - ImGui::GetItemRectMin().y) / 2),
            r, ImGui::GetColorU32(colours.accent[deck]));
    }

    // Track chooser: every slot that holds a sound, except the other deck's.
    const std::string preview = slot.HoldsSound() ? slot.name : Tr("Chọn nhạc từ Soundboard", lang);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##track", preview.c_str())) {
        // The other deck's slot is left out, so both decks never hold the same slot.
        const int other = dj.DeckSlot(1 - deck);
        for (int i = 0; i < kSlotCount; ++i) {
            if (i == other) continue;
            const SoundSlot s = slots.SlotAssignment(i);
            if (!s.HoldsSound()) continue;
            const std::string item =
                slotKeyLabel(i) + "  " + s.name + "##track" + std::to_string(i);
            if (ImGui::Selectable(item.c_str(), i == slotIndex)) dj.assignDeck(deck, i);
        }
        ImGui::EndCombo();
    }

    drawWaveform(dj, ui, deck, q, colours);
    // Seconds are truncated. 125.7 s shows as 02:05.
    const int pos = int(q.positionSeconds), dur = int(q.durationSeconds);
    ImGui::Text("%02d:%02d  /  %02d:%02d", pos / 60, pos % 60, dur / 60, dur % 60);
    if (q.loading) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", Tr("Đang tải...", lang).c_str());
    }

    drawPlatter(dj, ui, deck, q, colours, lang);
    ImGui::SameLine();
    // All transport buttons are disabled on a deck without a clip.
    ImGui::BeginDisabled(!q.hasClip);
    // The "###play" ID stays fixed while the label switches between play and pause, so the button
    // keeps its identity.
    const std::string play = Tr(q.playing ? "Tạm dừng" : "Phát", lang) + "###play";
    if (ImGui::Button(play.c_str(), ImVec2(0, kPlatterSize))) dj.playPause(deck);
    ImGui::SameLine();
    if (ImGui::Button(Tr("Về đầu##restart", lang).c_str(), ImVec2(0, kPlatterSize)))
        dj.restart(deck);
    ImGui::SameLine();
    // The loop button likewise keeps the ID "###loop" across its two labels.
    const std::string loop =
        (q.loopOn ? Tr("Tắt loop", lang) : std::string("Loop 4 s")) + "###loop";
    if (ImGui::Button(loop.c_str(), ImVec2(0, kPlatterSize))) dj.toggleLoop(deck);
    ImGui::EndDisabled();

    drawEffects(ctx, state, deck, slot);
    // Records the height the card's content used plus the card padding.
    ui.contentHeight = ImGui::GetCursorPosY() + kDjCardPadY;
    ImGui::EndChild();
    ImGui::PopID();
}

} // namespace zuvio
