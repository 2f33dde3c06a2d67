#pragma once
// The soundboard page: the profile bar, the on-screen keyboard with its controls, the
// sound-details panel and the numeric pad, the meters and quick device pickers below, and
// the page's modals (add sound, link, new profile, file chooser) and context menus.
//
// Files of this page (one header, split by feature):
//   soundboard_page.cpp        frame start, layout, drops, file picking, the board's controls
//   soundboard_key_face.cpp    key faces and the three keyboard themes
//   sound_details_panel.cpp    name, rename popup, trim and volume of the selected sound
//   add_sound_modal.cpp        add-sound and link modals, the key context menus
//   profile_bar.cpp            profile switch, new, folder, import/export entries, pause
//   soundboard_meters.cpp      signal meters, quick device pickers, status line
//   file_chooser_modal.cpp     the chooser drawn with ImGui when no native one opens

#include "app/soundboard/board_geometry.h"
#include "app/soundboard/key_dispatch.h"
#include "app/soundboard/key_layout.h"
#include "app/soundboard/ui/page_context.h"
#include "app/soundboard/ui/shortcut_editor.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvio {

class FileDialog;
class SlotOperations;

// The DJ page draws on this board (implemented in app/dj/ui): a numeric-pad key as a pad (true)
// or left to the board (false), its section in place of the meters below the board, and the
// rewind interval editor (right click on "\\"). UI thread.
class BoardExtension {
  public:
    virtual ~BoardExtension() = default;
    virtual bool DrawPad(PageContext& ctx, uint32_t vk, float width, float height) = 0;
    virtual void DrawSection(PageContext& ctx, float width) = 0;
    virtual void EditRewindInterval() = 0;
};

// A file dropped onto the window, in window pixels (ImGui's coordinates).
struct DroppedFile {
    std::filesystem::path path;
    float x = 0, y = 0;
};

// Key-face text fitted to its key; rebuilt only when the name or the key's width changes.
struct KeyFaceCache {
    std::string name;
    float width = -1;
    float fontSize = 0;
    int theme = -1;
    std::string shown;
};

enum class FilePickPurpose { None, AddToKey, ReplaceOnKey };

// The ImGui chooser's own state.
struct FileChooserState {
    bool open = false;
    bool requestOpen = false;
    std::filesystem::path folder;
    std::vector<std::filesystem::directory_entry> entries; // rebuilt when the folder changes
    bool allFiles = false;
    int selectedEntry = -1;
    char pathBuffer[1024] = {};
    std::string error;
};

// A control of the last frame, by its id (screen pixels).
struct NamedRect {
    const char* id;
    BoardRect rect;
};

// UI thread: everything the page keeps between frames.
struct SoundboardPageState {
    BoardExtension* dj = nullptr;           // the DJ page's drawing on the board; null: none
    FileDialog* nativeFileDialog = nullptr; // the program's; null = the ImGui chooser only
    SoundboardSwitches ownSwitches;         // without the program's key input (page tests)
    KeyboardChooserState keyboardChooser;
    bool keyboardChooserRequest = false;

    // The last frame's board, in screen pixels: tests click these, drops hit-test them.
    std::array<BoardRect, kSlotCount> keyRects{};
    BoardRect numpadEnterRect;
    BoardRect detailsPanelRect;
    bool boardDrawn = false;
    float boardScale = 1.0f;
    std::vector<NamedRect> controlRects; // menu items, panel controls, modal buttons

    // The control of that id in the last frame, or nullptr.
    const BoardRect* ControlRect(std::string_view id) const {
        for (const NamedRect& n : controlRects)
            if (id == n.id) return &n.rect;
        return nullptr;
    }

    std::vector<DroppedFile> pendingDrops; // the program appends, the page takes them

    // Pause memory: the Hear Music and Keyboard settings Pause saved.
    bool pausedHearMusic = true;
    bool pausedKeyboard = true;

    // Add-sound and link modals.
    int addSoundSlot = -1;
    bool addSoundRequest = false;
    int linkSlot = -1;
    bool linkRequest = false;
    char linkBuffer[512] = {};
    std::string linkStatus;

    // Context menus: the slot the open menu is for.
    int menuSlot = -1;
    bool keyMenuRequest = false;
    bool numpadMenuRequest = false;
    bool stopMenuRequest = false;
    bool themeMenuRequest = false;

    // Profile bar.
    std::vector<std::string> profileList;
    double profileListTime = -10.0; // ImGui time of the last refresh
    bool newProfileRequest = false;
    char newProfileBuffer[64] = {};
    std::string profileError;

    // Sound-details panel buffers and the slot they belong to.
    int panelSlot = -1;
    float panelStart = 0, panelEnd = 0, panelVolume = 100;
    bool panelEditing = false;
    bool volumeEditing = false;
    bool renameRequest = false;
    char renameBuffer[256] = {};

    // A file being chosen for a key.
    FilePickPurpose pickPurpose = FilePickPurpose::None;
    int pickSlot = -1;
    FileChooserState chooser;

    // The last import's failure (drop or chooser), shown under the board.
    std::string importError;

    std::array<KeyFaceCache, kSlotCount> faces;
    std::array<SoundSlot, kSlotCount> frameSlots{}; // this frame's copy of the assignments
};

// UI thread, inside the content area of the main frame.
void drawSoundboardPage(PageContext& ctx, SoundboardPageState& state);

// UI thread, every frame the page is not drawn (another page shows): keeps an open native
// file chooser answering and takes its answer.
void serviceHiddenSoundboardPage(PageContext& ctx, SoundboardPageState& state);

// [SECTION] Shared by the page's files (internal)
namespace soundboard_ui {

struct FrameInfo; // per-frame copies the page's files share

// The switches as they are: the program's (through the session), else the page's own.
const SoundboardSwitches& Switches(const PageContext& ctx, SoundboardPageState& st);
// Flips one: 0 Auto, 1 Hear Music, 2 Keyboard.
void SetSwitch(PageContext& ctx, SoundboardPageState& st, int which, bool on);
// Records the last item's rectangle under id (a string literal).
void RememberItem(SoundboardPageState& st, const char* id);
// The key texts ("Phim %s  |  %.1fs", …) pass through here.
std::string Tr(const PageContext& ctx, const char* text);
// Opens the chooser for a key: the native one when it can show, else the ImGui one.
void BeginFilePick(PageContext& ctx, SoundboardPageState& st, FilePickPurpose purpose, int slot);
// The file filters of the key choosers.
bool MatchesMediaFilter(const std::filesystem::path& path);

void drawKeyFace(const PageContext& ctx, SoundboardPageState& st, int slot, const BoardRect& r,
                 bool hovered, bool pressed, bool selected, bool swapSource, bool playing,
                 bool holdsSound, const std::string& name, const char* caption);
void drawControlFace(const PageContext& ctx, const BoardRect& r, bool hovered, bool pressed,
                     const char* top, const char* bottom, bool accent);
uint32_t KeyTextColor(const PageContext& ctx, bool dim);
// A slider whose value part is filled, with a thin grab, so the value text stays readable.
bool FilledSlider(const char* id, float* value, float lo, float hi, const char* format,
                  float width);

void drawDetailsPanel(PageContext& ctx, SoundboardPageState& st, const BoardRect& r);
void drawAddSoundModal(PageContext& ctx, SoundboardPageState& st);
void drawLinkModal(PageContext& ctx, SoundboardPageState& st);
void drawKeyMenus(PageContext& ctx, SoundboardPageState& st);
void drawProfileBar(PageContext& ctx, SoundboardPageState& st, float width);
void drawBelowBoard(PageContext& ctx, SoundboardPageState& st, float width);
void drawFileChooserModal(PageContext& ctx, SoundboardPageState& st);
void ImportPickedFile(PageContext& ctx, SoundboardPageState& st, int slot, FilePickPurpose purpose,
                      const std::filesystem::path& path);
void OpenMyInstants(PageContext& ctx);

} // namespace soundboard_ui

} // namespace zuvio
