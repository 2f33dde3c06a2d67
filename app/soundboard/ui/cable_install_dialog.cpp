/*
 * Drives the virtual-cable installation from the UI. installVirtualCable stops audio and starts
 * the installer. TakeFinishedInstallation reopens the devices once the run ends, then picks the
 * result dialog from the status and from whether the cable is now listed. drawDriverInstallModal
 * opens itself whenever the installer is running or holds a dialog: it shows a spinner during the
 * run, then the result until it is dismissed.
 */
#include "app/soundboard/ui/cable_install_dialog.h"

#include "app/session/session.h"

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_names.h"
#include "app/soundboard/ui/frame_widgets.h"
#include "app/soundboard/ui/nav_icons.h"
#include "foundation/translate_text.h"

#include <imgui.h>

namespace zuvio {

namespace {
constexpr const char* kModalId = "DriverInstallModal";

// True when any render endpoint in the catalogue is the program's own cable; false on an empty
// list.
bool OwnCableListed(const AudioDevices& devices) {
    for (const AudioEndpoint& e : devices.catalogue.renderList) {
        if (IsZuvioCableEndpoint(e)) return true;
    }
    return false;
}
} // namespace

void installVirtualCable(PageContext& ctx, CableInstaller& installer,
                         const CableInstaller::RunTool& run) {
    if (installer.Busy()) return; // one installation per double click
    // Audio is stopped only if the engine is running; TakeFinishedInstallation reopens the devices
    // later.
    if (ctx.engine && ctx.engine->IsRunning()) ctx.engine->StopAudio();
    installer.Start(run);
}

bool TakeFinishedInstallation(PageContext& ctx, CableInstaller& installer) {
    InstallStatus status = InstallStatus::None;
    // Returns false without touching anything until the installer reports a finished run.
    if (!installer.TakeFinished(&status)) return false;
    bool seen = false;
    // The devices start again in every case, on a new connection that sees the new sink.
    if (ctx.session)
        ctx.session->ReopenDevices();
    else if (ctx.devices)
        ctx.devices->Reopen();
    // The listing check runs after the reopen so it sees the refreshed catalogue; without devices,
    // seen stays false.
    if (ctx.devices) seen = OwnCableListed(*ctx.devices);
    installer.dialog = DialogForStatus(status, seen);
    return true;
}

void drawDriverInstallModal(PageContext& ctx, CableInstaller& installer) {
    const bool running = installer.Running();
    if (!running && installer.dialog == InstallDialog::None) return;
    // Opening here, each frame the modal is needed, means a started run or a pending result is
    // enough to show it.
    if (!ImGui::IsPopupOpen(kModalId)) ImGui::OpenPopup(kModalId);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 210));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal(kModalId, nullptr, flags)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 mark(origin.x + 22, origin.y + 22);
    ImGui::Indent(58);
    // This branch draws the spinner and returns early, so the result and the close button appear
    // only after the run ends.
    if (running) {
        drawSpinner(dl, mark, 17, static_cast<float>(ImGui::GetTime()),
                    ImGui::ColorConvertFloat4ToU32(kAccent));
        ImGui::PushFont(ctx.fonts.smallBold);
        ImGui::TextUnformatted("Đang cài đặt mic ảo Zuvio");
        ImGui::PopFont();
        ImGui::TextWrapped("Vui lòng chờ trong giây lát và đừng tắt ứng dụng nhé. Âm thanh có thể "
                           "tạm ngắt vài giây trong lúc cài.");
        ImGui::Unindent(58);
        ImGui::EndPopup();
        return;
    }

    struct Result {
        bool ok;
        const char* title;
        const char* body;
    };
    // Vietnamese in both languages, as the installation dialog always was.
    static const Result kResults[] = {
        {true, "Cài đặt thành công!",
         "Mic ảo đã sẵn sàng. Trong game hoặc Discord, hãy chọn Zuvio Virtual Microphone."},
        {true, "Cài đặt thành công!",
         "Đã tạo cáp âm thanh ảo, nhưng hệ thống chưa thấy thiết bị mới. Hãy quét lại thiết bị."},
        {false, "Không thể cài đặt",
         "Chưa cài được mic ảo. Hãy kiểm tra máy chủ âm thanh (PulseAudio hoặc PipeWire) đang chạy "
         "rồi thử lại."},
        {false, "Chưa khôi phục được loa mặc định",
         "Đã cài cáp ảo, nhưng hệ thống không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy "
         "chọn lại loa hoặc tai nghe trong cài đặt âm thanh của hệ thống."},
    };
    // Dialog values 1..4 map to entries 0..3; any other value shows the third entry, a failure.
    const int index = static_cast<int>(installer.dialog) - 1;
    const Result& r = kResults[index < 0 || index > 3 ? 2 : index];
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(r.ok ? kSuccess : kDanger);
    dl->AddCircleFilled(mark, 18, colour, 24);
    drawIcon(dl, r.ok ? "check" : "cross", mark, 20, IM_COL32(255, 255, 255, 255));
    ImGui::PushFont(ctx.fonts.smallBold);
    ImGui::TextUnformatted(r.title);
    ImGui::PopFont();
    // TranslateText is called with Vietnamese forced, so the body stays Vietnamese whatever the UI
    // language.
    ImGui::TextWrapped("%s", TranslateText(r.body, UiLanguage::Vi).c_str());
    ImGui::Unindent(58);
    // The sound server's cable needs no restart of the computer, so there is no restart
    // button: one button ends the result.
    const float bottom = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y - 36;
    if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - 160);
    // Dismissing and closing happen together; the modal returns only when the installer runs again
    // or holds a new dialog.
    if (ColourButton("Đóng##installClose", r.ok ? kAccent : ImVec4(0.20f, 0.23f, 0.29f, 1.0f),
                     ImVec2(160, 36))) {
        installer.Dismiss();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace zuvio
