// Index:
// [SECTION] Shortcut cards
// [SECTION] In-game shortcuts card
// [SECTION] Keyboard chooser

#include "app/soundboard/ui/shortcut_editor.h"

#include "app/soundboard/keyboard_chooser.h"
#include "foundation/translate_text.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace zuvio {

namespace {

// Orange marks the row that is waiting for a key, and green or red colours the in-game status pill
// depending on whether background keys are ready.
const ImVec4 kCaptureColour(0.95f, 0.62f, 0.18f, 1.0f);
const ImVec4 kReadyColour(0.30f, 0.78f, 0.45f, 1.0f);
const ImVec4 kUnavailableColour(0.90f, 0.36f, 0.36f, 1.0f);

// Every caption in this file goes through this call into the page's current language, except the
// English table headers and keyboard rows not flagged for translation.
std::string T(const PageContext& ctx, const char* text) {
    return TranslateText(text, ctx.Language());
}

// [SECTION] Shortcut cards

void drawShortcutRow(PageContext& ctx, Shortcuts& shortcuts, int row) {
    // Pushing the row index gives each row's "###bind" and "###clear" buttons their own IDs, even
    // though all rows use the same labels.
    ImGui::PushID(row);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(T(ctx, ShortcutActionName(row)).c_str());

    ImGui::TableSetColumnIndex(1);
    const ShortcutBinding binding = shortcuts.bindingFor(row);
    // captureIndex holds a single index, so at most one row shows the press-a-key prompt at a
    // time.
    const bool capturing = shortcuts.captureIndex() == row;
    // The caption is chosen in this order: the capture prompt, then the unassigned text when vk is
    // 0, and otherwise the binding's own text.
    std::string caption = capturing         ? T(ctx, "Nhấn phím…")
                          : binding.vk == 0 ? T(ctx, "Chưa gán")
                                            : bindingText(binding);
    // "###bind" keeps the button ID fixed while the visible caption switches between prompt,
    // unassigned and binding text, so the button keeps its hover and active state.
    caption += "###bind";
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Text, kCaptureColour);
    // The button toggles: clicking the capturing row cancels its capture, and clicking any other
    // row starts capture for that row.
    if (ImGui::Button(caption.c_str(), ImVec2(-FLT_MIN, 0))) {
        if (capturing)
            shortcuts.cancelCapture();
        else
            shortcuts.beginCapture(row);
    }
    if (capturing) ImGui::PopStyleColor();

    ImGui::TableSetColumnIndex(2);
    // A row with vk 0 has nothing to clear, so its clear button is disabled.
    ImGui::BeginDisabled(binding.vk == 0);
    if (ImGui::Button((T(ctx, "Xóa") + "###clear").c_str(), ImVec2(-FLT_MIN, 0)))
        shortcuts.clearBinding(row);
    ImGui::EndDisabled();
    ImGui::PopID();
}

void drawShortcutCard(PageContext& ctx, Shortcuts& shortcuts, const char* title, const char* id,
                      int first, int last, bool withRestore) {
    ImGui::TextUnformatted(T(ctx, title).c_str());
    const float width = ImGui::GetContentRegionAvail().x;
    // The binding column takes 36% of the card, kept between 88 and 190 px; a 500 px card gives
    // 180, and a 200 px card gives 88.
    const float bindingWidth = std::clamp(width * 0.36f, 88.0f, 190.0f);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (ImGui::BeginTable(id, 3, flags)) {
        // Headers in English whatever the language, as users know them from other tools.
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Binding", ImGuiTableColumnFlags_WidthFixed, bindingWidth);
        ImGui::TableSetupColumn("Clear", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableHeadersRow();
        // Rows run from first to last inclusive, one shortcut index per row.
        for (int row = first; row <= last; ++row)
            drawShortcutRow(ctx, shortcuts, row);
        ImGui::EndTable();
    }
    // Only a card drawn with withRestore gets the restore-defaults button, placed under its table.
    if (withRestore &&
        ImGui::Button((T(ctx, "Khôi phục phím mặc định") + "###restoreShortcuts").c_str()))
        shortcuts.restoreDefaultShortcuts();
}

} // namespace

void drawShortcutEditor(PageContext& ctx, ShortcutEditorState& state) {
    if (ctx.keys == nullptr) return;
    Shortcuts& shortcuts = ctx.keys->shortcuts;
    ImGui::TextWrapped("%s", T(ctx, "Bấm vào tổ hợp phím để đổi. Nhấn Esc để hủy.").c_str());
    state.lastContentWidth = ImGui::GetContentRegionAvail().x;
    // From 620 px the two cards sit in a two-column table, and below that they stack; 700 px gives
    // columns, 600 px gives a stack.
    const bool sideBySide = state.lastContentWidth >= 620.0f;
    // If BeginTable fails even with enough width, control falls through to the stacked layout
    // below.
    if (sideBySide && ImGui::BeginTable("##shortcutCards", 2)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // Indices 0–11 form the first card and 12–15 the second; only the second carries the
        // restore button.
        drawShortcutCard(ctx, shortcuts, "Hiệu ứng giọng", "##voiceEffectShortcuts", 0, 11, false);
        ImGui::TableSetColumnIndex(1);
        drawShortcutCard(ctx, shortcuts, "Điều khiển Zuvio", "##controlShortcuts", 12, 15, true);
        ImGui::EndTable();
        // Returning here keeps the cards from being drawn a second time in the stacked layout.
        return;
    }
    drawShortcutCard(ctx, shortcuts, "Hiệu ứng giọng", "##voiceEffectShortcuts", 0, 11, false);
    ImGui::Spacing();
    drawShortcutCard(ctx, shortcuts, "Điều khiển Zuvio", "##controlShortcuts", 12, 15, true);
}

// [SECTION] In-game shortcuts card

void drawInGameShortcutsCard(PageContext& ctx) {
    if (ctx.keys == nullptr) return;
    const KeyInput& keys = *ctx.keys;
    ImGui::TextUnformatted(T(ctx, "Phím tắt trong game").c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, keys.status.ready ? kReadyColour : kUnavailableColour);
    ImGui::TextUnformatted(T(ctx, BackgroundKeysPillText(keys.status)).c_str());
    ImGui::PopStyleColor();
    ImGui::TextUnformatted(
        BackgroundKeysLine(keys.status, keys.shortcuts.lastKey(), T(ctx, "Chế độ dự phòng"))
            .c_str());
    // The input-group hint appears only when the status sets inputGroupHint.
    if (keys.status.inputGroupHint) ImGui::TextWrapped("%s", T(ctx, kInputGroupHint).c_str());
    // FIXME: "Restart with elevated privileges" is not offered on Linux: reading keys needs
    // the input group, not a program run as root.
}

// [SECTION] Keyboard chooser

bool drawKeyboardChooserPopup(PageContext& ctx, const char* popupId, bool withLearn,
                              KeyboardChooserState& state) {
    // keyboard is null when ctx.keys is null or when it holds no keyboard; the closed-popup path
    // below handles both cases.
    BackgroundKeyboard* keyboard = ctx.keys != nullptr ? ctx.keys->keyboard : nullptr;
    // While the popup is closed, a learn mode that this popup started is cancelled, so closing the
    // popup ends identification. Learn mode started elsewhere is left alone because learnStarted
    // is false.
    if (!ImGui::BeginPopup(popupId)) {
        if (state.learnStarted && keyboard != nullptr) keyboard->cancelLearn();
        state.learnStarted = false;
        return false;
    }
    ImGui::TextUnformatted(T(ctx, "Chọn bàn phím").c_str());
    ImGui::Separator();
    // Without a keyboard the popup still opens with a not-ready message, and the function returns
    // true because the popup is open.
    if (keyboard == nullptr) {
        ImGui::TextUnformatted(T(ctx, "Bàn phím nền chưa sẵn sàng").c_str());
        ImGui::EndPopup();
        return true;
    }
    // The device list and the highlighted selection are rebuilt every frame from the keyboard's
    // current state.
    const std::vector<KeyboardGroup> groups = keyboard->devices();
    const std::vector<KeyboardChoice> rows = KeyboardChoices(groups, keyboard->selection());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const KeyboardChoice& row = rows[i];
        const std::string text = row.translate ? T(ctx, row.text.c_str()) : row.text;
        // The ID is pushed by index, so two devices with the same name are still separate
        // selectables.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(text.c_str(), row.highlighted)) {
            // Picking a row clears learnStarted, so a later close of the popup does not call
            // cancelLearn.
            ChooseKeyboard(*keyboard, row.value);
            state.learnStarted = false;
        }
        // The full text appears as a tooltip only for device rows, and only when the text is wider
        // than the selectable.
        if (!row.translate && ImGui::IsItemHovered() &&
            ImGui::CalcTextSize(text.c_str()).x > ImGui::GetItemRectSize().x)
            ImGui::SetTooltip("%s", text.c_str());
        ImGui::PopID();
    }
    if (withLearn) {
        ImGui::Separator();
        // Setting learnStarted here makes the popup's close path cancel this learn mode.
        if (ImGui::Button((T(ctx, "Nhận diện bằng cách bấm phím") + "###learnKeyboard").c_str())) {
            keyboard->beginLearn();
            state.learnStarted = true;
        }
        // The prompt follows the keyboard's learning() state, whoever started the learn mode.
        if (keyboard->learning())
            ImGui::TextWrapped("%s", T(ctx, "Hãy bấm một phím trên bàn phím muốn dùng.").c_str());
    }
    ImGui::EndPopup();
    return true;
}

} // namespace zuvio
