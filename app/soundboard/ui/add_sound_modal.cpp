// The add-sound modal of an empty key, the link modal, and the keys' context menus.

#include "app/soundboard/ui/soundboard_page.h"

#include "app/session/session.h"

#include "app/audio/slot_set.h"
#include "app/soundboard/slot_operations.h"
#include "app/soundboard/text_shortening.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zuvio::soundboard_ui {

namespace {

// Puts the next window's centre (pivot 0.5, 0.5) at the centre of the main viewport's work area
// and sets its size every frame. A height of 0 lets ImGui fit the height to the content.
void CenterNextWindow(ImVec2 size) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2),
        ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
}

// A title at the left and a round "X" at the right; true when the X was clicked.
bool ModalHeader(const PageContext& ctx, const char* title) {
    // Falls back to the current font when no small bold font was loaded.
    ImGui::PushFont(ctx.fonts.smallBold ? ctx.fonts.smallBold : ImGui::GetFont());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title);
    ImGui::PopFont();
    // The close button is a square one frame tall, placed against the right content edge and
    // rounded by half its side into a circle.
    const float w = ImGui::GetFrameHeight();
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, w / 2);
    const bool close = ImGui::Button("X##closeModal", ImVec2(w, w));
    ImGui::PopStyleVar();
    return close;
}

constexpr ImGuiWindowFlags kModalFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;

// A menu item with a title and a grey description under it.
bool DescribedItem(const char* id, const std::string& title, const std::string& description) {
    const float lineH = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves two text lines plus padding. The title and description are then drawn over the
    // selectable by hand, since its own label gives one line; the id is only a hidden "##" label.
    const bool chosen = ImGui::Selectable(id, false, 0, ImVec2(0, lineH * 2 + 6));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(ImVec2(p.x + 4, p.y + 2), ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
    dl->AddText(ImVec2(p.x + 4, p.y + 4 + lineH), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                description.c_str());
    return chosen;
}

} // namespace

void drawAddSoundModal(PageContext& ctx, SoundboardPageState& st) {
    // The request flag becomes an OpenPopup call here, inside the same ID stack as
    // BeginPopupModal, and is cleared so the popup opens only once.
    if (st.addSoundRequest) {
        ImGui::OpenPopup("EmptyKeyChoiceModal");
        st.addSoundRequest = false;
    }
    CenterNextWindow(ImVec2(600, 0));
    // The width stays at 600 while auto-resize fits the height between 142 and 400.
    ImGui::SetNextWindowSizeConstraints(ImVec2(600, 142), ImVec2(600, 400));
    if (!ImGui::BeginPopupModal("EmptyKeyChoiceModal", nullptr,
                                kModalFlags | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    char title[128];
    // snprintf cuts an overlong key label at the buffer size instead of writing past it.
    std::snprintf(title, sizeof title, "THÊM NHẠC VÀO PHÍM [ %s ]",
                  slotKeyLabel(st.addSoundSlot).c_str());
    if (ModalHeader(ctx, title)) ImGui::CloseCurrentPopup();
    ImGui::Spacing();
    const ImVec2 button(180, 52);
    // This gap spreads three 180-wide buttons across the row. For example, with 584 available,
    // (584 − 540) / 2 = 22 goes between each pair.
    const float gap = (ImGui::GetContentRegionAvail().x - 3 * button.x) / 2;
    const int slot = st.addSoundSlot;
    const bool fromFile = ImGui::Button("Open Folder##addFromFile", button);
    RememberItem(st, "addFromFile");
    // The modal closes first, then a file pick starts for this slot with the add purpose.
    if (fromFile) {
        ImGui::CloseCurrentPopup();
        BeginFilePick(ctx, st, FilePickPurpose::AddToKey, slot);
    }
    ImGui::SameLine(0, gap);
    const bool fromLink = ImGui::Button("Link##addFromLink", button);
    RememberItem(st, "addFromLink");
    if (fromLink) {
        ImGui::CloseCurrentPopup();
        // Resets the link modal's input and status and raises its request flag, which
        // drawLinkModal turns into an open.
        st.linkSlot = slot;
        st.linkBuffer[0] = '\0';
        st.linkStatus.clear();
        st.linkRequest = true;
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Button("MyInstants##addFromMyInstants", button)) OpenMyInstants(ctx);
    ImGui::EndPopup();
}

void drawLinkModal(PageContext& ctx, SoundboardPageState& st) {
    if (st.linkRequest) {
        ImGui::OpenPopup("UrlDownloadModal");
        st.linkRequest = false;
    }
    CenterNextWindow(ImVec2(560, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(560, 220), ImVec2(560, 480));
    if (!ImGui::BeginPopupModal("UrlDownloadModal", nullptr,
                                kModalFlags | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    char title[160];
    std::snprintf(title, sizeof title, "IMPORT AUDIO FROM YOUTUBE / TIKTOK (Key: %s)",
                  slotKeyLabel(st.linkSlot).c_str());
    if (ModalHeader(ctx, title)) ImGui::CloseCurrentPopup();
    ImGui::TextUnformatted("Paste YouTube or TikTok video link:");
    ImGui::SetNextItemWidth(520);
    // Focus is set only on the frame the modal appears, so the user can paste at once without
    // focus being forced back every frame.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##linkAddress", st.linkBuffer, sizeof st.linkBuffer);
    if (!st.linkStatus.empty()) {
        // The error status shows red, the success status green and any other status amber.
        const ImVec4 col = st.linkStatus == "Loi link vui long kiem tra lai"
                               ? ImVec4(0.95f, 0.35f, 0.35f, 1)
                           : st.linkStatus == "Thanh cong" ? ImVec4(0.35f, 0.85f, 0.5f, 1)
                                                           : ImVec4(0.95f, 0.8f, 0.3f, 1);
        ImGui::TextColored(col, "%s", st.linkStatus.c_str());
    }
    // Without a session, or without link download support, a notice is shown and the download
    // button is disabled.
    const bool available = ctx.session && ctx.session->LinkDownloadAvailable();
    if (!available)
        ImGui::TextDisabled("%s",
                            Tr(ctx, "Tải âm thanh từ liên kết chưa có trong bản này.").c_str());
    ImGui::Spacing();
    ImGui::BeginDisabled(!available);
    if (ImGui::Button("Download & Play##linkDownload", ImVec2(180, 34))) {
        std::string url = st.linkBuffer;
        // Trims surrounding whitespace. For an all-whitespace input, the first erase empties the
        // string, and the second gets npos + 1 = 0, so the string stays empty and the error status
        // is set.
        url.erase(0, url.find_first_not_of(" \t\r\n"));
        url.erase(url.find_last_not_of(" \t\r\n") + 1);
        if (url.empty())
            st.linkStatus = "Loi link vui long kiem tra lai";
        else
            ctx.session->StartLinkDownload(st.linkSlot, url, true);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel##linkCancel", ImVec2(110, 34))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawKeyMenus(PageContext& ctx, SoundboardPageState& st) {
    if (st.keyMenuRequest) {
        ImGui::OpenPopup("##keyMenu");
        st.keyMenuRequest = false;
    }
    if (st.numpadMenuRequest) {
        ImGui::OpenPopup("##numpadMenu");
        st.numpadMenuRequest = false;
    }
    // Both menus act on the slot recorded when the menu was requested.
    const int slot = st.menuSlot;
    SlotOperations* ops = ctx.operations;

    ImGui::SetNextWindowSize(ImVec2(280, 0));
    if (ImGui::BeginPopup("##keyMenu")) {
        // With no slot set, a default SoundSlot fills the header.
        const SoundSlot s = ctx.slots ? ctx.slots->SlotAssignment(slot) : SoundSlot{};
        // Header: the key's label in a square, the name and the duration.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(p, ImVec2(p.x + 40, p.y + 40), IM_COL32(70, 88, 245, 255), 8.0f);
        const std::string label = slotKeyLabel(slot);
        // The label is cut to 4 characters to fit the 40-px square and centred in it by its
        // measured size.
        const std::string squareLabel = shortenText(label, 4);
        const ImVec2 ls = ImGui::CalcTextSize(squareLabel.c_str());
        dl->AddText(ImVec2(p.x + (40 - ls.x) / 2, p.y + (40 - ls.y) / 2), IM_COL32_WHITE,
                    squareLabel.c_str());
        ImGui::SetCursorScreenPos(ImVec2(p.x + 50, p.y));
        ImGui::BeginGroup();
        ImGui::TextUnformatted(shortenText(s.name, 24).c_str());
        // The duration is the trimmed span: the end time when one is set, else the full length,
        // minus the start. For example, start 1.5 with no end and length 4.0 shows 2.5s, and the
        // result is never negative.
        const float end = s.endTime > 0 ? s.endTime : s.length;
        ImGui::TextDisabled("Phim %s  |  %.1fs", label.c_str(), std::max(0.0f, end - s.startTime));
        ImGui::EndGroup();
        // Moves the cursor below whichever is lower, the text group or the square plus a 6-px gap,
        // so the separator clears both.
        ImGui::SetCursorScreenPos(ImVec2(p.x, std::max(ImGui::GetCursorScreenPos().y, p.y + 46)));
        ImGui::Separator();
        const bool replace = DescribedItem("##menuReplace", Tr(ctx, "Đổi file nhạc"),
                                           Tr(ctx, "Chọn file âm thanh khác"));
        RememberItem(st, "menuReplace");
        if (replace) BeginFilePick(ctx, st, FilePickPurpose::ReplaceOnKey, slot);
        const bool swap = DescribedItem("##menuSwap", Tr(ctx, "Hoán đổi vị trí"),
                                        Tr(ctx, "Chọn phím khác để đổi nhạc"));
        RememberItem(st, "menuSwap");
        // Only records the swap source; the next main-row press completes the swap through
        // selectAndPlay.
        if (swap && ops) ops->beginSwap(slot);
        const bool remove = DescribedItem("##menuRemove", Tr(ctx, "Xóa khỏi phím"),
                                          Tr(ctx, "Xóa nhạc và file của phím này"));
        RememberItem(st, "menuRemove");
        if (remove && ops) {
            ops->removeFromKey(slot);
            // Clears panelSlot so it no longer refers to the key just emptied.
            st.panelSlot = -1;
        }
        ImGui::EndPopup();
    }

    if (ImGui::BeginPopup("##numpadMenu")) {
        const bool holds = ctx.slots && ctx.slots->SlotAssignment(slot).HoldsSound();
        // Offers replace or add depending on whether the key holds sound, and the item id passed
        // to RememberItem follows the same choice.
        const bool pick = ImGui::MenuItem(holds ? "Đổi file nhạc" : "Thêm file nhạc");
        RememberItem(st, holds ? "numpadReplace" : "numpadAdd");
        if (pick) {
            if (ops) ops->selected = slot;
            BeginFilePick(ctx, st,
                          holds ? FilePickPurpose::ReplaceOnKey : FilePickPurpose::AddToKey, slot);
        }
        // Because of the evaluation order, the remove item appears only for a loaded key, and the
        // removal runs only when the item is clicked and operations exist.
        if (holds && ImGui::MenuItem("Xóa nhạc khỏi phím") && ops) {
            ops->selected = slot;
            ops->removeFromKey(slot);
            st.panelSlot = -1;
        }
        ImGui::EndPopup();
    }
}

} // namespace zuvio::soundboard_ui
