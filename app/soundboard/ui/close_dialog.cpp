/*
 * Draws the close-choice modal on each frame while a close request is pending. It opens the popup,
 * centres it, and shows the logo (or a text mark), an X button and two coloured buttons. It then
 * turns the click into a CloseChoice. The request flag is the only state it shares with the
 * caller, and any choice other than None clears it.
 */
#include "app/soundboard/ui/close_dialog.h"

#include <imgui.h>

namespace zuvio {

namespace {
// Pushes three button colours: the hovered shade is each channel times 1.12 and the pressed shade
// times 0.88. For example, a red of 0.5 becomes 0.56 hovered and 0.44 pressed. Alpha is forced to
// 1, and the three pushes are matched by PopStyleColor(3).
bool ColouredButton(const char* label, ImVec4 colour, ImVec2 size) {
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                          ImVec4(colour.x * 1.12f, colour.y * 1.12f, colour.z * 1.12f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                          ImVec4(colour.x * 0.88f, colour.y * 0.88f, colour.z * 0.88f, 1.0f));
    bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(3);
    return pressed;
}

// One explanation row: the heading in normal text, then its description greyed on the same line.
void ExplainLine(const char* head, const char* text) {
    ImGui::TextUnformatted(head);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", text);
}
} // namespace

CloseChoice drawCloseDialog(const PageContext& ctx, CloseDialogState& state) {
    if (!state.requested) return CloseChoice::None;
    constexpr const char* kId = "CloseChoiceModal";
    // Opens the popup only when it is not already open, so it stays open across frames while
    // requested.
    if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);

    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    // The pivot of (0.5, 0.5) puts the window's centre, not its corner, on the viewport centre.
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    CloseChoice choice = CloseChoice::None;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    // When the popup is not drawn this frame, None is returned and the request stays set.
    if (!ImGui::BeginPopupModal(kId, nullptr, flags)) return choice;

    // A logo id of 0 means there is no texture, so two letters are drawn in the title font
    // instead.
    if (ctx.logo.id != 0) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(ctx.logo.id)),
                     ImVec2(48, 48));
    } else {
        ImGui::PushFont(ctx.fonts.title);
        ImGui::TextUnformatted("ZV");
        ImGui::PopFont();
    }
    // Offsets by the button's own 28 px so the X ends at the right edge of the content region.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 28);
    if (ImGui::Button("X##closeX", ImVec2(28, 28))) choice = CloseChoice::Cancel;

    ImGui::Spacing();
    ExplainLine("Ẩn app:", "Chạy ngầm trong hệ thống");
    ExplainLine("Tắt app:", "Thoát hoàn toàn");
    ImGui::Spacing();

    if (ColouredButton("Ẩn app##closeHide", ImVec4(70 / 255.f, 88 / 255.f, 245 / 255.f, 1),
                       ImVec2(196, 44)))
        choice = CloseChoice::Hide;
    ImGui::SameLine(0, 10);
    if (ColouredButton("Tắt app##closeExit", ImVec4(204 / 255.f, 56 / 255.f, 71 / 255.f, 1),
                       ImVec2(196, 44)))
        choice = CloseChoice::Exit;

    // Clearing the request here is what ends the dialog, whether the choice was Cancel, Hide or
    // Exit.
    if (choice != CloseChoice::None) {
        state.requested = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return choice;
}

} // namespace zuvio
