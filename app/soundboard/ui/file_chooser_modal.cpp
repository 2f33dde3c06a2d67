// The file chooser drawn with ImGui, for when the desktop has no chooser to show (no GTK
// display, a failed start): folders first, then the files of the chosen filter.

#include "app/soundboard/ui/soundboard_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zuvio::soundboard_ui {

namespace fs = std::filesystem;

namespace {

// Rebuilds the entry list for folder, resetting the selection and the error first. Dot-names are
// skipped. Folders are always kept, and files are kept if allFiles is set or MatchesMediaFilter
// passes. If the folder cannot be opened, its error message is kept and the list stays empty.
void ListFolder(FileChooserState& c) {
    c.entries.clear();
    c.selectedEntry = -1;
    c.error.clear();
    std::error_code ec;
    // skip_permission_denied skips unreadable entries; a failure to open the folder itself is
    // reported through ec.
    fs::directory_iterator it(c.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        c.error = ec.message();
        return;
    }
    for (const fs::directory_entry& e : it) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.') continue; // hidden files, as file managers do
        std::error_code sec;
        // If is_directory fails it reports false, so such an entry is kept only by the file
        // filter.
        if (e.is_directory(sec) || c.allFiles || MatchesMediaFilter(e.path()))
            c.entries.push_back(e);
    }
    std::sort(c.entries.begin(), c.entries.end(), [](const auto& a, const auto& b) {
        std::error_code e1, e2;
        const bool da = a.is_directory(e1), db = b.is_directory(e2);
        // When exactly one of the two is a folder, the folder sorts first. Within each group names
        // compare byte by byte, so "B" sorts before "a".
        if (da != db) return da;
        return a.path().filename().string() < b.path().filename().string();
    });
    // Shows the listed folder in the path field; snprintf truncates a path longer than the buffer.
    std::snprintf(c.pathBuffer, sizeof c.pathBuffer, "%s", c.folder.string().c_str());
}

void EnterFolder(FileChooserState& c, const fs::path& folder) {
    c.folder = folder;
    ListFolder(c);
}

// Uses HOME when it names a directory; otherwise the working directory, which is an empty path if
// that lookup fails.
fs::path StartFolder() {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    if (home && fs::is_directory(home, ec)) return home;
    return fs::current_path(ec);
}

// The purpose is copied before it is reset, so ImportPickedFile still gets it. An empty path
// closes without importing. This must run inside the popup, because it calls CloseCurrentPopup.
void Finish(PageContext& ctx, SoundboardPageState& st, const fs::path& chosen) {
    const FilePickPurpose purpose = st.pickPurpose;
    st.pickPurpose = FilePickPurpose::None;
    st.chooser.open = false;
    ImGui::CloseCurrentPopup();
    if (!chosen.empty()) ImportPickedFile(ctx, st, st.pickSlot, purpose, chosen);
}

} // namespace

void drawFileChooserModal(PageContext& ctx, SoundboardPageState& st) {
    FileChooserState& c = st.chooser;
    // requestOpen is consumed once: it turns into the open state, relists the folder and opens the
    // popup.
    if (c.requestOpen) {
        c.requestOpen = false;
        c.open = true;
        // The folder is kept between openings, so the chooser reopens where it was left.
        if (c.folder.empty()) c.folder = StartFolder();
        ListFolder(c);
        ImGui::OpenPopup("FileChooserModal");
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 720×520 size is capped to the work area minus 40 px; for example, a 600 px wide work
    // area gives 560.
    const ImVec2 size(std::min(720.0f, vp->WorkSize.x - 40), std::min(520.0f, vp->WorkSize.y - 40));
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2),
        ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    if (!ImGui::BeginPopupModal("FileChooserModal", nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        // open is still true while the popup is not drawn, which means it closed without Finish,
        // so the pick is reset here.
        if (c.open) { // closed from outside (Esc): the pick ends without a file
            c.open = false;
            st.pickPurpose = FilePickPurpose::None;
        }
        return;
    }
    ImGui::PushFont(ctx.fonts.smallBold ? ctx.fonts.smallBold : ImGui::GetFont());
    ImGui::TextUnformatted(Tr(ctx, "Chọn file âm thanh").c_str());
    ImGui::PopFont();

    // Backspace goes up only when no item is active, so editing the path field does not change
    // folder; false disables key repeat.
    const bool backKey = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) &&
                         !ImGui::IsAnyItemActive();
    if (ImGui::Button((Tr(ctx, "Lên") + "##chooserUp").c_str()) || backKey) {
        // At the root the parent equals the folder itself, so the root check stops there.
        if (c.folder.has_parent_path() && c.folder != c.folder.root_path())
            EnterFolder(c, c.folder.parent_path());
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##chooserPath", c.pathBuffer, sizeof c.pathBuffer,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Enter in the path field: a directory is entered, and a regular file finishes at once
        // without the media filter. Anything else sets the error text.
        const fs::path typed = c.pathBuffer;
        std::error_code ec;
        if (fs::is_directory(typed, ec))
            EnterFolder(c, typed);
        else if (fs::is_regular_file(typed, ec)) {
            Finish(ctx, st, typed);
            // EndPopup is needed before returning because BeginPopupModal returned true.
            ImGui::EndPopup();
            return;
        } else
            c.error = Tr(ctx, "Không tìm thấy thư mục hoặc tệp này.");
    }

    const float footer = ImGui::GetFrameHeightWithSpacing() * 1.6f;
    ImGui::BeginChild("##chooserList", ImVec2(0, -footer), true);
    if (!c.error.empty()) ImGui::TextColored(ImVec4(0.95f, 0.4f, 0.4f, 1), "%s", c.error.c_str());
    // Double-click results are stored and acted on after the list, because EnterFolder rebuilds
    // entries while the loop reads them.
    fs::path openFolder, chosenFile;
    // The clipper draws only the visible rows of a long folder.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(c.entries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const fs::directory_entry& e = c.entries[i];
            std::error_code ec;
            const bool dir = e.is_directory(ec);
            const std::string label = e.path().filename().string() + (dir ? "/" : "");
            ImGui::PushID(i);
            if (ImGui::Selectable(label.c_str(), i == c.selectedEntry,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                c.selectedEntry = i;
                // A double-click on a folder opens it and on a file picks it; a single click only
                // selects.
                if (ImGui::IsMouseDoubleClicked(0)) (dir ? openFolder : chosenFile) = e.path();
            }
            ImGui::PopID();
        }
    }
    if (c.entries.empty() && c.error.empty())
        ImGui::TextDisabled("%s", Tr(ctx, "Thư mục trống.").c_str());
    ImGui::EndChild();
    if (!openFolder.empty()) EnterFolder(c, openFolder);

    ImGui::SetNextItemWidth(200);
    int filter = c.allFiles ? 1 : 0;
    const char* filters[] = {"Media Files", "All Files"};
    // Switching the filter relists the folder, which also clears the selection.
    if (ImGui::Combo("##chooserFilter", &filter, filters, 2)) {
        c.allFiles = filter == 1;
        ListFolder(c);
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 230);
    // The index is checked again because the list may have been rebuilt this frame.
    const bool haveFile =
        c.selectedEntry >= 0 && c.selectedEntry < static_cast<int>(c.entries.size());
    ImGui::BeginDisabled(!haveFile);
    // Open on a selected folder enters it instead of finishing.
    if (ImGui::Button((Tr(ctx, "Mở") + "##chooserOpen").c_str(), ImVec2(110, 0)) && haveFile) {
        const fs::directory_entry& e = c.entries[c.selectedEntry];
        std::error_code ec;
        if (e.is_directory(ec))
            EnterFolder(c, e.path());
        else
            chosenFile = e.path();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Escape cancels as well; Finish with an empty path closes without importing.
    if (ImGui::Button((Tr(ctx, "Hủy") + "##chooserCancel").c_str(), ImVec2(110, 0)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        Finish(ctx, st, {});
        ImGui::EndPopup();
        return;
    }
    // A file picked by double-click or Open finishes only after the footer is drawn, inside the
    // popup.
    if (!chosenFile.empty()) Finish(ctx, st, chosenFile);
    ImGui::EndPopup();
}

} // namespace zuvio::soundboard_ui
