#include "app/soundboard/ui/main_frame.h"

#include "app/audio/endpoint_diagnostic.h"
#include "app/soundboard/ui/headphones_prompt.h"
#include "app/soundboard/ui/close_dialog.h"
#include "app/shell/ui/shell_state.h"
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

void drawSidebar(ShellState& shell) {
    ImGui::BeginChild("##sidebar", ImVec2(kSidebarWidth, 0), false);
    ImGui::PushFont(shell.fonts.title);
    ImGui::TextUnformatted("Zuvio");
    ImGui::PopFont();
    ImGui::Spacing();

    const bool soundboard = !shell.settingsShown && !shell.djShown && !shell.pianoShown;
    if (SidebarButton("Soundboard##navSoundboard", soundboard)) {
        shell.settingsShown = shell.djShown = shell.pianoShown = false;
    }
    SidebarButton("DJ##navDj", shell.djShown && !shell.settingsShown);
    SidebarButton("Piano##navPiano", shell.pianoShown && !shell.settingsShown);
    SidebarButton(TranslateText("Thư viện Zuvio##navLibrary", shell.language), false);

    const float bottom =
        ImGui::GetWindowHeight() - kSidebarButtonHeight - ImGui::GetStyle().WindowPadding.y;
    if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
    if (SidebarButton(TranslateText("Cài đặt##navSettings", shell.language), shell.settingsShown))
        shell.settingsShown = true;
    ImGui::EndChild();
}

void drawContent(ShellState& shell) {
    ImGui::BeginChild("##mainContent", ImVec2(0, 0), false);
    ImGui::PushFont(shell.fonts.title);
    ImGui::TextUnformatted(shell.settingsShown ? TranslateText("Cài đặt", shell.language).c_str()
                                               : "Soundboard");
    ImGui::PopFont();
    ImGui::TextDisabled("%s", shell.language == UiLanguage::Vi
                                  ? "Bàn phím âm thanh cho game thủ và streamer."
                                  : "A soundboard for gamers and streamers.");
    if (shell.engine) {
        if (std::optional<std::string> hint =
                EndpointDiagnostic(*shell.engine, shell.language, shell.setupNeeded)) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.96f, 0.72f, 0.30f, 1.0f));
            ImGui::TextWrapped("%s", hint->c_str());
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}
} // namespace

void drawMainFrame(ShellState& shell) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground; // the frame clear paints it
    ImGui::Begin("##mainSurface", nullptr, flags);
    drawSidebar(shell);
    ImGui::SameLine();
    drawContent(shell);
    shell.closeChoice = drawCloseDialog(shell);
    ImGui::End();
    if (shell.engine)
        drawHeadphonesChangedPrompt(*shell.engine, shell.settingsShown || shell.setupNeeded);
}

} // namespace zuvio
