/*
 * Sets the program's ImGui look: starting from ImGui's dark preset, it rounds windows, popups and
 * controls, removes their borders, widens padding and spacing, and replaces twelve preset colours
 * around one shared accent.
 */
#include "app/soundboard/ui/main_frame.h"

#include <imgui.h>

namespace zuvio {

void ApplyVisualStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    // The preset goes first because it rewrites the whole colour table; overrides set before it
    // would be lost.
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 10.0f;
    style.ChildRounding = 10.0f;
    style.FrameRounding = 8.0f;
    style.PopupRounding = 10.0f;
    style.GrabRounding = 8.0f;
    style.ScrollbarRounding = 8.0f;
    style.WindowBorderSize = 0.0f;
    style.ChildBorderSize = 0.0f;
    style.PopupBorderSize = 0.0f;
    style.WindowPadding = ImVec2(12, 12);
    style.ItemSpacing = ImVec2(10, 10);
    style.FramePadding = ImVec2(10, 6);

    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = ImVec4(0.043f, 0.055f, 0.075f, 1.0f); // rgb(11, 14, 19)
    c[ImGuiCol_ChildBg] = ImVec4(0.075f, 0.090f, 0.118f, 1.0f);
    c[ImGuiCol_PopupBg] = ImVec4(0.090f, 0.106f, 0.141f, 1.0f);
    c[ImGuiCol_Text] = ImVec4(0.925f, 0.933f, 0.957f, 1.0f); // rgb(236, 238, 244)
    c[ImGuiCol_TextDisabled] = ImVec4(0.560f, 0.590f, 0.650f, 1.0f);
    c[ImGuiCol_Button] = ImVec4(0.125f, 0.145f, 0.188f, 1.0f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.180f, 0.208f, 0.267f, 1.0f);
    // Pressed buttons use the same accent as selected headers, which show it at 55% and 75%
    // opacity.
    c[ImGuiCol_ButtonActive] = ImVec4(0.275f, 0.345f, 0.961f, 1.0f);
    c[ImGuiCol_FrameBg] = ImVec4(0.110f, 0.129f, 0.169f, 1.0f);
    c[ImGuiCol_Header] = ImVec4(0.275f, 0.345f, 0.961f, 0.55f);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.275f, 0.345f, 0.961f, 0.75f);
    // Open modals darken everything behind them with black at 55% opacity.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.55f);
}

} // namespace zuvio
