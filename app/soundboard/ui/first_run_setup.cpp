/*
 * Draws the first-run audio setup modal while the navigation state says setup is needed. It shows
 * three device combos with rescan and help buttons, a mic level meter, and a diagnostic hint when
 * the chosen cable is not in the render list. An install button appears when no cable exists,
 * followed by four switches and OK. Device choices go to AudioDevices, with headphones routed
 * through the Session when present; the switches write only through the Session. OK clears
 * setupNeeded, and drawAbove runs on every path so other modals can stack inside this one.
 */
#include "app/soundboard/ui/first_run_setup.h"

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_names.h"
#include "app/audio/slot_set.h"
#include "app/session/session.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/ui/device_hint.h"
#include "app/soundboard/ui/device_pickers.h"
#include "app/soundboard/ui/frame_widgets.h"
#include "app/soundboard/ui/nav_icons.h"
#include "foundation/translate_text.h"

#include <imgui.h>

#include <string>

namespace zuvio {

namespace {
constexpr const char* kSetupId = "InitialAudioSetup";
constexpr float kComboWidth = 540.0f;

// Translates with the page's current language.
std::string T(const PageContext& ctx, const char* text) {
    return TranslateText(text, ctx.Language());
}

// A square button whose click is ignored; it exists to show `tip`, wrapped at 26 font sizes, while
// hovered.
void HelpMark(const char* id, const std::string& tip) {
    ImGui::SameLine(0, 6);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.16f, 0.19f, 0.25f, 1.0f));
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
        ImGui::TextUnformatted(tip.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void RescanButton(PageContext& ctx, const char* id) {
    ImGui::SameLine(0, 6);
    const std::string tip = T(ctx, "Quet lai danh sach thiet bi am thanh");
    if (IconButton(id, "refresh", ImGui::GetFrameHeight(), tip.c_str())) ctx.devices->Rescan(false);
}

// One of the dialog's combos; `emptyText` when nothing is chosen.
void SetupCombo(PageContext& ctx, PickerKind kind, const char* id, const std::string& emptyText) {
    AudioDevices& devices = *ctx.devices;
    const EndpointCatalogue& cat = devices.catalogue;
    const bool capture = kind == PickerKind::Microphone;
    const std::vector<AudioEndpoint>& list = capture ? cat.captureList : cat.renderList;
    // Picks the same catalogue id as the pickers elsewhere: microphone, cable, otherwise
    // headphones.
    const std::string& selectedId = kind == PickerKind::Microphone   ? cat.microphoneId
                                    : kind == PickerKind::VirtualMic ? cat.cableId
                                                                     : cat.headphonesId;
    // Entry 0 is the placeholder: it switches the virtual mic off, or means the default endpoint
    // for the other kinds.
    auto name = [&](int i) {
        if (i == 0) {
            return kind == PickerKind::VirtualMic ? T(ctx, "Tắt đầu ra mic ảo")
                                                  : T(ctx, kDefaultEndpointName);
        }
        const std::string& n = list[static_cast<size_t>(i)].name;
        return n.empty() ? T(ctx, "(Thiet bi khong ten)") : n;
    };
    // An empty list, a non-empty id resolving to 0, or an empty headphones id shows emptyText; an
    // empty microphone or cable id shows entry 0.
    const int selected = selectedId.empty() ? 0 : FindEndpointById(list, selectedId);
    std::string preview;
    if (list.empty() || (selected == 0 && !selectedId.empty()) ||
        (selectedId.empty() && kind == PickerKind::Headphones))
        preview = emptyText;
    else
        preview = name(selected);
    ImGui::SetNextItemWidth(kComboWidth);
    if (ImGui::BeginCombo(id, preview.c_str())) {
        int choice = -1;
        for (int i : PickerEntries(cat, kind)) {
            ImGui::PushID(i);
            // Selection is compared by id, so the mark follows the device rather than its
            // position.
            const bool isSelected = IdAt(list, i) == selectedId;
            if (ImGui::Selectable(name(i).c_str(), isSelected)) choice = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
        // The choice is applied after EndCombo, since selecting may change the catalogue that was
        // being drawn.
        if (choice >= 0) {
            const std::string chosen = IdAt(list, choice);
            if (kind == PickerKind::Microphone) {
                devices.SelectMicrophone(chosen);
            } else if (kind == PickerKind::VirtualMic) {
                devices.SelectCable(chosen);
            } else {
                // Entry 0 takes the automatic choice; a pending suggestion is answered.
                if (ctx.session)
                    ctx.session->SelectHeadphones(chosen);
                else
                    devices.SelectHeadphones(chosen);
                // Runs after every headphones choice, entry 0 included.
                devices.DeclineHeadphonesSuggestion();
            }
        }
    }
}

// Draws 32 dots 16 px apart in a 512×12 area, and dot i lights when peak exceeds i/32. For
// example, peak 0.5 lights dots 0 to 15. Dots 28 to 31 use the danger colour, so red shows only
// above 28/32 = 0.875.
void MicDots(float peak) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(32 * 16, 12));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 32; ++i) {
        const bool lit = peak > static_cast<float>(i) / 32.0f;
        const ImU32 col = lit ? ImGui::ColorConvertFloat4ToU32(i > 27 ? kDanger : kSuccess)
                              : IM_COL32(48, 56, 72, 255);
        dl->AddCircleFilled(ImVec2(p.x + 6 + 16.0f * static_cast<float>(i), p.y + 6), 5, col, 12);
    }
}

void StepTitle(PageContext& ctx, const char* text) {
    ImGui::PushFont(ctx.fonts.smallBold);
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}
} // namespace

void drawInitialAudioSetup(PageContext& ctx, FirstRunSetupState& state, bool installRunning,
                           const std::function<void()>& drawAbove) {
    (void)state;
    // The session is told every frame whether the dialog is open, before the early return, so it
    // also learns when setup ends.
    if (ctx.session) ctx.session->SetFirstRunDialogOpen(ctx.nav && ctx.nav->setupNeeded);
    // Without nav, a pending setup or devices there is no dialog, but drawAbove still runs so
    // stacked modals keep showing.
    if (!ctx.nav || !ctx.nav->setupNeeded || !ctx.devices) {
        if (drawAbove) drawAbove();
        return;
    }
    AudioDevices& devices = *ctx.devices;
    const bool cableExists = devices.catalogue.cableFound;
    if (!ImGui::IsPopupOpen(kSetupId)) ImGui::OpenPopup(kSetupId);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The window is 40 px taller when no cable is found, to make room for the install button.
    ImGui::SetNextWindowSize(ImVec2(680, cableExists ? 465.0f : 505.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollbar;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 20));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 7));
    const bool open = ImGui::BeginPopupModal(kSetupId, nullptr, flags);
    // Both pushes are popped whether or not the popup opened, keeping the style stack balanced.
    ImGui::PopStyleVar(2);
    if (!open) {
        if (drawAbove) drawAbove();
        return;
    }

    ImGui::PushFont(ctx.fonts.title);
    ImGui::TextUnformatted("AUDIO DEVICE SETUP - Zuvio");
    ImGui::PopFont();
    ImGui::Separator();

    StepTitle(ctx, "1. Input Device (Microphone):");
    SetupCombo(ctx, PickerKind::Microphone, "##initMic", T(ctx, "Chua chon"));
    RescanButton(ctx, "##initMicRescan");
    HelpMark("?##initMicHelp", T(ctx, "Chon Micro thu am giong that cua ban."));
    MicDots(ctx.engine ? ctx.engine->MicPeak() : 0.0f);

    StepTitle(ctx, "2. Virtual Mic (Output to Game / Discord):");
    SetupCombo(ctx, PickerKind::VirtualMic, "##initLine", T(ctx, "Tắt đầu ra mic ảo"));
    RescanButton(ctx, "##initLineRescan");
    HelpMark("?##initLineHelp",
             T(ctx, "Chọn Zuvio Virtual Cable Input hoặc CABLE Input. Trong game hoặc Discord, "
                    "chọn Zuvio Virtual Microphone hoặc CABLE Output tương ứng."));
    // The hint is built only when the chosen cable id is missing from the render list and an
    // engine exists. It is recomputed from engine facts each frame.
    if (!FindEntry(devices.catalogue.renderList, devices.catalogue.cableId) && ctx.engine) {
        const EndpointHint hint =
            DiagnoseEndpoints(devices.catalogue, CollectDeviceFacts(*ctx.engine, true));
        const std::string line = DeviceHintLine(hint, ctx.Language());
        if (!line.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
            // Wraps at 624 px, the install button's width.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 624);
            ImGui::TextWrapped("%s", line.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
    }
    // The button only sets installRequested; the run itself is started elsewhere. It is disabled
    // while a run goes or without a desktop.
    if (!cableExists) {
        const std::string label =
            (installRunning ? T(ctx, "DANG MO TRINH CAI VB-CABLE... VUI LONG CHO!")
                            : T(ctx, "Cài mic ảo Zuvio")) +
            "###initInstall";
        ImGui::BeginDisabled(installRunning || !ctx.desktop);
        if (ColourButton(label.c_str(), kAccent, ImVec2(624, 32))) ctx.installRequested = true;
        ImGui::EndDisabled();
    }

    StepTitle(ctx, "3. Hear Myself (Headphones / Monitor):");
    SetupCombo(ctx, PickerKind::Headphones, "##initMon", T(ctx, "Tai nghe đã ngắt kết nối"));
    RescanButton(ctx, "##initMonRescan");
    HelpMark("?##initMonHelp", T(ctx, "Chon Tai nghe / Loa de nghe kiem am am thanh."));

    ImGui::Dummy(ImVec2(0, 4));
    // Four switches in two rows of two.
    const float column = 312.0f;
    // The second switch of each row goes at x0 + 312.
    const float x0 = ImGui::GetCursorPosX();
    // One owner of the switches: the session (the board shows the same values).
    Session* session = ctx.session;
    // Without a session the switches are disabled. Their values then come from prefs or a default
    // SoundboardSwitches, and nothing is stored.
    ImGui::BeginDisabled(!session);
    bool startWithLogin = ctx.prefs && ctx.prefs->startWithLogin;
    if (Switch("##initLogin", T(ctx, "Khởi động cùng hệ thống").c_str(), &startWithLogin,
               T(ctx, "Tu dong khoi dong cung Windows").c_str()) &&
        session)
        session->SetStartWithLogin(startWithLogin);
    ImGui::SameLine(x0 + column);
    SoundboardSwitches none;
    // `none` is default-constructed so the reference stays valid when there is no session.
    const SoundboardSwitches& sw = session ? session->Keys().shortcuts.switches : none;
    bool autoStop = sw.autoStop;
    if (Switch("##initAuto", T(ctx, "Tự ngắt").c_str(), &autoStop,
               T(ctx, "Tu dong ngat am thanh cu khi bam am thanh moi").c_str()) &&
        session)
        session->SetAutoStop(autoStop);
    bool hearMusic = sw.hearMusic;
    if (Switch("##initHearMusic", T(ctx, "Nghe nhạc").c_str(), &hearMusic,
               T(ctx, "Nghe lai nhac tren tai nghe cua ban").c_str()) &&
        session)
        session->SetHearMusic(hearMusic);
    ImGui::SameLine(x0 + column);
    bool keyboardOn = sw.keyboard;
    if (Switch("##initKeyboard", T(ctx, "Bàn phím").c_str(), &keyboardOn,
               T(ctx, "Su dung ban phim de phat am thanh khi choi game").c_str()) &&
        session)
        session->SetKeyboardPlayback(keyboardOn);
    ImGui::EndDisabled();

    // Pins OK to the bottom right: 24 px padding plus its 38 px height. The cursor only moves
    // down, so taller content is not overlapped.
    const float bottom = ImGui::GetWindowHeight() - 24 - 38;
    if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 24 - 180);
    // OK cannot be pressed while an install runs.
    ImGui::BeginDisabled(installRunning);
    if (ColourButton("OK##initOk", kAccent, ImVec2(180, 38))) {
        if (session) {
            session->RememberHeadphones();
            session->ReopenDevices(); // routes, then starts on the chosen headphones
            session->SetFirstRunDialogOpen(false);
        } else {
            // Without a session, the headphones id is written to the monitor file only when there
            // is one to remember, then devices reopen.
            if (std::optional<std::string> id = devices.HeadphonesToRemember())
                WriteMonitorEndpointFile(*id);
            devices.Reopen();
        }
        // Clearing setupNeeded stops the dialog from next frame on; nav was checked as non-null at
        // entry.
        ctx.nav->setupNeeded = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();

    // drawAbove runs before EndPopup, so anything it opens stacks over this modal.
    if (drawAbove) drawAbove();
    ImGui::EndPopup();
}

} // namespace zuvio
