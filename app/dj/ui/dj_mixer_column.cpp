// The mixer column: the active deck's effect line, the brake and rewind switches, the
// "MIXER" level display, the two deck gains and the crossfader.

#include "app/audio/audio_engine.h"
#include "app/dj/ui/dj_page_parts.h"
#include "app/soundboard/slot_operations.h"
#include "foundation/translate_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zuvio {

namespace {

// Height of the level box in px, also passed to BarHeight.
constexpr float kMeterHeight = 92.0f;

// The output peak the display follows: the louder path, 0 for a path whose device is down.
float OutputPeak(const PageContext& ctx) {
    if (!ctx.engine) return 0.0f;
    const float cable = ctx.engine->IsRunning() ? ctx.engine->CablePeak() : 0.0f;
    const float ears = ctx.engine->HeadphonesRunning() ? ctx.engine->HeadphonePeak() : 0.0f;
    return std::max(cable, ears);
}

void drawMeter(PageContext& ctx, DjLevelMeter& meter, const DjPalette& colours) {
    // Updated before drawing on every frame, with ImGui's clock in seconds, which is the unit
    // Update expects.
    meter.Update(OutputPeak(ctx), ImGui::GetTime());
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // The dummy reserves the box, so the sliders below start under it.
    ImGui::Dummy(ImVec2(width, kMeterHeight));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(o.x + width, o.y + kMeterHeight);
    draw->AddRectFilled(o, end, colours.meterBox, 8.0f);
    const ImVec2 caption = ImGui::CalcTextSize("MIXER");
    draw->AddText(ImVec2(o.x + (width - caption.x) / 2, o.y + 2),
                  colours.tick | IM_COL32(0, 0, 0, 255), "MIXER");
    // Bars are width/68 wide but never under 2.5 px. In a 170 px column that gives a half-width of
    // 1.25 px.
    const float halfWidth = std::max(width / 68.0f, 2.5f) / 2;
    // Bars rise from 7 px above the box's bottom edge.
    const float base = end.y - 7.0f;
    for (int i = 0; i < kMeterBars; ++i) {
        // Bar centres are spread evenly, each in the middle of its 1/40 share of the width.
        const float x = o.x + width * (float(i) + 0.5f) / float(kMeterBars);
        const float h = meter.BarHeight(i, kMeterHeight);
        draw->AddRectFilled(ImVec2(x - halfWidth, base - h), ImVec2(x + halfWidth, base),
                            colours.meterBar, halfWidth);
    }
}

} // namespace

// UI thread
void drawMixerColumn(PageContext& ctx, DjPageState& state, const ImVec2& size) {
    DjDecks& dj = *ctx.dj;
    const UiLanguage lang = ctx.Language();
    const DjPalette colours = DjColours(ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal);
    BeginDjCard("##djMixer", size, colours.card);
    if (ctx.fonts.smallBold) ImGui::PushFont(ctx.fonts.smallBold);
    ImGui::TextUnformatted(TranslateText("Bàn trộn DJ", lang).c_str());
    if (ctx.fonts.smallBold) ImGui::PopFont();

    const int active = dj.ActiveDeck();
    const int row = dj.SelectedRow(active);
    // Wrapped: a narrow column (small windows) must not cut the level off.
    ImGui::PushStyleColor(ImGuiCol_Text, colours.accent[active]);
    // Shows the active deck, its selected row (1-based), the row's name and its level in percent.
    ImGui::TextWrapped("Deck %c  /  FX %d %s  /  %.0f%%", active == kDeckA ? 'A' : 'B', row + 1,
                       DjEffectRowName(row), dj.EffectLevel(active, row) * 100.0f);
    ImGui::PopStyleColor();

    // Each switch saves both flags together as soon as it changes.
    if (ImGui::Checkbox(TranslateText("Hiệu ứng phanh##brakeEffect", lang).c_str(),
                        &dj.brakeEffect))
        dj.savePlaybackEffects();
    if (ImGui::Checkbox(TranslateText("Hiệu ứng tua##rewindEffect", lang).c_str(),
                        &dj.rewindEffect))
        dj.savePlaybackEffects();

    drawMeter(ctx, state.meter, colours);

    // The three sliders edit the decks' fields directly, and the result is applied once if any of
    // them changed.
    bool changed = false;
    ImGui::SetNextItemWidth(-1);
    changed |= ImGui::SliderFloat("##gainA", &dj.gain[kDeckA], 0.0f, 3.0f, "Deck A  %.1fx");
    ImGui::SetNextItemWidth(-1);
    changed |= ImGui::SliderFloat("##gainB", &dj.gain[kDeckB], 0.0f, 3.0f, "Deck B  %.1fx");
    ImGui::SetNextItemWidth(-1);
    changed |= ImGui::SliderFloat("##crossfader", &dj.crossfader, 0.0f, 1.0f, "A      /      B");
    if (changed) {
        // Ctrl+click typing can leave a slider's range, so gains are clamped to 0–3 and the
        // crossfader to 0–1 before being applied.
        for (float& g : dj.gain)
            g = std::clamp(g, 0.0f, 3.0f);
        dj.crossfader = std::clamp(dj.crossfader, 0.0f, 1.0f);
        dj.applyDeckGains();
    }
    // Records the height the mixer content used plus the card padding.
    state.mixerContentHeight = ImGui::GetCursorPosY() + kDjCardPadY;
    ImGui::EndChild();
}

} // namespace zuvio
