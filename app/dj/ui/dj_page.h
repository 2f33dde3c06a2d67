#pragma once
// The DJ page: two deck cards and the mixer column below the board, the numeric-pad pads the
// board draws on this page, and the rewind interval editor. Immediate mode: everything shown
// is read from the decks and the slot set each frame; only this struct persists.

#include "app/dj/dj_level_meter.h"
#include "app/soundboard/key_layout.h"
#include "app/soundboard/ui/page_context.h"
#include "app/soundboard/ui/soundboard_page.h"

#include <array>
#include <cstdint>

struct ImVec2;

namespace zuvio {

struct DjPageState {
    struct Deck {
        bool fxTableOpen = false;
        double seekAnchor = 0.0; // the waveform window's start when the strip was pressed
        float platterAngle = 0.0f;
        float contentHeight = 0.0f; // what the card drew last frame, padding included
    };
    std::array<Deck, 2> deck;
    DjLevelMeter meter;
    float mixerContentHeight = 0.0f;
    bool openRewindEditor = false; // set by the board's right click on "\"
    int rewindEditValue = 0;
};

// What the DJ page draws on the soundboard: its pads, its section and the rewind editor.
class DjBoardExtension final : public BoardExtension {
  public:
    explicit DjBoardExtension(DjPageState& state) : state_(state) {}
    bool DrawPad(PageContext& ctx, uint32_t vk, float width, float height) override;
    void DrawSection(PageContext& ctx, float width) override;
    void EditRewindInterval() override;

  private:
    DjPageState& state_;
};

// The section below the board while the DJ page shows: as wide as the board above it (0: the
// whole width left), filling the remaining height.
void drawDjSection(PageContext& ctx, DjPageState& state, float width = 0.0f);

// A numeric-pad key on the DJ page: draws it as a pad and returns true, or returns false when
// the board should draw the key as its sound key (numeric-pad mode off).
bool drawDjPad(PageContext& ctx, uint32_t vk, const ImVec2& size);

// The popup behind the right click on the "\" key: call open once, draw every frame.
void openRewindIntervalEditor(DjPageState& state);
void drawRewindIntervalEditor(PageContext& ctx, DjPageState& state);

} // namespace zuvio
