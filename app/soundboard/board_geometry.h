#pragma once
// Where the on-screen keyboard sits: the board scale for the content size, the board's left
// edge and top margin, and every key's rectangle. Pure arithmetic on pixel sizes at scale 1,
// so tests can table it and pages only multiply.

#include "app/slots/sound_slot.h"

#include <array>

namespace zuvio {

// Sizes at scale 1 (pixels).
inline constexpr float kKeyUnitPx = 85.0f; // a letter key's width
inline constexpr float kKeyHeightPx = 56.0f;
inline constexpr float kKeyGapPx = 8.0f;
inline constexpr float kMainRowsWidthPx = 1387.0f; // 15 units with their gaps
inline constexpr float kBoardSpacingPx = 18.0f;    // between the rows, the panel and the pad
inline constexpr float kDetailsPanelWidthPx = 271.0f;
inline constexpr float kNumpadWidthPx = 4 * kKeyUnitPx + 3 * kKeyGapPx;
inline constexpr float kBoardWidthPx = 2058.0f;
inline constexpr float kNarrowContentPx = 865.0f; // below it the profile bar takes two lines

enum class BoardPage { Soundboard, Dj, Piano };

// Left, top, right, bottom.
struct BoardRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float Width() const { return x1 - x0; }
    float Height() const { return y1 - y0; }
    bool Contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// 56 px, or 94 px when the content is narrower than 865 px.
float BoardTopMargin(float contentWidth);
// min(clamp((width − 38) / 2058, 0.25, 1.25), available height / board height), where the
// available height is the content height minus the top margin and the page's own space below
// the board (54, DJ 330, piano 474), at least 112.
float BoardScale(float contentWidth, float contentHeight, BoardPage page);
// 12 px plus half of what the scaled board leaves of the content width.
float BoardLeftEdge(float contentWidth, float scale);
// A key of `units` key units: units × 85 + (units − 1) × 8 px.
float KeyWidthPx(float units);

// Numeric-pad cell of a slot 73..88 (column, row, spans) on the 4 × 5 grid and its caption.
struct NumpadCell {
    int column = 0, row = 0, columns = 1, rows = 1;
    const char* caption = "";
};
NumpadCell NumpadCellOf(int slot); // slot outside 73..88: a zero-size cell

// Every rectangle of one frame, relative to the content's top-left corner.
struct BoardLayout {
    float scale = 1.0f;
    float left = 0.0f;
    float top = 0.0f;
    std::array<BoardRect, kSlotCount> keys{}; // 89..98 stay empty: no button on this page
    BoardRect numpadEnter;
    BoardRect detailsPanel;
    BoardRect board; // the whole board
};
BoardLayout ComputeBoardLayout(float contentWidth, float contentHeight, BoardPage page);

// The slot whose key contains the point, else -1 (the layout's own coordinates).
int HitTestKey(const BoardLayout& layout, float x, float y);

} // namespace zuvio
