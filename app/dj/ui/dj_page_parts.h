#pragma once
// Shared by the DJ page's files: the colours of each theme and the two column drawers.

#include "app/dj/dj_decks.h"
#include "app/dj/ui/dj_page.h"

#include <imgui.h>

namespace zuvio {

struct DjPalette {
    ImU32 card;  // deck and mixer background
    ImU32 strip; // waveform background
    ImU32 wave;  // waveform bars (the deck's accent at lower alpha)
    ImU32 tick;
    ImU32 playhead;
    ImU32 meterBox;
    ImU32 meterBar;
    ImVec4 accent[2]; // deck A, deck B
    ImVec4 padOn;     // the selected row's pad
};

DjPalette DjColours(KeyboardTheme theme);

// The margin inside a card.
inline constexpr float kDjCardPadX = 10.0f, kDjCardPadY = 8.0f;

// A deck or mixer card: a rounded child window in `background` whose content keeps a margin
// from its edges. size.y == 0: as tall as its content. Always close with EndChild.
void BeginDjCard(const char* id, const ImVec2& size, ImU32 background);

void drawDeckCard(PageContext& ctx, DjPageState& state, int deck, const ImVec2& size);
void drawMixerColumn(PageContext& ctx, DjPageState& state, const ImVec2& size);

} // namespace zuvio
