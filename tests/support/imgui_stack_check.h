#pragma once
// Checks that a piece of drawing leaves ImGui's stacks as it found them: every push popped,
// every Begin ended. A pop without its push underflows the stack, which aborts the program
// wherever ImGui's asserts are compiled in (Debian's package has them), and a push without
// its pop trips the check at the window's End. DrawBalanced puts a spare entry under the
// colour, style-variable and font stacks, so one pop too many eats the spare instead of
// aborting, and reports both kinds as text; afterwards it puts the stacks back so the frame
// can end and the next check starts clean.
//
// Use it around the drawing of a page or a widget inside a window:
//     EXPECT_EQ(test::DrawBalanced([&] { drawPianoToolbar(...); }), "");

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

namespace zuvio::test {

struct ImGuiStackSizes {
    int color = 0, styleVar = 0, font = 0, disabled = 0, itemFlags = 0, group = 0, popup = 0,
        window = 0, id = 0, focusScope = 0;

    static ImGuiStackSizes Now() {
        const ImGuiContext& g = *GImGui;
        ImGuiStackSizes s;
        s.color = g.ColorStack.Size;
        s.styleVar = g.StyleVarStack.Size;
        s.font = g.FontStack.Size;
        s.disabled = g.DisabledStackSize;
        s.itemFlags = g.ItemFlagsStack.Size;
        s.group = g.GroupStack.Size;
        s.popup = g.BeginPopupStack.Size;
        s.window = g.CurrentWindowStack.Size;
        s.id = g.CurrentWindow ? g.CurrentWindow->IDStack.Size : 0;
        s.focusScope = g.FocusScopeStack.Size;
        return s;
    }
};

// What moved between `before` and `after`, one "name before -> after" per stack; empty when
// nothing did.
inline std::string DescribeStackChanges(const ImGuiStackSizes& before,
                                        const ImGuiStackSizes& after) {
    std::string out;
    auto check = [&out](const char* name, int a, int b) {
        if (a == b) return;
        if (!out.empty()) out += "; ";
        out += std::string(name) + " " + std::to_string(a) + " -> " + std::to_string(b);
    };
    check("PushStyleColor/PopStyleColor", before.color, after.color);
    check("PushStyleVar/PopStyleVar", before.styleVar, after.styleVar);
    check("PushFont/PopFont", before.font, after.font);
    check("BeginDisabled/EndDisabled", before.disabled, after.disabled);
    check("PushItemFlag/PopItemFlag", before.itemFlags, after.itemFlags);
    check("BeginGroup/EndGroup", before.group, after.group);
    check("BeginPopup/EndPopup", before.popup, after.popup);
    check("Begin/End (windows)", before.window, after.window);
    if (before.window == after.window) check("PushID/PopID", before.id, after.id);
    check("PushFocusScope/PopFocusScope", before.focusScope, after.focusScope);
    return out;
}

// Runs `draw` (inside a window of the current frame) and returns which stacks it left
// unbalanced, or an empty text.
inline std::string DrawBalanced(const std::function<void()>& draw) {
    ImGuiContext& g = *GImGui;
    const ImGuiStackSizes outer = ImGuiStackSizes::Now();
    ImGui::PushStyleColor(ImGuiCol_Text, g.Style.Colors[ImGuiCol_Text]);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, g.Style.Alpha);
    ImGui::PushFont(ImGui::GetFont());
    const ImGuiStackSizes before = ImGuiStackSizes::Now();
    draw();
    const std::string report = DescribeStackChanges(before, ImGuiStackSizes::Now());

    // Put everything back to where it stood before the spares, so the frame can end.
    while (g.CurrentWindowStack.Size > before.window) {
        if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow)
            ImGui::EndChild();
        else
            ImGui::End();
    }
    while (g.CurrentWindow && g.CurrentWindow->IDStack.Size > before.id)
        ImGui::PopID();
    while (g.GroupStack.Size > before.group)
        ImGui::EndGroup();
    while (g.DisabledStackSize > before.disabled)
        ImGui::EndDisabled();
    while (g.ItemFlagsStack.Size > before.itemFlags)
        ImGui::PopItemFlag();
    while (g.ColorStack.Size > outer.color)
        ImGui::PopStyleColor();
    while (g.StyleVarStack.Size > outer.styleVar)
        ImGui::PopStyleVar();
    while (g.FontStack.Size > outer.font)
        ImGui::PopFont();
    return report;
}

} // namespace zuvio::test
