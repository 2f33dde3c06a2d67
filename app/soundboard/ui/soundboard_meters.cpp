// Below the board: the microphone and music meters, the quick device pickers and the status
// line of the last import or link download.

#include "app/soundboard/ui/soundboard_page.h"

#include "app/session/session.h"

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/audio/endpoint_names.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace zuvio::soundboard_ui {

namespace {

// Draws the strip under the board: two level meters, then three device pickers, then one status
// line. At 900 px or wider the pickers share a row with the meters; narrower, they drop onto a row
// of their own. drawBelowBoard reads peaks from the engine and sends each pick to AudioDevices, or
// to the session for headphones when there is one. Picker draws its icon with DrawIcon, then a
// combo whose preview falls back through several cases when the selected id is not in the list.
// Meter paints a rounded track and a fill whose colour steps with the level, redrawn each frame
// from the values passed in.
enum class PickerIcon { Microphone, Music, Speaker };

// Paints vector shapes around centre c in a square of side size, using half the size s as the unit
// so every offset scales with it; nothing is laid out, so the caller must reserve the space
// itself.
void DrawIcon(PickerIcon icon, ImVec2 c, float size, ImU32 col) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = size / 2;
    switch (icon) {
    case PickerIcon::Microphone:
        dl->AddRectFilled(ImVec2(c.x - s * 0.32f, c.y - s),
                          ImVec2(c.x + s * 0.32f, c.y + s * 0.25f), col, s * 0.32f);
        // The arc from 0 to pi runs through the lower side because screen y grows downward, giving
        // the cradle under the capsule; PathStroke then draws the path PathArcTo built.
        dl->PathArcTo(ImVec2(c.x, c.y - s * 0.05f), s * 0.6f, 0.0f, 3.14159f, 12);
        dl->PathStroke(col, 0, 1.5f);
        dl->AddLine(ImVec2(c.x, c.y + s * 0.55f), ImVec2(c.x, c.y + s), col, 1.5f);
        break;
    case PickerIcon::Music:
        dl->AddCircleFilled(ImVec2(c.x - s * 0.45f, c.y + s * 0.6f), s * 0.3f, col);
        dl->AddCircleFilled(ImVec2(c.x + s * 0.55f, c.y + s * 0.4f), s * 0.3f, col);
        dl->AddLine(ImVec2(c.x - s * 0.2f, c.y + s * 0.6f), ImVec2(c.x - s * 0.2f, c.y - s * 0.8f),
                    col, 1.5f);
        dl->AddLine(ImVec2(c.x + s * 0.8f, c.y + s * 0.4f), ImVec2(c.x + s * 0.8f, c.y - s), col,
                    1.5f);
        // The thicker line joins the tops of the two stems as the beam.
        dl->AddLine(ImVec2(c.x - s * 0.2f, c.y - s * 0.8f), ImVec2(c.x + s * 0.8f, c.y - s), col,
                    2.5f);
        break;
    case PickerIcon::Speaker:
        dl->AddRectFilled(ImVec2(c.x - s, c.y - s * 0.35f),
                          ImVec2(c.x - s * 0.45f, c.y + s * 0.35f), col);
        dl->AddTriangleFilled(ImVec2(c.x - s * 0.5f, c.y), ImVec2(c.x + s * 0.15f, c.y - s * 0.85f),
                              ImVec2(c.x + s * 0.15f, c.y + s * 0.85f), col);
        // The two arcs at ±0.9 rad are the waves; each needs its own PathStroke because stroking
        // ends the path built so far.
        dl->PathArcTo(ImVec2(c.x + s * 0.1f, c.y), s * 0.55f, -0.9f, 0.9f, 8);
        dl->PathStroke(col, 0, 1.5f);
        dl->PathArcTo(ImVec2(c.x + s * 0.1f, c.y), s * 0.9f, -0.9f, 0.9f, 8);
        dl->PathStroke(col, 0, 1.5f);
        break;
    }
}

// Caption on one line, then an 8 px bar of the given width; the Dummy reserves the bar's space so
// the group's size includes it.
void Meter(const std::string& caption, float level, float width) {
    ImGui::BeginGroup();
    ImGui::TextDisabled("%s", caption.c_str());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = 8.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + h), IM_COL32(28, 33, 44, 255), h / 2);
    // Levels outside 0..1 are clamped, and at or below 0.002 no fill is drawn, so silence shows an
    // empty track.
    const float v = std::clamp(level, 0.0f, 1.0f);
    if (v > 0.002f) {
        // Example: 0.95 is red, 0.7 amber and 0.3 green; the tests are strict, so exactly 0.9
        // stays amber.
        const ImU32 col = v > 0.9f   ? IM_COL32(240, 70, 80, 255)
                          : v > 0.6f ? IM_COL32(240, 190, 70, 255)
                                     : IM_COL32(70, 200, 120, 255);
        // The fill is at least h wide so its rounded ends never collapse; at width 200 and level
        // 0.02 it draws 8 px rather than 4.
        dl->AddRectFilled(p, ImVec2(p.x + std::max(h, width * v), p.y + h), col, h / 2);
    }
    ImGui::Dummy(ImVec2(width, h));
    ImGui::EndGroup();
}

// An entry with an empty id is the pseudo-entry, and its name goes through Tr; real devices show
// their own name untranslated, or a translated placeholder when the name is empty.
std::string EntryName(const PageContext& ctx, const AudioEndpoint& e) {
    if (e.id.empty()) return Tr(ctx, e.name.c_str()); // the pseudo-entry
    return e.name.empty() ? Tr(ctx, "Thiết bị không tên") : e.name;
}

// One compact picker: an icon, then a combo over the entries for which keep() holds (entry 0,
// the pseudo-entry, always; shown as entry0 when given). emptyText names an empty selection
// (else the pseudo-entry's name). Returns the chosen id when the user picked one.
template <class Keep>
bool Picker(const PageContext& ctx, const char* id, PickerIcon icon, const char* tooltip,
            const std::vector<AudioEndpoint>& list, const std::string& selectedId,
            const char* entry0, const char* emptyText, float width, Keep keep,
            std::string* chosen) {
    // Entry 0 is labelled by entry0 when that is given, else like any other entry.
    const auto i0Name = [&](const AudioEndpoint& e) {
        return entry0 ? Tr(ctx, entry0) : EntryName(ctx, e);
    };
    const float iconSize = ImGui::GetFrameHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    DrawIcon(icon, ImVec2(p.x + iconSize / 2, p.y + iconSize / 2), iconSize * 0.62f,
             ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::Dummy(ImVec2(iconSize, iconSize));
    ImGui::SameLine(0, 4);
    // Preview order: the found entry's name; with nothing selected, emptyText if given, else entry
    // 0's label; a selected id missing from the list shows the not-chosen text. Example: the
    // headphones picker with an empty headphonesId shows its emptyText.
    const AudioEndpoint* current = FindEntry(list, selectedId);
    std::string preview;
    if (current)
        preview = EntryName(ctx, *current);
    else if (selectedId.empty() && emptyText)
        preview = Tr(ctx, emptyText);
    else if (selectedId.empty() && !list.empty())
        preview = i0Name(list[0]);
    else
        preview = Tr(ctx, "Chưa chọn");
    // The combo gets what is left after the icon and the 4 px SameLine gap.
    ImGui::SetNextItemWidth(width - iconSize - 4);
    bool picked = false;
    if (ImGui::BeginCombo(id, preview.c_str())) {
        for (size_t i = 0; i < list.size(); ++i) {
            // Entry 0 is listed regardless of keep, so the pseudo-entry stays pickable in filtered
            // lists.
            if (i > 0 && !keep(list[i])) continue;
            const std::string name = i == 0 ? i0Name(list[0]) : EntryName(ctx, list[i]);
            // Pushing the index keeps entries with equal names from sharing an ImGui id.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(name.c_str(), list[i].id == selectedId)) {
                *chosen = list[i].id;
                picked = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // IsItemHovered here refers to the combo, the last item submitted.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Tr(ctx, tooltip).c_str());
    return picked;
}

} // namespace

// At 900 px or more each meter takes a fifth of the width; narrower, the two meters split the
// width less their 20 px gap. Example: width 1000 gives meters of 200, a picker area of
// 1000-400-40 = 560, and pickers of (560-20)/3 = 180 each.
void drawBelowBoard(PageContext& ctx, SoundboardPageState& st, float width) {
    const float x0 = ImGui::GetCursorPosX();
    const bool wide = width >= 900;
    const float meterW = wide ? width * 0.2f : (width - 20) / 2;

    const AudioEngine* engine = ctx.engine;
    const bool running = engine && engine->IsRunning();
    // The mic meter reads zero unless the engine is running; the music meter takes the louder of
    // the cable and headphone peaks whenever an engine exists.
    Meter(Tr(ctx, "Tín hiệu mic"), running ? engine->MicPeak() : 0.0f, meterW);
    ImGui::SameLine(0, 20);
    Meter(Tr(ctx, "Nhạc Soundboard / DJ"),
          engine ? std::max(engine->CablePeak(), engine->HeadphonePeak()) : 0.0f, meterW);

    if (ctx.devices) {
        AudioDevices& d = *ctx.devices;
        const EndpointCatalogue& c = d.catalogue;
        const float pickersW = wide ? width - 2 * meterW - 40 : width;
        const float pickerW = (pickersW - 20) / 3;
        if (wide) {
            ImGui::SameLine(0, 20);
            // On the shared row the pickers move down so their frames line up with the meter bars
            // rather than the captions.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetTextLineHeightWithSpacing() -
                                 ImGui::GetFrameHeight() + 8);
        } else {
            // Narrow layout: the pickers start a new row at the strip's left edge.
            ImGui::SetCursorPosX(x0);
        }
        // One out-string serves all three pickers; each is read only right after its Picker
        // returns true.
        std::string chosen;
        const auto any = [](const AudioEndpoint&) { return true; };
        if (Picker(ctx, "##quickMic", PickerIcon::Microphone, "Chọn micro", c.captureList,
                   c.microphoneId, nullptr, nullptr, pickerW, any, &chosen))
            d.SelectMicrophone(chosen, true);
        ImGui::SameLine(0, 10);
        // The cable picker lists only virtual-cable outputs plus entry 0; the headphones picker
        // lists the other render endpoints.
        if (Picker(
                ctx, "##quickLine", PickerIcon::Music, "Chọn mic ảo", c.renderList, c.cableId,
                "Tắt đầu ra mic ảo", "Tắt đầu ra mic ảo", pickerW,
                [](const AudioEndpoint& e) { return IsVirtualCable(e); }, &chosen))
            d.SelectCable(chosen);
        ImGui::SameLine(0, 10);
        if (Picker(
                ctx, "##quickHeadphones", PickerIcon::Speaker, "Chọn tai nghe hoặc loa",
                c.renderList, c.headphonesId, nullptr, "Chưa chọn", pickerW,
                [](const AudioEndpoint& e) { return !IsVirtualCable(e); }, &chosen))
            ctx.session ? ctx.session->SelectHeadphones(chosen) : d.SelectHeadphones(chosen);
    }

    // An import error takes precedence over the link status; the link status is red or green only
    // for those two exact strings, and amber for any other text.
    ImGui::SetCursorPosX(x0);
    if (!st.importError.empty()) {
        ImGui::PushTextWrapPos(x0 + width);
        ImGui::TextColored(ImVec4(0.95f, 0.4f, 0.4f, 1), "%s", st.importError.c_str());
        ImGui::PopTextWrapPos();
    } else if (!st.linkStatus.empty()) {
        const ImVec4 col = st.linkStatus == "Loi link vui long kiem tra lai"
                               ? ImVec4(0.95f, 0.35f, 0.35f, 1)
                           : st.linkStatus == "Thanh cong" ? ImVec4(0.35f, 0.85f, 0.5f, 1)
                                                           : ImVec4(0.95f, 0.8f, 0.3f, 1);
        ImGui::TextColored(col, "%s", st.linkStatus.c_str());
    }
}

} // namespace zuvio::soundboard_ui
