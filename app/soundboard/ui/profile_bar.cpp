// The profile bar at the top of the soundboard: switch, new, folder, export and import, and
// the Pause / Resume button at the right.

#include "app/soundboard/ui/soundboard_page.h"

#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "app/session/session.h"
#include "app/soundboard/slot_operations.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

namespace zuvio::soundboard_ui {

namespace {

// Draws the soundboard's profile row: a combo of profile names, buttons for a new profile, the
// profiles folder, export and import, and a Pause / Resume button pushed to the right edge.
// drawProfileBar runs once per frame and re-reads the profile list from the store at most once a
// second into SoundboardPageState. A chosen or newly named profile goes through SwitchTo (the
// session when there is one, otherwise the store directly) and then AfterSwitch, which refreshes
// the list and resets slot editing state. The new-profile popup is opened by a flag set on one
// frame and drawn at the end of the same bar.
void RefreshProfiles(PageContext& ctx, SoundboardPageState& st) {
    st.profileListTime = ImGui::GetTime();
    st.profileList = ctx.profiles ? ctx.profiles->ListProfiles() : std::vector<std::string>{};
}

// The switch itself is the session's (the link table, the piano rule, the decks); without one
// (page tests) the store alone.
bool SwitchTo(PageContext& ctx, const std::string& name, bool create) {
    // With a session the store calls below are skipped entirely; the session's result is returned
    // as is.
    if (ctx.session)
        return create ? ctx.session->CreateProfile(name) : ctx.session->SwitchProfile(name);
    if (!ctx.profiles) return false;
    // Without a session, creating means making the folder first; a failed creation stops before
    // any switch is attempted.
    if (create && !ctx.profiles->CreateProfileFolder(name)) return false;
    if (!ctx.profiles->SwitchProfile(name)) return false;
    // The link table belongs to the profile, so it is reloaded only after the switch has
    // succeeded.
    if (ctx.sourceUrls) ctx.sourceUrls->Load();
    return true;
}

void AfterSwitch(PageContext& ctx, SoundboardPageState& st) {
    RefreshProfiles(ctx, st);
    if (ctx.operations) {
        // Slot indices from the old profile no longer mean anything: a pending swap is cancelled
        // and the edit buffers are refilled from the selected slot of the new profile.
        ctx.operations->swapSource = -1;
        ctx.operations->loadEditBuffers(ctx.operations->selected);
    }
    st.panelSlot = -1;
}

// A button that shows disabled with a tooltip saying why when `enabled` is false.
bool BarButton(const char* label, float width, bool enabled, const std::string& whyNot) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    ImGui::EndDisabled();
    // Disabled items report no hover unless AllowWhenDisabled is passed, so without it the reason
    // would never show; an empty reason shows no tooltip.
    if (!enabled && !whyNot.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", whyNot.c_str());
    return pressed;
}

void drawNewProfilePopup(PageContext& ctx, SoundboardPageState& st) {
    // The request flag is one-shot: it opens the popup once and starts from an empty name and no
    // error message.
    if (st.newProfileRequest) {
        ImGui::OpenPopup("NewProfilePopup");
        st.newProfileRequest = false;
        st.newProfileBuffer[0] = '\0';
        st.profileError.clear();
    }
    if (!ImGui::BeginPopup("NewProfilePopup")) return;
    ImGui::TextUnformatted(Tr(ctx, "Nhập tên hồ sơ:").c_str());
    ImGui::SetNextItemWidth(260);
    // Focus moves to the name field only on the frame the popup appears, so typing works at once
    // without stealing focus on later frames.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter =
        ImGui::InputText("##newProfileName", st.newProfileBuffer, sizeof st.newProfileBuffer,
                         ImGuiInputTextFlags_EnterReturnsTrue);
    RememberItem(st, "newProfileName");
    if (!st.profileError.empty())
        ImGui::TextColored(ImVec4(0.95f, 0.4f, 0.4f, 1), "%s", st.profileError.c_str());
    const std::string name = st.newProfileBuffer;
    // The disabled block starts after the input field, so Enter still reaches InputText with an
    // empty name; the check on the next lines ignores Enter in that case.
    ImGui::BeginDisabled(name.empty());
    const bool ok = ImGui::Button("OK##newProfileOk", ImVec2(100, 0));
    RememberItem(st, "newProfileOk");
    // A store is required even when a session handles the switch.
    if ((ok || (enter && !name.empty())) && ctx.profiles) {
        if (SwitchTo(ctx, name, true)) {
            AfterSwitch(ctx, st);
            st.newProfileBuffer[0] = '\0';
            ImGui::CloseCurrentPopup();
        } else {
            // On failure the popup stays open with the name kept, so the user can edit it and try
            // again.
            st.profileError = Tr(ctx, "Không dùng được tên hồ sơ này.");
        }
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button((Tr(ctx, "Hủy") + "##newProfileCancel").c_str(), ImVec2(100, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace

void drawProfileBar(PageContext& ctx, SoundboardPageState& st, float width) {
    // Refreshes when a second has passed since the last read, or when the clock reads earlier than
    // the stamp. For example, a stamp of 10.2 and a time of 11.2 refreshes.
    if (ImGui::GetTime() - st.profileListTime >= 1.0 || ImGui::GetTime() < st.profileListTime)
        RefreshProfiles(ctx, st);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // In a narrow layout the export and import buttons wrap onto a second line instead of
    // following the folder button.
    const bool narrow = width < kNarrowContentPx;

    const std::string current = ctx.profiles ? ctx.profiles->CurrentProfileName() : "Default";
    ImGui::SetNextItemWidth(230);
    // The switch runs after the list is drawn: it refreshes the list being walked.
    std::optional<std::string> chosen;
    if (ImGui::BeginCombo("##profileCombo", current.c_str())) {
        for (const std::string& name : st.profileList) {
            // Picking the profile that is already current does nothing.
            if (ImGui::Selectable(name.c_str(), name == current) && name != current) chosen = name;
        }
        ImGui::EndCombo();
    }
    if (chosen && SwitchTo(ctx, *chosen, false)) AfterSwitch(ctx, st);
    ImGui::SameLine();
    if (ImGui::Button((Tr(ctx, "Mới") + "##newProfile").c_str(), ImVec2(72, 0)))
        st.newProfileRequest = true;
    RememberItem(st, "newProfile");
    ImGui::SameLine();
    if (ImGui::Button((Tr(ctx, "Thư mục") + "##profilesFolder").c_str(), ImVec2(76, 0)) &&
        ctx.profiles)
        ctx.profiles->OpenProfilesFolder();
    if (!narrow) ImGui::SameLine();
    const std::string soon = Tr(ctx, "Sắp có trong bản tới.");
    const bool transfer = ctx.session && ctx.session->ImportExportAvailable();
    BarButton((Tr(ctx, "Xuất") + "##exportProfile").c_str(), 78, transfer, soon);
    ImGui::SameLine();
    BarButton((Tr(ctx, "Nhập") + "##importProfile").c_str(), 78, transfer, soon);

    // Pause / Resume at the right of the last line.
    const SoundboardSwitches& sw = Switches(ctx, st);
    // Counts as running when either music hearing or the keyboard is on, so one active switch is
    // enough to show Pause.
    const bool running = sw.hearMusic || sw.keyboard;
    // Puts the button's left edge 135 px before the bar's right end, but never left of where the
    // cursor already is. For example, start.x 100 and width 800 give a target of 765; with the
    // cursor at screen x 500, the offset added is 265.
    ImGui::SameLine(
        std::max(ImGui::GetCursorPosX(),
                 ImGui::GetCursorPosX() + (start.x + width - 135) - ImGui::GetCursorScreenPos().x));
    if (running) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.42f, 0.14f, 0.17f, 1));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.55f, 0.18f, 0.22f, 1));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.11f, 0.42f, 0.30f, 1));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.14f, 0.52f, 0.37f, 1));
    }
    // The ### id keeps one widget identity while the label swaps between the two words.
    const std::string pauseLabel = Tr(ctx, running ? "Tạm dừng" : "Tiếp tục") + "###pauseResume";
    const bool pauseClicked = ImGui::Button(pauseLabel.c_str(), ImVec2(115, 0));
    RememberItem(st, "pauseResume");
    if (pauseClicked) {
        if (running) {
            // Pause remembers both switches before turning switches 1 and 2 off; Resume gives them
            // back those remembered values rather than turning both on.
            st.pausedHearMusic = sw.hearMusic;
            st.pausedKeyboard = sw.keyboard;
            SetSwitch(ctx, st, 1, false);
            SetSwitch(ctx, st, 2, false);
        } else {
            const bool hear = st.pausedHearMusic, keys = st.pausedKeyboard;
            SetSwitch(ctx, st, 1, hear);
            SetSwitch(ctx, st, 2, keys);
        }
    }
    // Each branch above pushed exactly two colours.
    ImGui::PopStyleColor(2);
    drawNewProfilePopup(ctx, st);
}

} // namespace zuvio::soundboard_ui
