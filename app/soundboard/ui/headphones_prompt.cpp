/*
 * Shows a small corner window that offers the catalogue's suggested headphones and reports the
 * user's answer. Each frame it checks the suggestion and keeps per-suggestion state in
 * HeadphonesPromptState. A Yes goes to AudioDevices::SelectHeadphones and a No to
 * DeclineHeadphonesSuggestion.
 */
#include "app/soundboard/ui/headphones_prompt.h"

#include <imgui.h>

#include <cfloat>
#include <string>

namespace zuvio {

HeadphonesAnswer drawHeadphonesChangedPrompt(AudioDevices& devices, HeadphonesPromptState& state,
                                             bool settingsOrSetupShown) {
    EndpointCatalogue& cat = devices.catalogue;
    // Clearing this even while the prompt is hidden means a later suggestion for the same device
    // id still counts as new, which resets its failure flag.
    if (cat.suggestedHeadphonesId.empty()) state.shownFor.clear(); // the next one starts afresh
    if (settingsOrSetupShown || cat.suggestedHeadphonesId.empty()) return HeadphonesAnswer::None;
    const AudioEndpoint* suggested = SuggestedHeadphones(cat);
    // A suggestion whose endpoint is no longer in the catalogue is dropped here, so it is not
    // looked up again on later frames.
    if (!suggested) {
        cat.suggestedHeadphonesId.clear();
        return HeadphonesAnswer::None;
    }
    // A new suggestion starts without the last one's failure.
    if (state.shownFor != cat.suggestedHeadphonesId) {
        state.shownFor = cat.suggestedHeadphonesId;
        state.failed = false;
    }
    // Copies: SelectHeadphones below may change the catalogue during this frame.
    const std::string name = suggested->name;
    const std::string id = suggested->id;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot (1, 0) anchors the window's top-right corner 20 px from the right edge and 18 px
    // from the top.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x - 20.0f, viewport->Pos.y + 18.0f),
        ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    // Width is fixed at 370 px and height is unbounded, so AlwaysAutoResize sets the height from
    // the wrapped text.
    ImGui::SetNextWindowSizeConstraints(ImVec2(370.0f, 0.0f), ImVec2(370.0f, FLT_MAX));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize;
    HeadphonesAnswer answer = HeadphonesAnswer::None;
    if (ImGui::Begin("##headphonesChanged", nullptr, flags)) {
        ImGui::TextUnformatted("Tai nghe đã thay đổi");
        // The device name is data: it goes in as an argument, never as the format.
        ImGui::TextWrapped("Dùng %s để nghe trong Zuvio?", name.c_str());
        if (state.failed) {
            ImGui::TextWrapped("%s", "Chưa mở được tai nghe. Bạn có thể thử lại.");
        }
        if (ImGui::Button("Có##switchMonitor", ImVec2(82.0f, 30.0f))) {
            // A failed open leaves the answer at None, so the caller remembers nothing. The error
            // line then stays until a later Yes succeeds or a new suggestion arrives.
            state.failed = !devices.SelectHeadphones(id);
            if (!state.failed) answer = HeadphonesAnswer::Switched;
        }
        ImGui::SameLine();
        if (ImGui::Button("Không##keepMonitor", ImVec2(82.0f, 30.0f))) {
            devices.DeclineHeadphonesSuggestion();
            answer = HeadphonesAnswer::Kept;
        }
    }
    // End runs whether or not Begin returned true, as ImGui requires.
    ImGui::End();
    return answer;
}

} // namespace zuvio
