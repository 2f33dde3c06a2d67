#include "app/soundboard/ui/main_frame.h"

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_diagnostic.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/ui/device_hint.h"
#include "foundation/translate_text.h"

#include <imgui.h>

#include <string>

namespace zuvio {

namespace {
constexpr float kSidebarWidth = 166.0f;
constexpr float kSidebarButtonHeight = 36.0f;

bool SidebarButton(const std::string& label, bool highlighted) {
    if (highlighted)
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool pressed = ImGui::Button(label.c_str(), ImVec2(-1, kSidebarButtonHeight));
    if (highlighted) ImGui::PopStyleColor();
    return pressed;
}

void drawSidebar(const PageContext& ctx, Navigation& nav) {
    ImGui::BeginChild("##sidebar", ImVec2(kSidebarWidth, 0), false);
    ImGui::PushFont(ctx.fonts.title);
    ImGui::TextUnformatted("Zuvio");
    ImGui::PopFont();
    ImGui::Spacing();

    if (SidebarButton("Soundboard##navSoundboard", nav.SoundboardShown())) {
        nav.settingsShown = nav.djShown = nav.pianoShown = false;
    }
    SidebarButton("DJ##navDj", nav.djShown && !nav.settingsShown);
    SidebarButton("Piano##navPiano", nav.pianoShown && !nav.settingsShown);
    SidebarButton(TranslateText("Thư viện Zuvio##navLibrary", ctx.Language()), false);

    const float bottom =
        ImGui::GetWindowHeight() - kSidebarButtonHeight - ImGui::GetStyle().WindowPadding.y;
    if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
    if (SidebarButton(TranslateText("Cài đặt##navSettings", ctx.Language()), nav.settingsShown))
        nav.settingsShown = true;
    ImGui::EndChild();
}

void drawContent(PageContext& ctx, const Navigation& nav, MainFrameState& state) {
    ImGui::BeginChild("##mainContent", ImVec2(0, 0), false);
    if (nav.SoundboardShown()) {
        drawSoundboardPage(ctx, state.soundboard);
        ImGui::EndChild();
        return;
    }
    ImGui::PushFont(ctx.fonts.title);
    ImGui::TextUnformatted(nav.settingsShown ? TranslateText("Cài đặt", ctx.Language()).c_str()
                                             : "Soundboard");
    ImGui::PopFont();
    ImGui::TextDisabled("%s", ctx.Language() == UiLanguage::Vi
                                  ? "Bàn phím âm thanh cho game thủ và streamer."
                                  : "A soundboard for gamers and streamers.");
    if (ctx.devices) {
        const EndpointHint hint = DiagnoseEndpoints(
            ctx.devices->catalogue, CollectDeviceFacts(ctx.devices->Engine(), nav.setupNeeded));
        const std::string line = DeviceHintLine(hint, ctx.Language());
        if (!line.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.96f, 0.72f, 0.30f, 1.0f));
            ImGui::TextWrapped("%s", line.c_str());
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}
} // namespace

CloseChoice drawMainFrame(PageContext& ctx, MainFrameState& state) {
    Navigation fallback;
    Navigation& nav = ctx.nav ? *ctx.nav : fallback;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground; // the frame clear paints it
    ImGui::Begin("##mainSurface", nullptr, flags);
    drawSidebar(ctx, nav);
    ImGui::SameLine();
    drawContent(ctx, nav, state);
    const CloseChoice choice = drawCloseDialog(ctx, state.closeDialog);
    ImGui::End();
    if (ctx.devices) {
        const HeadphonesAnswer answer = drawHeadphonesChangedPrompt(
            *ctx.devices, state.headphonesPrompt, nav.settingsShown || nav.setupNeeded);
        if (answer != HeadphonesAnswer::None) {
            if (std::optional<std::string> id = ctx.devices->HeadphonesToRemember())
                WriteMonitorEndpointFile(*id);
        }
    }
    return choice;
}

} // namespace zuvio
