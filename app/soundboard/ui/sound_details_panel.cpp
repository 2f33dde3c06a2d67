// The sound-details panel beside the main rows: the selected sound's name with the rename
// popup, its waveform around the playhead, and the Start, End and Volume rows.

#include "app/soundboard/ui/soundboard_page.h"

#include "app/audio/slot_set.h"
#include "app/dj/dj_decks.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/slot_operations.h"
#include "app/soundboard/text_shortening.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace zuvio::soundboard_ui {

namespace {

// The key the panel shows and edits: the active deck's while the DJ page shows, else the
// selected one.
int PanelTarget(PageContext& ctx) {
    // Without operations there is no selection, and -1 stands for no key.
    if (!ctx.operations) return -1;
    // A non-negative deck slot takes priority over the selection; -1 falls back to the selection.
    const int deck = ctx.dj ? ctx.dj->ShownDeckSlot() : -1;
    return deck >= 0 ? deck : ctx.operations->selected;
}

// Copies the slot into the edit buffers. An endTime of 0 means the sound's full length, and volume
// is stored as a fraction but edited as a percent, so 0.8 becomes 80.
void ReloadBuffers(SoundboardPageState& st, const SoundSlot& s, int slot) {
    st.panelSlot = slot;
    st.panelStart = s.startTime;
    st.panelEnd = s.endTime > 0 ? s.endTime : s.length;
    st.panelVolume = s.volume * 100.0f;
}

void drawWave(const SlotQuery& q, const SoundSlot& s, ImVec2 p0, ImVec2 p1) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, IM_COL32(14, 17, 24, 255), 6.0f);
    // With no clip or an empty window, a flat midline is drawn instead of bars, which also avoids
    // dividing by windowSeconds.
    if (!q.hasClip || q.windowSeconds <= 0) {
        dl->AddLine(ImVec2(p0.x + 6, (p0.y + p1.y) / 2), ImVec2(p1.x - 6, (p0.y + p1.y) / 2),
                    IM_COL32(60, 66, 82, 255), 1.0f);
        return;
    }
    // w leaves a 4 px margin on each side, and half leaves 3 px above and below the bars.
    const float w = p1.x - p0.x - 8, mid = (p0.y + p1.y) / 2, half = (p1.y - p0.y) / 2 - 3;
    // Maps a time to x within the shown window; with a window of 10–20 s and w = 200, 15 s lands
    // at p0.x + 4 + 100.
    auto xOf = [&](double seconds) {
        return p0.x + 4 +
               static_cast<float>((seconds - q.windowStartSeconds) / q.windowSeconds) * w;
    };
    const float end = s.endTime > 0 ? s.endTime : s.length;
    const float bin = w / kWaveBins;
    for (int i = 0; i < kWaveBins; ++i) {
        // Each bar samples the time at its bin's centre. Bars between start and end get the accent
        // colour and the rest are grey, which shows the trimmed part.
        const double t = q.windowStartSeconds + (i + 0.5) * q.windowSeconds / kWaveBins;
        const bool inside = t >= s.startTime && t <= end;
        // Amplitude is capped at 1, and each bar is at least 1 px high, so silent bins still show
        // as a line.
        const float h = std::max(1.0f, std::min(1.0f, q.wave[i]) * half);
        const float x = p0.x + 4 + i * bin;
        dl->AddRectFilled(ImVec2(x + 0.5f, mid - h),
                          ImVec2(x + std::max(1.0f, bin - 1.0f), mid + h),
                          inside ? IM_COL32(110, 140, 255, 255) : IM_COL32(70, 76, 96, 255));
    }
    // The playhead is drawn only while playing and only when its x falls inside the box; positions
    // outside the window are skipped.
    const float px = xOf(q.positionSeconds);
    if (q.playing && px >= p0.x && px <= p1.x)
        dl->AddLine(ImVec2(px, p0.y + 2), ImVec2(px, p1.y - 2), IM_COL32(240, 60, 70, 255), 2.0f);
}

// Caption, slider and (when there is room) a numeric input on one line. Returns whether the
// value changed; *active tells whether either control is being edited, *ended whether an edit
// finished this frame.
bool ValueRow(SoundboardPageState& st, const char* caption, const char* id, float* value, float lo,
              float hi, const char* format, float captionW, bool withInput, bool* active,
              bool* ended) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(caption);
    ImGui::SameLine(captionW);
    // The numeric input is at least 56 px or 3.6 font sizes wide; the slider takes what is left of
    // the line minus half an item spacing.
    const float inputW = withInput ? std::max(56.0f, ImGui::GetFontSize() * 3.6f) : 0.0f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x * 0.5f;
    char sliderId[48];
    // Both IDs are derived from id, so the slider and the input on one line differ and different
    // rows do not clash.
    std::snprintf(sliderId, sizeof sliderId, "##%sSlider", id);
    bool changed =
        FilledSlider(sliderId, value, lo, hi, format,
                     ImGui::GetContentRegionAvail().x - (withInput ? inputW + spacing : 0));
    RememberItem(st, id);
    *active |= ImGui::IsItemActive();
    *ended |= ImGui::IsItemDeactivatedAfterEdit();
    if (withInput) {
        ImGui::SameLine(0, spacing);
        ImGui::SetNextItemWidth(inputW);
        char inputId[48];
        std::snprintf(inputId, sizeof inputId, "##%sInput", id);
        if (ImGui::InputFloat(inputId, value, 0, 0, format)) {
            *value = std::clamp(*value, lo, hi);
            changed = true;
        }
        *active |= ImGui::IsItemActive();
        *ended |= ImGui::IsItemDeactivatedAfterEdit();
    }
    return changed;
}

void drawRenamePopup(PageContext& ctx, SoundboardPageState& st, int slot) {
    // renameRequest is a one-shot flag set by the pencil button: it opens the popup once and is
    // then cleared.
    if (st.renameRequest) {
        ImGui::OpenPopup("##renamePopup");
        st.renameRequest = false;
    }
    if (!ImGui::BeginPopup("##renamePopup")) return;
    ImGui::TextUnformatted("Tên âm thanh");
    ImGui::SetNextItemWidth(std::max(260.0f, ImGui::GetFontSize() * 16));
    // Focus moves into the name field only on the popup's first frame, so typing goes straight in
    // without stealing focus afterwards.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##renameInput", st.renameBuffer, sizeof st.renameBuffer,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    RememberItem(st, "renameInput");
    const bool save = ImGui::Button("Lưu##renameSave", ImVec2(96, 0));
    RememberItem(st, "renameSave");
    // Enter and Save both commit. After renaming, the edit buffers are reloaded from the slot. The
    // popup closes even when the slot index is not valid.
    if (save || enter) {
        if (ctx.operations && IsSlotIndex(slot)) {
            ctx.operations->rename(slot, st.renameBuffer);
            ctx.operations->loadEditBuffers(slot);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Hủy##renameCancel", ImVec2(96, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace

void drawDetailsPanel(PageContext& ctx, SoundboardPageState& st, const BoardRect& r) {
    const int slot = PanelTarget(ctx);
    const SoundSlot s =
        ctx.slots && IsSlotIndex(slot) ? ctx.slots->SlotAssignment(slot) : SoundSlot{};
    const bool holds = s.HoldsSound();
    // The buffers are refreshed from the slot every frame except while the user is editing the
    // same slot, so a drag is not overwritten mid-edit. Switching to another slot always reloads
    // them.
    if (slot != st.panelSlot || !st.panelEditing) ReloadBuffers(st, s, slot);

    const float scale = st.boardScale;
    // Padding scales with the board, within 6–14 px; scale 0.5 gives 6, and scale 1 gives 12.
    const float pad = std::clamp(12.0f * scale, 6.0f, 14.0f);
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.090f, 0.106f, 0.145f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, std::clamp(8.0f * scale, 3.0f, 8.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(6, std::clamp(5.0f * scale, 2.0f, 5.0f)));
    ImGui::BeginChild("##soundDetails", ImVec2(r.Width(), r.Height()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImFont* body = ctx.fonts.body ? ctx.fonts.body : ImGui::GetFont();
    ImGui::PushFont(body);
    // Small boards get smaller text, never below what stays legible.
    ImGui::SetWindowFontScale(std::clamp(scale * 1.25f, 0.75f, 1.0f));

    // Title line: the name (or the empty hint) and the pencil.
    const float pencilW = ImGui::GetFrameHeight();
    // The name gets the line's width minus the pencil button and a 6 px gap.
    const float nameRoom = ImGui::GetContentRegionAvail().x - pencilW - 6;
    const std::string title = holds ? s.name : Tr(ctx, "Chưa chọn âm thanh");
    const std::string shown = FitTextToWidth(title, nameRoom, [](std::string_view t) {
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    });
    ImGui::AlignTextToFramePadding();
    if (holds)
        ImGui::TextUnformatted(shown.c_str());
    else
        ImGui::TextDisabled("%s", shown.c_str());
    // The full name appears as a tooltip only when it was shortened to fit.
    if (holds && shown != title && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", title.c_str());
    // The pencil button is aligned to the right edge of the content area.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - pencilW);
    ImGui::BeginDisabled(!holds);
    // The position is taken before the button is drawn, so the pencil drawn afterwards lands on
    // it.
    const ImVec2 pencilPos = ImGui::GetCursorScreenPos();
    const bool renameClicked = ImGui::Button("##renameButton", ImVec2(pencilW, pencilW));
    RememberItem(st, "renameButton");
    // Clicking selects the slot, loads its buffers, and copies the rename text cut at a UTF-8
    // boundary so it fits the local buffer along with its terminator.
    if (renameClicked && ctx.operations) {
        ctx.operations->selected = slot;
        ctx.operations->loadEditBuffers(slot);
        std::snprintf(st.renameBuffer, sizeof st.renameBuffer, "%s",
                      Utf8Prefix(ctx.operations->renameBuffer, sizeof st.renameBuffer - 1).c_str());
        st.renameRequest = true;
    }
    {
        // A pencil drawn across the button.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float k = pencilW;
        const ImU32 col = holds ? IM_COL32(230, 232, 240, 255) : IM_COL32(110, 114, 126, 255);
        const ImVec2 a(pencilPos.x + k * 0.28f, pencilPos.y + k * 0.72f);
        const ImVec2 b(pencilPos.x + k * 0.70f, pencilPos.y + k * 0.30f);
        dl->AddLine(a, b, col, std::max(2.0f, k * 0.12f));
        dl->AddTriangleFilled(ImVec2(a.x - k * 0.06f, a.y + k * 0.06f),
                              ImVec2(a.x - k * 0.04f, a.y - k * 0.08f),
                              ImVec2(a.x + k * 0.08f, a.y + k * 0.04f), col);
    }
    ImGui::EndDisabled();
    drawRenamePopup(ctx, st, slot);

    // The key and the length that plays, then the waveform around the playhead while there is
    // height for them.
    const float rowH = ImGui::GetFrameHeightWithSpacing();
    // The key line is shown only when, after the three value rows, there is still room for one
    // text line plus 24 px.
    if (IsSlotIndex(slot) &&
        ImGui::GetContentRegionAvail().y - 3 * rowH > ImGui::GetTextLineHeightWithSpacing() + 24) {
        const float playEnd = s.endTime > 0 ? s.endTime : s.length;
        if (holds)
            ImGui::TextDisabled("%s [%s]  |  %.1fs", Tr(ctx, "Phím").c_str(),
                                slotKeyLabel(slot).c_str(), std::max(0.0f, playEnd - s.startTime));
        else
            ImGui::TextDisabled("%s [%s]", Tr(ctx, "Phím").c_str(), slotKeyLabel(slot).c_str());
    }
    // The waveform gets the height left above the three rows minus 4 px. It is dropped below 18 px
    // and capped at 140 px.
    const float waveH = ImGui::GetContentRegionAvail().y - 3 * rowH - 4;
    if (waveH >= 18.0f) {
        // The slot is queried only when it holds a sound; otherwise an empty query draws the flat
        // line.
        const SlotQuery q = ctx.slots && holds ? ctx.slots->QuerySlot(slot, true) : SlotQuery{};
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        const ImVec2 p1(p0.x + ImGui::GetContentRegionAvail().x, p0.y + std::min(waveH, 140.0f));
        drawWave(q, s, p0, p1);
        // Drawing on the draw list does not move the cursor, so the Dummy reserves the waveform's
        // area in the layout.
        ImGui::Dummy(ImVec2(p1.x - p0.x, p1.y - p0.y));
    }

    // Start, End and Volume at the bottom of the panel.
    const float rowsTop =
        ImGui::GetWindowHeight() - pad - 3 * rowH + ImGui::GetStyle().ItemSpacing.y;
    // The three rows are pinned to the panel bottom. The cursor is only moved down, never up over
    // content already drawn.
    if (ImGui::GetCursorPosY() < rowsTop) ImGui::SetCursorPosY(rowsTop);
    const std::string start = Tr(ctx, "Bắt đầu"), end = Tr(ctx, "Kết thúc"),
                      vol = Tr(ctx, "Âm lượng");
    // The caption column is the widest of the three translated captions plus pad and 6 px, so all
    // three sliders start at the same x.
    const float captionW =
        pad + 6 +
        std::max({ImGui::CalcTextSize(start.c_str()).x, ImGui::CalcTextSize(end.c_str()).x,
                  ImGui::CalcTextSize(vol.c_str()).x});
    // Numeric inputs are added only when more than nine font sizes of width remain after the
    // captions.
    const bool withInput = ImGui::GetContentRegionAvail().x - captionW > ImGui::GetFontSize() * 9;
    bool active = false, ended = false, volumeEnded = false;
    const float len = std::max(0.0f, s.length);
    // Trim rows are disabled with no sound or a zero length, and their range is 0 to the sound's
    // length.
    ImGui::BeginDisabled(!holds || len <= 0);
    // A change to either trim row sends both buffered start and end to setTrim.
    if (ValueRow(st, start.c_str(), "trimStart", &st.panelStart, 0.0f, len, "%.1f s", captionW,
                 withInput, &active, &ended) &&
        ctx.operations)
        ctx.operations->setTrim(slot, st.panelStart, st.panelEnd);
    if (ValueRow(st, end.c_str(), "trimEnd", &st.panelEnd, 0.0f, len, "%.1f s", captionW, withInput,
                 &active, &ended) &&
        ctx.operations)
        ctx.operations->setTrim(slot, st.panelStart, st.panelEnd);
    ImGui::EndDisabled();
    ImGui::BeginDisabled(!holds);
    bool volumeActive = false;
    // While dragging, volume is sent with false. On the frame an edit ends it is sent once with
    // true instead, and not also with false.
    if (ValueRow(st, vol.c_str(), "volume", &st.panelVolume, 0.0f, 300.0f, "%.0f%%", captionW,
                 withInput, &volumeActive, &volumeEnded) &&
        ctx.operations && !volumeEnded)
        ctx.operations->setVolumePercent(slot, st.panelVolume, false);
    if (volumeEnded && ctx.operations) ctx.operations->setVolumePercent(slot, st.panelVolume, true);
    ImGui::EndDisabled();
    // This flag decides on the next frame whether the buffers may be reloaded from the slot.
    st.panelEditing = active || volumeActive;
    (void)ended;

    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

} // namespace zuvio::soundboard_ui
