#include "app/soundboard/ui/headphones_prompt.h"

#include "app/audio/endpoint_rescan.h"

#include <imgui.h>

#include <cfloat>
#include <string>

namespace zuvio {

void drawHeadphonesChangedPrompt(AudioEngine& engine, bool settingsOrSetupShown) {
    EndpointCatalogue& cat = engine.catalogue;
    if (settingsOrSetupShown || cat.suggestedHeadphonesId.empty()) return;
    const int index = SuggestedHeadphonesIndex(cat);
    if (index < 1) {
        cat.suggestedHeadphonesId.clear();
        return;
    }
    // A copy: SelectHeadphones below may change the catalogue during this frame.
    const std::string name = cat.renderList[static_cast<std::size_t>(index)].name;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x - 20.0f, viewport->Pos.y + 18.0f),
        ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(370.0f, 0.0f), ImVec2(370.0f, FLT_MAX));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##headphonesChanged", nullptr, flags)) {
        ImGui::TextUnformatted("Tai nghe đã thay đổi");
        // The device name is data: it goes in as an argument, never as the format.
        ImGui::TextWrapped("Dùng %s để nghe trong Zuvio?", name.c_str());
        if (cat.headphonesFailed) {
            ImGui::TextWrapped("%s", "Chưa mở được tai nghe. Bạn có thể thử lại.");
        }
        if (ImGui::Button("Có##switchMonitor", ImVec2(82.0f, 30.0f))) {
            const bool ok = SelectHeadphones(engine, index);
            cat.headphonesFailed = !ok;
        }
        ImGui::SameLine();
        if (ImGui::Button("Không##keepMonitor", ImVec2(82.0f, 30.0f))) {
            DeclineHeadphonesSuggestion(cat);
        }
    }
    ImGui::End();
}

} // namespace zuvio
