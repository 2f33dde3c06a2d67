/*
 * Builds the device combos over the AudioDevices catalogue. The microphone reads the capture list,
 * while the virtual mic and the headphones share the render list and are told apart by
 * PickerEntries. Combo draws the entries and only after EndCombo calls Choose. Choose sends the
 * chosen id to AudioDevices, or to the Session for headphones when there is one. The card picker
 * adds a rescan button, and the quick row splits its width into three icon-plus-combo columns.
 */
#include "app/soundboard/ui/device_pickers.h"

#include "app/session/session.h"

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_names.h"
#include "app/soundboard/ui/nav_icons.h"
#include "foundation/translate_text.h"

#include <imgui.h>

#include <string>

namespace zuvio {

namespace {

const std::vector<AudioEndpoint>& ListOf(const EndpointCatalogue& cat, PickerKind kind) {
    return kind == PickerKind::Microphone ? cat.captureList : cat.renderList;
}

// Headphones breaks out of the switch to the final return, so every kind yields a reference into
// the catalogue.
const std::string& SelectedId(const EndpointCatalogue& cat, PickerKind kind) {
    switch (kind) {
    case PickerKind::Microphone:
        return cat.microphoneId;
    case PickerKind::VirtualMic:
        return cat.cableId;
    case PickerKind::Headphones:
        break;
    }
    return cat.headphonesId;
}

// Index 0 is the list's placeholder: for the virtual mic it reads as switching the output off,
// otherwise as the default endpoint name. Other entries show their name, or a no-name text when
// the name is empty. The index must be inside the list.
std::string EntryName(const EndpointCatalogue& cat, PickerKind kind, int index, UiLanguage lang) {
    const AudioEndpoint& e = ListOf(cat, kind)[static_cast<size_t>(index)];
    if (index == 0) {
        return kind == PickerKind::VirtualMic ? TranslateText("Tắt đầu ra mic ảo", lang)
                                              : TranslateText(kDefaultEndpointName, lang);
    }
    return e.name.empty() ? TranslateText("Thiết bị không tên", lang) : e.name;
}

// The closed combo's text: the selected entry, or the empty text when nothing is chosen.
std::string Preview(const EndpointCatalogue& cat, PickerKind kind, bool quick, UiLanguage lang) {
    const std::vector<AudioEndpoint>& list = ListOf(cat, kind);
    const std::string& id = SelectedId(cat, kind);
    // An empty microphone or cable id previews entry 0. An empty headphones id, a non-empty id
    // that resolves to 0, or an empty list all show the not-chosen text.
    const int index = id.empty() ? 0 : FindEndpointById(list, id);
    // An empty headphones id means none opened; an empty list means no server answered.
    const bool none = list.empty() || (id.empty() && kind == PickerKind::Headphones) ||
                      (!id.empty() && index == 0);
    if (none) return TranslateText(quick ? "Chưa chọn" : "Chưa chọn thiết bị", lang);
    return EntryName(cat, kind, index, lang);
}

void Choose(PageContext& ctx, DevicePickerState& state, PickerKind kind, int index, bool quick) {
    AudioDevices& devices = *ctx.devices;
    const std::string id = IdAt(ListOf(devices.catalogue, kind), index);
    switch (kind) {
    case PickerKind::Microphone:
        devices.SelectMicrophone(id, quick);
        break;
    case PickerKind::VirtualMic:
        devices.SelectCable(id);
        break;
    case PickerKind::Headphones:
        // headphonesFailed is overwritten on each headphones choice: it is true when the selection
        // call returned false. The Session is used when present, otherwise AudioDevices directly.
        state.headphonesFailed =
            !(ctx.session ? ctx.session->SelectHeadphones(id) : devices.SelectHeadphones(id));
        break;
    }
}

bool Combo(PageContext& ctx, DevicePickerState& state, PickerKind kind, const char* id, float width,
           bool quick) {
    const UiLanguage lang = ctx.Language();
    const EndpointCatalogue& cat = ctx.devices->catalogue;
    const std::string preview = Preview(cat, kind, quick, lang);
    bool chosen = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, preview.c_str())) {
        const std::string& selected = SelectedId(cat, kind);
        int choice = -1;
        for (int index : PickerEntries(cat, kind)) {
            const std::string name = EntryName(cat, kind, index, lang);
            // The selected mark is compared by id rather than by index, so it follows the device
            // when list positions change.
            const bool isSelected = IdAt(ListOf(cat, kind), index) == selected;
            // PushID(index) keeps Selectables distinct when two devices share a name.
            ImGui::PushID(index);
            if (ImGui::Selectable(name.c_str(), isSelected)) choice = index;
            if (isSelected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
        // After the list is drawn: choosing may rebuild the catalogue.
        if (choice >= 0) {
            Choose(ctx, state, kind, choice, quick);
            chosen = true;
        }
    }
    return chosen;
}

} // namespace

// Example: a render list of [default, Speakers, Cable] gives the virtual mic [0, 2] and the
// headphones [0, 1]. Index 0 is never treated as a cable, and the microphone lists every index.
std::vector<int> PickerEntries(const EndpointCatalogue& cat, PickerKind kind) {
    std::vector<int> out;
    const std::vector<AudioEndpoint>& list = ListOf(cat, kind);
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const bool cable = i > 0 && IsVirtualCable(list[static_cast<size_t>(i)]);
        switch (kind) {
        case PickerKind::Microphone:
            out.push_back(i);
            break;
        case PickerKind::VirtualMic:
            if (i == 0 || cable) out.push_back(i);
            break;
        case PickerKind::Headphones:
            if (!cable) out.push_back(i);
            break;
        }
    }
    return out;
}

bool drawDevicePicker(PageContext& ctx, DevicePickerState& state, PickerKind kind, float width) {
    if (!ctx.devices) return false;
    const UiLanguage lang = ctx.Language();
    // These arrays are indexed by the kind's enum value, so their order must match Microphone,
    // VirtualMic, Headphones.
    const char* ids[] = {"##cardMic", "##cardLine", "##cardMon"};
    const char* rescanIds[] = {"##rescanMic", "##rescanLine", "##rescanMon"};
    const int k = static_cast<int>(kind);
    const float button = ImGui::GetFrameHeight();
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    // The combo leaves room for the square rescan button and the gap: width 300 with a 24 px frame
    // height and 4 px spacing gives a 272 px combo.
    const bool chosen = Combo(ctx, state, kind, ids[k], width - button - spacing, false);
    ImGui::SameLine(0, spacing);
    const std::string tip = TranslateText("Quét lại thiết bị", lang);
    if (IconButton(rescanIds[k], "refresh", button, tip.c_str())) ctx.devices->Rescan(false);
    return chosen;
}

void drawQuickDeviceRow(PageContext& ctx, DevicePickerState& state, float width) {
    if (!ctx.devices) return;
    const UiLanguage lang = ctx.Language();
    struct Quick {
        PickerKind kind;
        const char* id;
        const char* icon;
        const char* tip;
    };
    const Quick quick[] = {
        {PickerKind::Microphone, "##quickMic", "microphone", "Chọn micro"},
        {PickerKind::VirtualMic, "##quickLine", "music", "Chọn mic ảo"},
        {PickerKind::Headphones, "##quickMon", "speaker", "Chọn tai nghe hoặc loa"},
    };
    const float gap = 14.0f;
    const float icon = ImGui::GetFrameHeight();
    // Three equal columns with two gaps. Example: width 600 gives (600 - 28) / 3 ≈ 190.7 px each,
    // and the combo gets that minus the icon and 4 px.
    const float each = (width - 2 * gap) / 3.0f;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, gap);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // The Dummy reserves the icon's square so layout advances; the icon is drawn over it,
        // centred, at 55% of the frame height.
        ImGui::Dummy(ImVec2(icon, icon));
        drawIcon(ImGui::GetWindowDrawList(), quick[i].icon,
                 ImVec2(p.x + icon * 0.5f, p.y + icon * 0.5f), icon * 0.55f,
                 ImGui::GetColorU32(ImGuiCol_TextDisabled));
        ImGui::SameLine(0, 4);
        Combo(ctx, state, quick[i].kind, quick[i].id, each - icon - 4, true);
        // The tooltip text is translated per frame from the row's table entry.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", TranslateText(quick[i].tip, lang).c_str());
    }
}

} // namespace zuvio
