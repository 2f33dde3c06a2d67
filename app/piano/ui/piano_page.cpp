// The piano page: wiring, the per-frame work, the toolbar, the library popup and the key cells.
// The piano section (bank status, timeline, 88-key view) is in piano_section.cpp.
//
// Index:
//   [SECTION] Wiring and the frame
//   [SECTION] Toolbar
//   [SECTION] Library popup
//   [SECTION] Key cells and the board
//   [SECTION] Page

#include "app/piano/ui/piano_page.h"

#include "app/piano/piano_engine.h"
#include "app/piano/ui/piano_colors.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/ui/page_context.h"
#include "app/soundboard/ui/shortcut_editor.h"
#include "foundation/app_paths.h"
#include "foundation/ascii_lower.h"
#include "foundation/translate_text.h"
#include "foundation/uptime.h"
#include "platform/file_dialog/file_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zuvio {

// [SECTION] Wiring and the frame

void pianoFrame(PageContext& ctx, PianoPageState& st) {
    // The page counts as shown only when navigation shows the piano, the settings page is not over
    // it and pages are unlocked; a null nav means not shown.
    const bool pianoPage = ctx.nav && ctx.nav->pianoShown;
    const bool settingsOver = pianoPage && ctx.nav->settingsShown;
    const bool shown = pianoPage && !settingsOver && ctx.PagesUnlocked();
    // This acts only on the frame the page goes from shown to hidden. With settings over the
    // piano, only the song stops and the input is released, so practice survives; any other way of
    // leaving goes through leavePianoPage.
    if (st.view.shownLastFrame && !shown) {
        if (settingsOver) {
            stopSong(st);
            releasePianoInput(st);
        } else {
            leavePianoPage(st);
        }
    }
    // Both flags take this frame's value, so next frame's edge check compares against it.
    st.pageShown = shown;
    st.view.shownLastFrame = shown;
    // The key mode is mirrored into the preferences every frame, whether the page is shown or not.
    if (ctx.prefs) ctx.prefs->pianoEopKeys = st.keyMode == PianoKeyMode::Eop;
    // The song clock and the MIDI input run in PianoTick, on every turn of the loop.
    takeSongFileAnswer(st);
}

void takeSongFileAnswer(PianoPageState& st) {
    PianoViewState& view = st.view;
    // There is nothing to take unless the library popup started a chooser.
    if (!view.pickingSong) return;
    // If the dialog is gone or closed without an answer, the picking flag is cleared so the add
    // button enables again.
    if (!view.songDialog || !view.songDialog->IsOpen()) {
        view.pickingSong = false;
        return;
    }
    // Poll also lets the chooser's window run.
    if (std::optional<FileDialogAnswer> answer = view.songDialog->Poll()) {
        view.pickingSong = false;
        if (!answer->path.empty()) addSongToPianoLibrary(st, answer->path);
    }
}

namespace {

UiLanguage Lang(const PageContext& ctx) {
    return ctx.Language();
}

std::string T(const PageContext& ctx, const char* text) {
    return TranslateText(text, Lang(ctx));
}

KeyboardTheme Theme(const PageContext& ctx) {
    // Without preferences the theme falls back to Normal.
    return ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal;
}

} // namespace

// [SECTION] Toolbar

void drawPianoToolbar(PageContext& ctx, PianoPageState& st, float buttonWidth, float rowHeight,
                      float step, float scale) {
    // Buttons are 0.8 of the row height; at scale 1 that is 150 by 32.
    const ImVec2 button(buttonWidth, 0.8f * rowHeight);
    const float left = ImGui::GetCursorPosX();
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6 * scale);
    ImGui::PushFont(ctx.fonts.smallBold);
    // Play needs events, and Practice needs events unless it is already on.
    const bool haveEvents = !st.song.events.empty();

    // The "###" part keeps the ID fixed while the translated caption changes. Each opening rescans
    // both the shipped folder and the user's library folder, so files added on disk since the last
    // opening show up.
    if (ImGui::Button((T(ctx, "Thư viện EOP") + "###eopLibraryButton").c_str(), button)) {
        st.view.songList = scanSongLibrary({ResolveAsset(kShippedSongDir), st.libraryDir});
        ImGui::OpenPopup("##eopLibrary");
    }
    // The popup is drawn every frame right after its button, so BeginPopup finds the popup opened
    // in the same ID scope.
    drawPianoLibraryPopup(ctx, st);

    // Each control sits at left + k·step, so the columns do not shift with caption widths.
    ImGui::SameLine(left + step);
    // Play is disabled with no events, during practice, or before the song is loaded.
    ImGui::BeginDisabled(!haveEvents || st.practiceOn || !st.Loaded());
    if (ImGui::Button((T(ctx, st.playing ? "Tạm dừng" : "Phát") + "###pianoPlay").c_str(), button))
        togglePlay(st);
    ImGui::EndDisabled();

    ImGui::SameLine(left + 2 * step);
    // The click changes practiceOn: the pop follows what was pushed, not the new state.
    const bool practising = st.practiceOn;
    // While practising the button stays enabled even without events, so practice can always be
    // left.
    ImGui::BeginDisabled(!haveEvents && !practising);
    if (practising) ImGui::PushStyleColor(ImGuiCol_Button, PianoColor(0x466CD3));
    if (ImGui::Button((T(ctx, practising ? "Thoát tập" : "Luyện tập") + "###pianoPractice").c_str(),
                      button)) {
        if (practising)
            stopPractice(st);
        else
            startPractice(st);
    }
    if (practising) ImGui::PopStyleColor();
    ImGui::EndDisabled();

    ImGui::SameLine(left + 3 * step);
    ImGui::SetNextItemWidth(buttonWidth);
    // The slider edits a copy and setSongSpeed applies the change; AlwaysClamp keeps typed values
    // inside the speed range.
    float speed = st.speed;
    if (ImGui::SliderFloat("##pianoSpeed", &speed, kMinSongSpeed, kMaxSongSpeed,
                           T(ctx, "Tốc độ %.2fx").c_str(), ImGuiSliderFlags_AlwaysClamp))
        setSongSpeed(st, speed);

    ImGui::SameLine(left + 4 * step);
    if (ImGui::Button((T(ctx, "Cài đặt phím") + "###pianoKeySettingsButton").c_str(), button))
        ImGui::OpenPopup("##pianoKeySettings");
    if (ImGui::BeginPopup("##pianoKeySettings")) {
        if (ImGui::RadioButton("Mặc định của tôi", st.keyMode == PianoKeyMode::Own))
            setPianoKeyMode(st, PianoKeyMode::Own);
        if (ImGui::RadioButton("Theo phím EOP", st.keyMode == PianoKeyMode::Eop))
            setPianoKeyMode(st, PianoKeyMode::Eop);
        ImGui::Separator();
        // The checkbox edits a copy of the current switch value.
        bool keyboard = st.KeyboardSwitch();
        if (ImGui::Checkbox(
                (T(ctx, "Chơi bằng bàn phím máy tính") + "##pianoKeyboardSwitch").c_str(),
                &keyboard)) {
            // The value is written back where KeyboardSwitch reads it: the shared switch if the
            // session wired one, else the page's own.
            if (st.keyboardSwitch)
                *st.keyboardSwitch = keyboard;
            else
                st.ownKeyboardSwitch = keyboard;
            // Turning the keyboard off resets the piano input so keys held at that moment do not
            // stay sounding.
            if (!keyboard) resetPianoInput(st);
        }
        ImGui::EndPopup();
    }

    ImGui::SameLine(left + 5 * step);
    drawPianoKeyboardChooser(ctx, button);
    ImGui::PopFont();
    ImGui::PopStyleVar();
}

// Which keyboard plays the piano: the background keyboard's selection, shared with the
// soundboard's chooser.
void drawPianoKeyboardChooser(PageContext& ctx, ImVec2 size) {
    // Without key wiring the name stays empty and the caption falls back to "Bàn phím".
    BackgroundKeyboard* keyboard = ctx.keys ? ctx.keys->keyboard : nullptr;
    std::string name, full;
    if (keyboard) {
        const std::vector<KeyboardGroup> groups = keyboard->devices();
        const int32_t selection = keyboard->selection();
        name = KeyboardButtonCaption(groups, selection);
        // A negative selection, or one past the group list, leaves no full name, and the tooltip
        // then shows the hint text.
        if (selection >= 0 && static_cast<std::size_t>(selection) < groups.size())
            full = groups[static_cast<std::size_t>(selection)].name;
    }
    if (name.empty()) name = T(ctx, "Bàn phím");
    if (ImGui::Button((name + "###pianoKeyboard").c_str(), size))
        ImGui::OpenPopup("##pianoKeyboardDevices");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", full.empty() ? T(ctx, "Chọn bàn phím để chơi Piano").c_str()
                                             : full.c_str());
    // The piano's chooser offers no learn mode: nothing of it outlives the frame.
    KeyboardChooserState chooser;
    drawKeyboardChooserPopup(ctx, "##pianoKeyboardDevices", false, chooser);
}

// [SECTION] Library popup

void drawPianoLibraryPopup(PageContext& ctx, PianoPageState& st) {
    (void)ctx;
    // A requested rescan runs here even while the popup is closed, so the list is fresh when it
    // next opens.
    if (st.view.rescanLibrary) {
        st.view.rescanLibrary = false;
        st.view.songList = scanSongLibrary({ResolveAsset(kShippedSongDir), st.libraryDir});
    }
    if (!ImGui::BeginPopup("##eopLibrary")) return;
    // These texts are Vietnamese in both languages.
    PianoViewState& view = st.view;
    // The native chooser is used while a dialog exists and has not failed to show; otherwise a
    // typed path field replaces it.
    if (view.songDialog && !view.noNativeDialog) {
        // Disabled while a chooser is open, so only one request runs at a time.
        ImGui::BeginDisabled(view.pickingSong);
        if (ImGui::Button("Thêm EOP / MIDI##eopAdd")) {
            FileDialogRequest request;
            request.title = "Thêm EOP / MIDI";
            request.filters = {{"Piano (*.eop;*.mid;*.midi)",
                                {"*.eop", "*.mid", "*.midi", "*.EOP", "*.MID", "*.MIDI"}}};
            if (view.songDialog->Begin(request))
                view.pickingSong = true;
            else if (!view.songDialog->IsOpen())
                view.noNativeDialog = true; // none can show here: the path field instead
        }
        ImGui::EndDisabled();
    } else {
        ImGui::SetNextItemWidth(300);
        ImGui::InputTextWithHint("##eopAddPath", "/đường/dẫn/bài.mid", st.view.addPath,
                                 sizeof st.view.addPath);
        ImGui::SameLine();
        // The add button is disabled while the path field is empty.
        ImGui::BeginDisabled(st.view.addPath[0] == 0);
        if (ImGui::Button("Thêm EOP / MIDI##eopAdd")) {
            addSongToPianoLibrary(st, std::filesystem::path(st.view.addPath));
            // The field is cleared after adding, ready for the next path.
            st.view.addPath[0] = 0;
        }
        ImGui::EndDisabled();
    }
    if (!st.message.empty()) ImGui::TextWrapped("%s", st.message.c_str());
    ImGui::Text("%zu bài", st.view.songList.size());
    ImGui::SetNextItemWidth(300);
    ImGui::InputText("##eopFilter", st.view.filter, sizeof st.view.filter);
    // The filter is ASCII case-insensitive because both the filter and each stem are lowercased;
    // "moon" matches "Moonlight".
    const std::string filter = AsciiLower(st.view.filter);
    bool close = false;
    if (ImGui::BeginChild("##eopSongs", ImVec2(360, 280), true)) {
        for (std::size_t i = 0; i < st.view.songList.size(); ++i) {
            const std::filesystem::path& path = st.view.songList[i];
            const std::string name = path.stem().string();
            if (!filter.empty() && AsciiLower(name).find(filter) == std::string::npos) continue;
            // The ID is the index in the full list, so two songs with the same stem in different
            // folders stay distinct.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(name.c_str())) {
                // Whether the file is opened as EOP is decided by its extension through
                // PianoFileExtension; any other file goes in as MIDI.
                openSong(st, path, PianoFileExtension(path) == "eop", true);
                close = true;
            }
            ImGui::PopID();
        }
    }
    // EndChild runs whatever BeginChild returned, as ImGui requires.
    ImGui::EndChild();
    // Closing waits until the list loop has finished.
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// [SECTION] Key cells and the board

void drawPianoKeyCell(PageContext& ctx, PianoPageState& st, int index, ImVec2 pos, ImVec2 size,
                      float scale) {
    // An out-of-range index draws nothing and submits no item.
    if (index < 0 || index >= kPianoKeyCount) return;
    const auto jj = static_cast<std::size_t>(index);
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushID(index);
    // The same ID text serves every cell; PushID(index) keeps them apart.
    ImGui::InvisibleButton("##extraPianoKey", size);
    const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // Only changes are forwarded, so setPianoScreenKey sees each press and release once.
    if (held != st.screenDown[jj]) setPianoScreenKey(st, index, held);

    // A song hint replaces the key's own note in both colour and name, and shows the key as
    // pressed.
    const int hint = songHintNote(st, index);
    const int note = hint >= 0 ? hint : keyNote(st, index);
    const bool pressed = st.latched[jj] || hint >= 0;
    // Black or white follows the note shown, not the key's place in the map.
    const bool black = IsBlackNote(note);
    const ImU32 base = Theme(ctx) == KeyboardTheme::Colorful ? PitchClassColor(note)
                       : black                               ? PianoColor(0xFFD98C)
                                                             : PianoColor(0x6ED4ED);
    // Black-note cells are inset 2.5·scale on each side so they look narrower.
    const float inset = black ? 2.5f * scale : 0.0f;
    ImVec2 a(pos.x + inset, pos.y), b(pos.x + size.x - inset, pos.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = 4 * scale;
    // This base rectangle is the key's body; the face drawn over it leaves a strip showing depth.
    dl->AddRectFilled(a, b, PianoColor(black ? 0x0A0C10 : 0x9D978E), radius);
    const ImU32 idle = PianoColor(black ? 0x24262B : 0xF8F4E9);
    ImVec2 faceA = a, faceB = b;
    ImU32 fill = idle, outline;
    // A pressed face drops 3·scale from the top and stops 1·scale from the bottom, while an idle
    // face stops 5·scale short. In a 50 px cell at scale 1, pressed spans 3–49 and idle spans
    // 0–45.
    if (pressed) {
        faceA.y += 3 * scale;
        faceB.y -= 1 * scale;
        // A pressed key blends 55% toward the note colour on white keys and 32% on black ones.
        fill = BlendColor(idle, base, black ? 0.32f : 0.55f);
        outline = base;
    } else {
        faceB.y -= 5 * scale;
        fill = hovered ? BlendColor(idle, base, 0.12f) : idle;
        outline = PianoColor(black ? 0x595C64 : 0xCEC8BB);
    }
    dl->AddRectFilled(faceA, faceB, fill, radius);
    dl->AddRect(faceA, faceB, outline, radius, 0, 1.0f);

    ImFont* font = ImGui::GetFont();
    // The label comes from the key map, not from the note shown.
    const std::string label = PianoKeyMap()[jj].label;
    const float labelSize = 18 * scale;
    // A wrap width of 1e9 means the text never wraps.
    const ImVec2 labelExtent = font->CalcTextSizeA(labelSize, 1e9f, 0, label.c_str());
    const float faceH = faceB.y - faceA.y;
    // The label is centred across the face, with its middle at 36% of the face height.
    dl->AddText(font, labelSize,
                ImVec2((faceA.x + faceB.x - labelExtent.x) / 2,
                       faceA.y + 0.36f * faceH - labelExtent.y / 2),
                PianoColor(black ? 0xFAF7EE : 0x282A31), label.c_str());
    const std::string name = PianoNoteName(note);
    const float nameSize = 13 * scale;
    const ImVec2 nameExtent = font->CalcTextSizeA(nameSize, 1e9f, 0, name.c_str());
    // The note name is centred 10·scale above the face's bottom edge.
    dl->AddText(
        font, nameSize,
        ImVec2((faceA.x + faceB.x - nameExtent.x) / 2, faceB.y - 10 * scale - nameExtent.y / 2),
        PianoColor(black ? 0xFFDC96 : 0x4C525E), name.c_str());
}

namespace {

// The board: the main block (map columns 0-11), the navigation block and the numeric pad,
// side by side; each cell at its map row and column. The Shift keys get no cell.
float drawPianoBoard(PageContext& ctx, PianoPageState& st, float scale) {
    // At scale 1 cells are 50 px with 4 px gaps, and the blocks are 22 px apart.
    const float cell = 50 * scale, gap = 4 * scale, blockGap = 22 * scale;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The main block is 12 columns wide and the navigation block 3; at scale 1, navLeft is origin
    // + 670 and padLeft is origin + 854.
    const float navLeft = origin.x + 12 * (cell + gap) + blockGap;
    const float padLeft = navLeft + 3 * (cell + gap) + blockGap;
    const auto& map = PianoKeyMap();
    for (int j = 0; j < kPianoKeyCount; ++j) {
        const PianoKey& key = map[static_cast<std::size_t>(j)];
        if (IsSkippedShiftKey(key.vk)) continue;
        // Map indices below 48 go to the main block, 48–57 to the navigation block, and the rest
        // to the pad; key.column counts from its block's left edge.
        const float left = j < 48 ? origin.x : j < 58 ? navLeft : padLeft;
        const ImVec2 pos(left + key.column * (cell + gap), origin.y + key.row * (cell + gap));
        drawPianoKeyCell(ctx, st, j, pos, ImVec2(cell, cell), scale);
    }
    // The board is always five rows tall, whichever rows hold cells, and the cursor moves below
    // it.
    const float height = 5 * (cell + gap);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
    return height;
}

} // namespace

// [SECTION] Page

void drawPianoPage(PageContext& ctx, PianoPageState& st) {
    const float width = ImGui::GetContentRegionAvail().x;
    // A width of 1100 px gives scale 1, clamped to 0.6–1.5; 880 px gives 0.8.
    const float scale = std::clamp(width / 1100.0f, 0.6f, 1.5f);
    const float buttonWidth = 150 * scale, rowHeight = 40 * scale;
    // The step is one button plus a gap of 10·scale.
    drawPianoToolbar(ctx, st, buttonWidth, rowHeight, buttonWidth + 10 * scale, scale);
    ImGui::Spacing();
    drawPianoBoard(ctx, st, scale);
    ImGui::Dummy(ImVec2(0, 4 * scale));
    drawPianoSection(ctx, st);
}

} // namespace zuvio
