// The soundboard page: frame start, layout, the board's keys and controls, dropped files and
// file picking. The other parts of the page live in the files soundboard_page.h lists.
//
// Index
// [SECTION] Helpers
// [SECTION] File picking and dropped files
// [SECTION] Board controls
// [SECTION] Sound keys
// [SECTION] drawSoundboardPage

#include "app/soundboard/ui/soundboard_page.h"

#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/dj/dj_decks.h"
#include "app/session/session.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/key_event_word.h"
#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/slot_operations.h"
#include "app/soundboard/text_shortening.h"
#include "foundation/ascii_lower.h"
#include "foundation/translate_text.h"
#include "platform/file_dialog/file_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zuvio {

namespace soundboard_ui {

// [SECTION] Helpers

namespace {
// Draws the soundboard page each frame. It first snapshots all slot assignments and collects the
// pending selection, add-sound requests, file-dialog answers and dropped files, then lays out the
// board and draws every key. Control slots go to their own drawers, the rest to sound keys or, on
// the DJ page, to pads. Drops are hit-tested against key rectangles kept in SoundboardPageState
// from the previous frame, which is why boardDrawn guards them. Right clicks and menu buttons only
// set request flags, which become popups after the board is drawn. Without a session, settings
// fall back to prefs or the page's own switches.
constexpr int kStopAction = 15;
// Shortcut action ids for the three switches, in the same order as drawSwitches' names, used to
// fetch bindings for tooltips.
constexpr int kSwitchActions[3] = {12, 13, 14};
constexpr const char* kMyInstantsUrl = "https://www.myinstants.com/en/search/?name=VALORANT";
// Slot indices of the board's control keys; the chooser first..last and switch first..last ranges
// are each drawn as one wide control across several keys.
constexpr int kKeyVolDown = 23, kKeyVolUp = 24, kKeyRewind = 39, kKeyStop = 52, kKeyTheme = 53,
              kKeyMyInstants = 64, kKeyChooserFirst = 65, kKeyChooserLast = 67, kKeySpace = 68,
              kKeySwitchFirst = 69, kKeySwitchLast = 72;

// True for every slot drawn as a control rather than a sound key; the inclusive range covers
// kKeyMyInstants through kKeySwitchLast, including the chooser span, the space key and the switch
// span.
bool IsControlKey(int slot) {
    return slot == kKeyVolDown || slot == kKeyVolUp || slot == kKeyRewind || slot == kKeyStop ||
           slot == kKeyTheme || (slot >= kKeyMyInstants && slot <= kKeySwitchLast);
}

ImVec2 Min(const BoardRect& r) {
    return ImVec2(r.x0, r.y0);
}
ImVec2 Size(const BoardRect& r) {
    return ImVec2(r.Width(), r.Height());
}
BoardRect Offset(const BoardRect& r, ImVec2 o) {
    return {r.x0 + o.x, r.y0 + o.y, r.x1 + o.x, r.y1 + o.y};
}

// A button over the rectangle; returns left click, sets hover/press and right click.
bool KeyButton(const char* id, const BoardRect& r, bool* hovered, bool* pressed, bool* right) {
    // Places the cursor on the rectangle so the invisible button covers exactly that key; the item
    // queries must come before any other item is submitted.
    ImGui::SetCursorScreenPos(Min(r));
    const bool clicked = ImGui::InvisibleButton(id, Size(r));
    *hovered = ImGui::IsItemHovered();
    *pressed = ImGui::IsItemActive();
    *right = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    return clicked;
}

// Normal, and any value not listed, falls through to the default name.
const char* ThemeName(KeyboardTheme t) {
    switch (t) {
    case KeyboardTheme::Simple:
        return "Đơn giản";
    case KeyboardTheme::Colorful:
        return "Màu mè";
    case KeyboardTheme::Normal:
        break;
    }
    return "Bình thường";
}

// With a session the change goes through it; otherwise it is written into prefs, and with neither
// nothing happens.
void SetTheme(PageContext& ctx, KeyboardTheme t) {
    if (ctx.session)
        ctx.session->SetTheme(t);
    else if (ctx.prefs)
        ctx.prefs->theme = t;
}

// The program's shortcuts; null in page tests without key input.
Shortcuts* Keys(const PageContext& ctx) {
    return ctx.keys ? &ctx.keys->shortcuts : nullptr;
}

// Empty text when there are no shortcuts.
std::string Binding(const PageContext& ctx, int action) {
    return Keys(ctx) ? bindingText(Keys(ctx)->bindingFor(action)) : std::string();
}

// Without shortcuts the stop key counts as enabled.
bool StopEnabled(const PageContext& ctx) {
    return Keys(ctx) ? Keys(ctx)->stopEnabled() : true;
}

// -1 means no action is being captured.
int Capturing(const PageContext& ctx) {
    return Keys(ctx) ? Keys(ctx)->captureIndex() : -1;
}
} // namespace

// Reads from the shortcuts when key input exists, otherwise from the page's own copy, the same
// choice SetSwitch writes to.
const SoundboardSwitches& Switches(const PageContext& ctx, SoundboardPageState& st) {
    return ctx.keys ? ctx.keys->shortcuts.switches : st.ownSwitches;
}

// which is 0 for auto stop, 1 for hear music, 2 for keyboard; with a session only its setters run.
// In the fallback branch any index other than 0 or 1 writes keyboard.
void SetSwitch(PageContext& ctx, SoundboardPageState& st, int which, bool on) {
    if (ctx.session) {
        if (which == 0) ctx.session->SetAutoStop(on);
        if (which == 1) ctx.session->SetHearMusic(on);
        if (which == 2) ctx.session->SetKeyboardPlayback(on);
        return;
    }
    SoundboardSwitches& sw = ctx.keys ? ctx.keys->shortcuts.switches : st.ownSwitches;
    (which == 0 ? sw.autoStop : which == 1 ? sw.hearMusic : sw.keyboard) = on;
}

// Records the last submitted item's screen rectangle under id; the list is cleared at the start of
// each page draw.
void RememberItem(SoundboardPageState& st, const char* id) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    st.controlRects.push_back({id, {a.x, a.y, b.x, b.y}});
}

std::string Tr(const PageContext& ctx, const char* text) {
    return TranslateText(text, ctx.Language());
}

void OpenMyInstants(PageContext& ctx) {
    // Does nothing without a desktop service.
    if (ctx.desktop) ctx.desktop->OpenUrl(kMyInstantsUrl);
}

// [SECTION] File picking and dropped files

bool MatchesMediaFilter(const std::filesystem::path& path) {
    // The extension is lowercased first, so .MP3 matches; a path without an extension gives an
    // empty string and no match.
    const std::string ext = AsciiLower(path.extension().string());
    for (const char* e : {".mp3", ".wav", ".flac", ".m4a", ".mp4", ".mkv", ".mov", ".avi", ".webm"})
        if (ext == e) return true;
    return false;
}

void BeginFilePick(PageContext& ctx, SoundboardPageState& st, FilePickPurpose purpose, int slot) {
    // Ignored for an invalid slot or while a pick is pending, so a second request can't overwrite
    // pickPurpose and pickSlot.
    if (!IsSlotIndex(slot) || st.pickPurpose != FilePickPurpose::None) return;
    st.pickPurpose = purpose;
    st.pickSlot = slot;
    FileDialogRequest request;
    request.title = Tr(ctx, "Chọn file âm thanh");
    // Each extension appears in both lower and upper case, so either spelling is offered.
    request.filters = {
        {"Media Files",
         {"*.mp3", "*.wav", "*.flac", "*.m4a", "*.mp4", "*.mkv", "*.mov", "*.avi", "*.webm",
          "*.MP3", "*.WAV", "*.FLAC", "*.M4A", "*.MP4", "*.MKV", "*.MOV", "*.AVI", "*.WEBM"}},
        {"All Files", {"*"}},
    };
    // The native dialog is tried first; if it is absent or Begin fails, the ImGui chooser is asked
    // to open. pickPurpose stays set either way until an answer ends the pick.
    if (st.nativeFileDialog && st.nativeFileDialog->Begin(request)) return;
    st.chooser.requestOpen = true;
}

void ImportPickedFile(PageContext& ctx, SoundboardPageState& st, int slot, FilePickPurpose purpose,
                      const std::filesystem::path& path) {
    // A ReplaceOnKey pick on a slot with no sound becomes an add.
    if (!ctx.operations || !ctx.slots || path.empty() || !IsSlotIndex(slot)) return;
    std::string error;
    bool ok = false;
    if (purpose == FilePickPurpose::ReplaceOnKey && ctx.slots->SlotAssignment(slot).HoldsSound())
        ok = ctx.operations->replaceFileWith(slot, path, &error);
    else
        ok = ctx.operations->addFileFrom(slot, path, &error);
    if (ok) {
        st.importError.clear();
        // On failure the message is built from a translated format that must keep exactly three
        // %s; snprintf cuts it to 511 bytes.
        st.panelSlot = -1; // the panel reloads its buffers
        return;
    }
    char line[512];
    std::snprintf(line, sizeof line, Tr(ctx, "Không thêm được %s vào phím [%s]: %s").c_str(),
                  path.filename().string().c_str(), slotKeyLabel(slot).c_str(), error.c_str());
    st.importError = line;
}

namespace {
// The native chooser's Poll also turns the GLib main context its window runs on.
void TakeFilePickAnswer(PageContext& ctx, SoundboardPageState& st) {
    if (st.pickPurpose == FilePickPurpose::None) return;
    if (st.nativeFileDialog && st.nativeFileDialog->IsOpen()) {
        if (std::optional<FileDialogAnswer> a = st.nativeFileDialog->Poll()) {
            // The purpose is copied and reset before the import, so the pick ends whatever the
            // result; an answer with an empty path imports nothing because ImportPickedFile
            // returns early on it.
            const FilePickPurpose purpose = st.pickPurpose;
            st.pickPurpose = FilePickPurpose::None;
            ImportPickedFile(ctx, st, st.pickSlot, purpose, a->path);
        }
        // While the native dialog is open, nothing else is checked this frame.
        return;
    }
    // The ImGui chooser ends the pick itself; a pick that has neither open is stale.
    if (!st.chooser.open && !st.chooser.requestOpen) st.pickPurpose = FilePickPurpose::None;
}

// Drops arrive between frames; the last frame's keys tell where they landed.
void TakeDroppedFiles(PageContext& ctx, SoundboardPageState& st) {
    // Pending drops are taken even before the board has been drawn, so drops that arrive before
    // the first frame are discarded.
    if (st.pendingDrops.empty()) return;
    std::vector<DroppedFile> drops;
    drops.swap(st.pendingDrops);
    if (!st.boardDrawn) return;
    for (const DroppedFile& d : drops) {
        int slot = -1;
        // Each drop is tested against every non-empty key; on overlap the highest index wins
        // because later matches overwrite slot.
        for (int i = 0; i < kSlotCount; ++i) {
            if (!st.keyRects[i].Empty() && st.keyRects[i].Contains(d.x, d.y)) slot = i;
        }
        // Drops off the board or on control keys are skipped.
        if (slot < 0 || IsControlKey(slot)) continue;
        ImportPickedFile(ctx, st, slot, FilePickPurpose::ReplaceOnKey, d.path);
        // The slot is selected only when this drop's import succeeded, judged by importError being
        // empty afterwards.
        if (ctx.operations && st.importError.empty()) ctx.operations->selected = slot;
    }
}
} // namespace

// [SECTION] Board controls

namespace {

void drawVolumeStepKey(PageContext& ctx, SoundboardPageState& st, int slot, const BoardRect& r) {
    bool hovered, pressed, right;
    // Each click steps the selected sound's volume by 0.1 down or up; the doubled %% in the
    // tooltip format prints a single percent sign.
    if (KeyButton(slot == kKeyVolDown ? "##volDown" : "##volUp", r, &hovered, &pressed, &right) &&
        ctx.operations)
        ctx.operations->stepSelectedVolume(slot == kKeyVolDown ? -0.1f : 0.1f);
    drawControlFace(ctx, r, hovered, pressed, slot == kKeyVolDown ? "VOL -" : "VOL +",
                    KeyLayout[slot].label, false);
    if (hovered)
        ImGui::SetTooltip(slot == kKeyVolDown ? "Phím -: giảm âm lượng âm thanh đang chọn 10%%."
                                              : "Phím =: tăng âm lượng âm thanh đang chọn 10%%.");
    (void)st;
}

void drawRewindKey(PageContext& ctx, SoundboardPageState& st, const BoardRect& r) {
    // Without DJ decks the caption shows kDefaultRewindSeconds and a click does nothing.
    const int seconds = ctx.dj ? ctx.dj->rewindSeconds : kDefaultRewindSeconds;
    bool hovered, pressed, right;
    if (KeyButton("##rewind", r, &hovered, &pressed, &right) && ctx.dj) ctx.dj->rewindPlaying();
    // A right click asks the page's DJ view to edit the rewind interval.
    if (right && st.dj) st.dj->EditRewindInterval();
    char caption[32];
    std::snprintf(caption, sizeof caption, "TUA -%ds", seconds);
    drawControlFace(ctx, r, hovered, pressed, caption, "\\", false);
    if (hovered)
        ImGui::SetTooltip("Tua lùi nhạc đang phát %d giây; bấm chuột phải để đổi.", seconds);
}

// Shared by the main stop key and the numpad Enter key, hence the id parameter; a left click stops
// all slots, and a right click only sets the flag drawStopMenu turns into a popup.
void drawStopKey(PageContext& ctx, SoundboardPageState& st, const BoardRect& r, const char* id) {
    bool hovered, pressed, right;
    if (KeyButton(id, r, &hovered, &pressed, &right) && ctx.slots) ctx.slots->StopAll(false);
    if (right) st.stopMenuRequest = true;
    // The top line shows the capture prompt while the stop action is being captured, otherwise its
    // binding, and Enter when that binding text is empty.
    std::string top =
        Capturing(ctx) == kStopAction ? Tr(ctx, "Nhấn phím...") : Binding(ctx, kStopAction);
    if (top.empty()) top = "Enter";
    const std::string bottom = StopEnabled(ctx) ? Tr(ctx, "Dừng âm") : Tr(ctx, "Phím tắt đã tắt");
    drawControlFace(ctx, r, hovered, pressed, top.c_str(), bottom.c_str(), true);
}

void drawStopMenu(PageContext& ctx, SoundboardPageState& st) {
    if (st.stopMenuRequest) {
        ImGui::OpenPopup("##stopKeyMenu");
        st.stopMenuRequest = false;
    }
    // Both items are disabled without shortcuts, so keys is non-null whenever an item can be
    // activated.
    if (!ImGui::BeginPopup("##stopKeyMenu")) return;
    Shortcuts* keys = Keys(ctx);
    if (ImGui::MenuItem(Tr(ctx, "Đổi phím dừng âm").c_str(), nullptr, false, keys != nullptr))
        keys->beginCapture(kStopAction);
    const bool enabled = StopEnabled(ctx);
    const bool hasKey = keys && keys->bindingFor(kStopAction).vk != 0;
    if (ImGui::MenuItem(Tr(ctx, enabled ? "Tắt phím dừng âm" : "Bật phím dừng âm").c_str(), nullptr,
                        false, keys != nullptr)) {
        // hasKey treats a binding with vk 0 as none; toggling with no key starts capturing one
        // instead.
        if (hasKey)
            keys->setStopEnabled(!enabled);
        else
            keys->beginCapture(kStopAction);
    }
    ImGui::EndPopup();
}

void drawThemeKey(PageContext& ctx, SoundboardPageState& st, const BoardRect& r) {
    bool hovered, pressed, right;
    if (KeyButton("##themeButton", r, &hovered, &pressed, &right)) st.themeMenuRequest = true;
    // Without prefs the face shows the normal theme.
    const KeyboardTheme theme = ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal;
    drawControlFace(ctx, r, hovered, pressed, Tr(ctx, "Đổi giao diện").c_str(),
                    Tr(ctx, ThemeName(theme)).c_str(), false);
}

void drawThemeMenu(PageContext& ctx, SoundboardPageState& st) {
    if (st.themeMenuRequest) {
        ImGui::OpenPopup("##themeMenu");
        st.themeMenuRequest = false;
    }
    if (!ImGui::BeginPopup("##themeMenu")) return;
    const KeyboardTheme current = ctx.prefs ? ctx.prefs->theme : KeyboardTheme::Normal;
    // Themes are listed Simple, Normal, Colorful, with the current one ticked.
    for (KeyboardTheme t :
         {KeyboardTheme::Simple, KeyboardTheme::Normal, KeyboardTheme::Colorful}) {
        if (ImGui::MenuItem(Tr(ctx, ThemeName(t)).c_str(), nullptr, t == current)) SetTheme(ctx, t);
    }
    ImGui::EndPopup();
}

void drawMyInstantsKey(PageContext& ctx, const BoardRect& r) {
    bool hovered, pressed, right;
    if (KeyButton("##myInstants", r, &hovered, &pressed, &right)) OpenMyInstants(ctx);
    drawControlFace(ctx, r, hovered, pressed, "MyInstants", "Shift", false);
    if (hovered) ImGui::SetTooltip("%s", Tr(ctx, "MyInstants (tìm VALORANT)").c_str());
}

void drawKeyboardChooserKey(PageContext& ctx, SoundboardPageState& st, const BoardRect& r) {
    bool hovered, pressed, right;
    BackgroundKeyboard* keyboard = ctx.keys ? ctx.keys->keyboard : nullptr;
    // A click only requests the chooser when a background keyboard exists; drawSoundboardPage
    // opens the popup at the end of the frame.
    if (KeyButton("##keyboardChooser", r, &hovered, &pressed, &right) && keyboard)
        st.keyboardChooserRequest = true;
    const bool colorful = ctx.prefs && ctx.prefs->theme == KeyboardTheme::Colorful;
    std::string name =
        keyboard ? KeyboardButtonCaption(keyboard->devices(), keyboard->selection()) : "";
    // With no caption from the keyboard a placeholder is shown, in capitals for the colourful
    // theme; that theme also shortens real names with shortenText at 23.
    if (name.empty())
        name = colorful ? "CHỌN BÀN PHÍM" : Tr(ctx, "Chọn bàn phím");
    else if (colorful)
        name = shortenText(name, 23);
    drawControlFace(ctx, r, hovered, pressed, name.c_str(), nullptr, false);
    // A small keyboard at the left edge.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The icon is a third of the key's height, at most 14 px, and 1.6 times as wide; it is drawn
    // only on keys wider than five icons. Example: a 30 px key gives h 10.2 and w 16.32, so the
    // key must exceed 81.6 px.
    const float h = std::min(r.Height() * 0.34f, 14.0f);
    const float w = h * 1.6f;
    const ImVec2 p(r.x0 + std::max(6.0f, r.Height() * 0.25f), r.y0 + (r.Height() - h) / 2);
    if (r.Width() > w * 5) {
        const ImU32 col = KeyTextColor(ctx, true);
        dl->AddRect(p, ImVec2(p.x + w, p.y + h), col, 2.0f, 0, 1.2f);
        // Two rows of four small keys inside the outline, then a wider bar below them.
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < 4; ++k)
                dl->AddRectFilled(
                    ImVec2(p.x + 2 + k * (w - 4) / 4, p.y + 2 + row * h * 0.28f),
                    ImVec2(p.x + 1 + (k + 1) * (w - 4) / 4, p.y + 1 + (row + 1) * h * 0.28f), col);
        dl->AddRectFilled(ImVec2(p.x + w * 0.25f, p.y + h * 0.7f),
                          ImVec2(p.x + w * 0.75f, p.y + h * 0.84f), col);
    }
}

void drawMasterVolume(PageContext& ctx, SoundboardPageState&, const BoardRect& r) {
    const bool colorful = ctx.prefs && ctx.prefs->theme == KeyboardTheme::Colorful;
    drawControlFace(ctx, r, false, false, nullptr, nullptr, false);
    // Without an engine the slider shows 50 and changes go nowhere.
    float master = ctx.engine ? ctx.engine->MasterVolumePercent() : 50.0f;
    const float pad = std::max(4.0f, r.Height() * 0.14f);
    float x = r.x0 + pad * 1.5f;
    const float fontSize = ImGui::GetFontSize();
    if (!colorful) {
        const std::string caption = Tr(ctx, "Volume tổng");
        const ImVec2 size = ImGui::CalcTextSize(caption.c_str());
        ImGui::GetWindowDrawList()->AddText(ImVec2(x, r.y0 + (r.Height() - size.y) / 2),
                                            KeyTextColor(ctx, false), caption.c_str());
        x += size.x + pad * 1.5f;
    }
    // The slider frame fits the key less padding, at most the font size plus 10; the vertical
    // frame padding centres the text in that height.
    const float frameH = std::min(r.Height() - 2 * pad, fontSize + 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(6, std::max(0.0f, (frameH - fontSize) / 2)));
    ImGui::SetCursorScreenPos(ImVec2(x, r.y0 + (r.Height() - frameH) / 2));
    // The slider is at least 40 px wide even when the caption leaves less room.
    const bool changed = FilledSlider("##masterVolume", &master, 0.0f, 100.0f,
                                      colorful ? "Volume: %.0f%%" : "%.0f%%",
                                      std::max(40.0f, r.x1 - pad * 1.5f - x));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Master output volume (headphones and game)");
    ImGui::PopStyleVar();
    // The value is clamped to 0..100 before it reaches the engine.
    if (changed && ctx.engine) ctx.engine->SetMasterVolumePercent(std::clamp(master, 0.0f, 100.0f));
}

void drawSwitches(PageContext& ctx, SoundboardPageState& st, const BoardRect& span) {
    static constexpr const char* kNames[3] = {"Auto", "Hear Music", "Keyboard"};
    static constexpr const char* kTips[3] = {
        "Auto: tự động ngắt âm thanh cũ khi bấm âm thanh mới.",
        "Hear Music: nghe lại nhạc / âm thanh meme trên tai nghe của bạn.",
        "Keyboard: cho phép dùng bàn phím để phát âm thanh khi đang chơi game.",
    };
    const SoundboardSwitches& sw = Switches(ctx, st);
    const bool values[3] = {sw.autoStop, sw.hearMusic, sw.keyboard};
    const float gap = kKeyGapPx * st.boardScale;
    // The span is split into three equal cells separated by the scaled key gap.
    const float w = (span.Width() - 2 * gap) / 3;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // One look for all three: the pill beside the name (0), above it (1), or the name alone (2).
    const float pillH = std::clamp(span.Height() * 0.36f, 8.0f, 18.0f);
    const float stackedPillH = std::clamp(span.Height() * 0.28f, 8.0f, 14.0f);
    const float longest = ImGui::CalcTextSize("Hear Music").x;
    // Layout 0 needs the pill, its gap and the widest name side by side; layout 1 needs room for a
    // stacked pill over a text line; otherwise 2. Example: pillH 18 and a 70 px name need w above
    // 32.4+70+28.8 = 131.2 for layout 0.
    const int layout = w > pillH * 1.8f + longest + pillH * 1.6f ? 0
                       : span.Height() >= stackedPillH + ImGui::GetFontSize() + 8 && w > longest + 4
                           ? 1
                           : 2;
    for (int i = 0; i < 3; ++i) {
        const BoardRect r{span.x0 + i * (w + gap), span.y0, span.x0 + i * (w + gap) + w, span.y1};
        bool hovered, pressed, right;
        ImGui::PushID(i);
        // A click flips the value read at the start of this call.
        if (KeyButton("##switch", r, &hovered, &pressed, &right)) SetSwitch(ctx, st, i, !values[i]);
        ImGui::PopID();
        drawControlFace(ctx, r, hovered, pressed, nullptr, nullptr, false);
        // A pill with its knob beside the name, or above it; on a small board the name alone,
        // lit when on.
        const float textW = ImGui::CalcTextSize(kNames[i]).x;
        const float fontH = ImGui::GetFontSize();
        const bool on = values[i];
        auto pill = [&](ImVec2 p0, float ph) {
            const ImVec2 p1(p0.x + ph * 1.8f, p0.y + ph);
            dl->AddRectFilled(p0, p1, on ? IM_COL32(70, 200, 120, 255) : IM_COL32(70, 76, 92, 255),
                              ph / 2);
            // The knob sits at the right end when on, at the left when off.
            const float knobX = on ? p1.x - ph / 2 : p0.x + ph / 2;
            dl->AddCircleFilled(ImVec2(knobX, p0.y + ph / 2), ph / 2 - 2,
                                IM_COL32(245, 246, 250, 255));
        };
        // Stacked and name-only text is clipped one pixel inside the cell so long names don't
        // spill onto the next switch.
        const ImVec4 clip(r.x0 + 1, r.y0, r.x1 - 1, r.y1);
        if (layout == 0) {
            const float ph = pillH, pw = ph * 1.8f;
            const float startX = r.x0 + (r.Width() - pw - textW - ph * 0.6f) / 2;
            pill(ImVec2(startX, r.y0 + (r.Height() - ph) / 2), ph);
            dl->AddText(ImVec2(startX + pw + ph * 0.6f, r.y0 + (r.Height() - fontH) / 2),
                        KeyTextColor(ctx, !on), kNames[i]);
        } else if (layout == 1) {
            // The leftover height is split into three equal gaps: above the pill, between pill and
            // name, and below the name.
            const float ph = stackedPillH, gap = (r.Height() - ph - fontH) / 3;
            pill(ImVec2(r.x0 + (r.Width() - ph * 1.8f) / 2, r.y0 + gap), ph);
            dl->AddText(ImGui::GetFont(), fontH,
                        ImVec2(r.x0 + std::max(2.0f, (r.Width() - textW) / 2), r.y0 + 2 * gap + ph),
                        KeyTextColor(ctx, !on), kNames[i], nullptr, 0.0f, &clip);
        } else {
            const ImU32 text = on ? IM_COL32(120, 230, 160, 255) : KeyTextColor(ctx, true);
            dl->AddText(ImGui::GetFont(), fontH,
                        ImVec2(r.x0 + std::max(2.0f, (r.Width() - textW) / 2),
                               r.y0 + (r.Height() - fontH) / 2),
                        text, kNames[i], nullptr, 0.0f, &clip);
        }
        if (hovered) {
            // The tooltip adds the switch's shortcut binding, empty without shortcuts.
            std::string binding = Binding(ctx, kSwitchActions[i]);
            ImGui::SetTooltip("%s\n%s", kTips[i], binding.c_str());
        }
    }
}

} // namespace

// [SECTION] Sound keys

namespace {
// The frame's copy of the 99 assignments (taken in one hold of the voice lock).
void drawSoundKey(PageContext& ctx, SoundboardPageState& st, int slot, const BoardRect& r) {
    // Reads the frame's snapshot rather than the live slots, so every key drawn in one frame
    // agrees.
    const SoundSlot& s = st.frameSlots[static_cast<size_t>(slot)];
    const bool holds = s.HoldsSound();
    bool hovered, pressed, right;
    ImGui::PushID(slot);
    const bool clicked = KeyButton("##key", r, &hovered, &pressed, &right);
    ImGui::PopID();
    // Slots from kNumpadFirst on are numpad cells with their own caption and menu.
    const bool numpad = slot >= kNumpadFirst;
    SlotOperations* ops = ctx.operations;
    if (clicked && ops) ops->selectAndPlay(slot);
    // A right click on a numpad key always requests the numpad menu; on other keys only when they
    // hold a sound, after selecting the slot, loading its edit buffers and resetting panelSlot.
    if (right && ops) {
        if (numpad) {
            st.menuSlot = slot;
            st.numpadMenuRequest = true;
        } else if (holds) {
            ops->selected = slot;
            ops->loadEditBuffers(slot);
            st.panelSlot = -1;
            st.menuSlot = slot;
            st.keyMenuRequest = true;
        }
    }
    const int selected = ops ? ops->selected : -1;
    const int swapSource = ops ? ops->swapSource : -1;
    const bool playing = holds && s.state == SlotState::Playing;
    const char* caption = numpad ? NumpadCellOf(slot).caption : KeyLayout[slot].label;
    drawKeyFace(ctx, st, slot, r, hovered, pressed, slot == selected, slot == swapSource, playing,
                holds, s.name, caption);
    // During a swap, hovering another key with a sound names both keys.
    if (hovered && !numpad && swapSource >= 0 && swapSource != slot && holds) {
        ImGui::SetTooltip("Nhan vao phim [%s] de doi/trao nhac voi phim [%s]",
                          KeyLayout[slot].label, KeyLayout[swapSource].label);
    }
}
} // namespace

} // namespace soundboard_ui

// [SECTION] drawSoundboardPage

void serviceHiddenSoundboardPage(PageContext& ctx, SoundboardPageState& st) {
    // When the page is not drawn only dialog answers are taken, so an open native dialog is still
    // polled.
    soundboard_ui::TakeFilePickAnswer(ctx, st);
}

void drawSoundboardPage(PageContext& ctx, SoundboardPageState& st) {
    using namespace soundboard_ui;
    const BoardPage page = ctx.nav && ctx.nav->djShown ? BoardPage::Dj : BoardPage::Soundboard;
    // The selection and snapshot come first so every key drawn this frame sees them; dropped files
    // then use keyRects from the last frame, before this frame replaces them.
    if (ctx.operations) ctx.operations->TakePendingSelection();
    // One snapshot of the keys per frame: the audio callback waits on one short hold, not 99.
    if (ctx.slots)
        ctx.slots->AllAssignments(&st.frameSlots);
    else
        st.frameSlots = {};
    // A session's add-sound request is kept as a slot plus a flag for drawAddSoundModal, later in
    // the frame.
    if (ctx.session) {
        if (std::optional<int> slot = ctx.session->TakeAddSoundRequest()) {
            st.addSoundSlot = *slot;
            st.addSoundRequest = true;
        }
    }
    // controlRects is rebuilt each frame by RememberItem calls.
    st.controlRects.clear();
    TakeFilePickAnswer(ctx, st);
    TakeDroppedFiles(ctx, st);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const BoardLayout layout = ComputeBoardLayout(avail.x, avail.y, page);
    st.boardScale = layout.scale;

    drawProfileBar(ctx, st, avail.x);

    // The board's text follows its scale, within what stays readable.
    ImFont* keyFont = ctx.fonts.smallBold ? ctx.fonts.smallBold : ImGui::GetFont();
    ImGui::PushFont(keyFont);
    // Key text is the font size times the board scale, 5% larger, kept within 11 to 18; e.g. a 13
    // px font at scale 0.6 gives 8.19, raised to 11.
    const float keyTextSize = std::clamp(keyFont->FontSize * layout.scale * 1.05f, 11.0f, 18.0f);
    ImGui::SetWindowFontScale(keyTextSize / keyFont->FontSize);

    // Layout rectangles are relative to the content origin; storing screen positions lets hit
    // tests compare them directly with mouse coordinates.
    for (int i = 0; i < kSlotCount; ++i)
        st.keyRects[i] = Offset(layout.keys[i], origin);
    st.numpadEnterRect = Offset(layout.numpadEnter, origin);
    st.detailsPanelRect = Offset(layout.detailsPanel, origin);

    // The chooser and switch spans are drawn at their first key and cover the rest, which the
    // default branch skips because IsControlKey holds for them.
    for (int i = 0; i < kNumpadFirst; ++i) {
        const BoardRect& r = st.keyRects[i];
        switch (i) {
        case kKeyVolDown:
        case kKeyVolUp:
            drawVolumeStepKey(ctx, st, i, r);
            break;
        case kKeyRewind:
            drawRewindKey(ctx, st, r);
            break;
        case kKeyStop:
            drawStopKey(ctx, st, r, "##stopKey");
            break;
        case kKeyTheme:
            drawThemeKey(ctx, st, r);
            break;
        case kKeyMyInstants:
            drawMyInstantsKey(ctx, r);
            break;
        case kKeyChooserFirst: {
            const BoardRect span{r.x0, r.y0, st.keyRects[kKeyChooserLast].x1, r.y1};
            drawKeyboardChooserKey(ctx, st, span);
            break;
        }
        case kKeySpace:
            drawMasterVolume(ctx, st, r);
            break;
        case kKeySwitchFirst: {
            const BoardRect span{r.x0, r.y0, st.keyRects[kKeySwitchLast].x1, r.y1};
            drawSwitches(ctx, st, span);
            break;
        }
        default:
            if (!IsControlKey(i)) drawSoundKey(ctx, st, i, r);
            break;
        }
    }
    // On the DJ page a pad replaces the key when DrawPad returns true; otherwise the sound key or
    // the stop key is drawn.
    const auto djPad = [&](uint32_t vk, const BoardRect& r) {
        if (page != BoardPage::Dj || !st.dj) return false;
        ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
        return st.dj->DrawPad(ctx, vk, r.Width(), r.Height());
    };
    // Numpad slots run from kNumpadFirst through 88 inclusive; numpad Enter has its own rectangle
    // outside keyRects.
    for (int i = kNumpadFirst; i <= 88; ++i) {
        if (!djPad(KeyLayout[i].vk, st.keyRects[i])) drawSoundKey(ctx, st, i, st.keyRects[i]);
    }
    if (!djPad(kNumpadEnterKey, st.numpadEnterRect))
        drawStopKey(ctx, st, st.numpadEnterRect, "##numpadEnter");
    // Font and scale are restored before the details panel and the strip below, which use normal
    // text.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();

    drawDetailsPanel(ctx, st, st.detailsPanelRect);
    // Lets the next frame's TakeDroppedFiles trust keyRects.
    st.boardDrawn = true;

    // Below the board: meters, pickers and the status line.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + layout.left, origin.y + layout.board.y1 + 14.0f));
    if (page == BoardPage::Dj && st.dj)
        st.dj->DrawSection(ctx, layout.board.Width());
    else
        drawBelowBoard(ctx, st, layout.board.Width());

    // Menus and modals come after the board so flags set by this frame's clicks open them in the
    // same frame.
    drawStopMenu(ctx, st);
    drawThemeMenu(ctx, st);
    drawKeyMenus(ctx, st);
    drawAddSoundModal(ctx, st);
    drawLinkModal(ctx, st);
    drawFileChooserModal(ctx, st);
    // The keyboard chooser request becomes OpenPopup right before the popup with the same id is
    // drawn.
    if (st.keyboardChooserRequest) {
        ImGui::OpenPopup("##boardKeyboards");
        st.keyboardChooserRequest = false;
    }
    drawKeyboardChooserPopup(ctx, "##boardKeyboards", true, st.keyboardChooser);
}

} // namespace zuvio
