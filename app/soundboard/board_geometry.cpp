/*
 * Lays out the on-screen keyboard for one frame. BoardScale takes the smaller of a width fit and a
 * height fit, and BoardLeftEdge centres the scaled board. ComputeBoardLayout places each rectangle
 * at scale 1 through one helper that scales it and adds the left edge and top margin: first the
 * six main rows from KeyLayout widths, then the details panel, then the numeric pad on
 * NumpadCellOf's 4 × 5 grid. HitTestKey checks clicks against that same layout.
 */
#include "app/soundboard/board_geometry.h"

#include "app/soundboard/key_layout.h"

#include <algorithm>

namespace zuvio {

namespace {
constexpr float kSidePaddingPx = 38.0f;
constexpr float kMinAvailableHeightPx = 112.0f;

// Space each page keeps below the board; the soundboard page falls through to 54 px.
float BelowBoardPx(BoardPage page) {
    switch (page) {
    case BoardPage::Dj:
        return 330.0f;
    case BoardPage::Piano:
        return 474.0f;
    case BoardPage::Soundboard:
        break;
    }
    return 54.0f;
}

// The piano page counts five rows (5 × 56 + 4 × 8 = 312 px); the other pages count six (376 px).
float BoardHeightPx(BoardPage page) {
    const int rows = page == BoardPage::Piano ? 5 : 6;
    return rows * kKeyHeightPx + (rows - 1) * kKeyGapPx;
}
} // namespace

float BoardTopMargin(float contentWidth) {
    return contentWidth < kNarrowContentPx ? 94.0f : 56.0f;
}

// Example: 1067 × 800 on the soundboard page gives byWidth (1067 − 38) / 2058 = 0.5 and available
// 800 − 56 − 54 = 690; 690 / 376 ≈ 1.84, so the width wins at 0.5.
float BoardScale(float contentWidth, float contentHeight, BoardPage page) {
    const float byWidth = std::clamp((contentWidth - kSidePaddingPx) / kBoardWidthPx, 0.25f, 1.25f);
    const float available = std::max(
        kMinAvailableHeightPx, contentHeight - BoardTopMargin(contentWidth) - BelowBoardPx(page));
    return std::min(byWidth, available / BoardHeightPx(page));
}

float BoardLeftEdge(float contentWidth, float scale) {
    return 12.0f + std::max(0.0f, (contentWidth - kSidePaddingPx - kBoardWidthPx * scale) / 2.0f);
}

float KeyWidthPx(float units) {
    return units * kKeyUnitPx + (units - 1.0f) * kKeyGapPx;
}

NumpadCell NumpadCellOf(int slot) {
    // Slots 73..88 are N7 N8 N9 N4 N5 N6 N1 N2 N3 N0 N. N/ N* N- N+ Num.
    static constexpr NumpadCell kCells[] = {
        {0, 1, 1, 1, "7"}, {1, 1, 1, 1, "8"}, {2, 1, 1, 1, "9"}, {0, 2, 1, 1, "4"},
        {1, 2, 1, 1, "5"}, {2, 2, 1, 1, "6"}, {0, 3, 1, 1, "1"}, {1, 3, 1, 1, "2"},
        {2, 3, 1, 1, "3"}, {0, 4, 2, 1, "0"}, {2, 4, 1, 1, "."}, {1, 0, 1, 1, "/"},
        {2, 0, 1, 1, "*"}, {3, 0, 1, 1, "-"}, {3, 1, 1, 2, "+"}, {0, 0, 1, 1, "Num"},
    };
    // The range check comes before indexing, so no slot reads past the sixteen-entry table.
    if (slot < kNumpadFirst || slot > 88) return {0, 0, 0, 0, ""};
    return kCells[slot - kNumpadFirst];
}

BoardLayout ComputeBoardLayout(float contentWidth, float contentHeight, BoardPage page) {
    BoardLayout l;
    l.scale = BoardScale(contentWidth, contentHeight, page);
    l.left = BoardLeftEdge(contentWidth, l.scale);
    l.top = BoardTopMargin(contentWidth);
    const float s = l.scale;
    auto place = [&](float x, float y, float w, float h) {
        return BoardRect{l.left + x * s, l.top + y * s, l.left + (x + w) * s, l.top + (y + h) * s};
    };

    // The six main rows.
    for (int row = 0; row < 6; ++row) {
        float x = 0.0f;
        const float y = row * (kKeyHeightPx + kKeyGapPx);
        for (int i = kKeyRowStarts[row]; i < kKeyRowStarts[row + 1]; ++i) {
            const float w = KeyWidthPx(KeyLayout[i].width);
            l.keys[i] = place(x, y, w, kKeyHeightPx);
            x += w + kKeyGapPx;
        }
    }

    const float boardHeight = 6 * kKeyHeightPx + 5 * kKeyGapPx;
    const float panelX = kMainRowsWidthPx + kBoardSpacingPx;
    l.detailsPanel = place(panelX, 0, kDetailsPanelWidthPx, boardHeight);

    // The numeric pad: 4 × 5 cells of one key unit, five rows spread over the board height.
    const float padX = panelX + kDetailsPanelWidthPx + kBoardSpacingPx;
    // Five cell rows and four gaps fill the six-row height: (376 − 32) / 5 = 68.8 px per cell.
    const float cellH = (boardHeight - 4 * kKeyGapPx) / 5.0f;
    auto cell = [&](int c, int r, int cs, int rs) {
        return place(padX + c * (kKeyUnitPx + kKeyGapPx), r * (cellH + kKeyGapPx),
                     cs * kKeyUnitPx + (cs - 1) * kKeyGapPx, rs * cellH + (rs - 1) * kKeyGapPx);
    };
    for (int i = kNumpadFirst; i <= 88; ++i) {
        const NumpadCell c = NumpadCellOf(i);
        l.keys[i] = cell(c.column, c.row, c.columns, c.rows);
    }
    // Numeric-pad Enter fills rows 3 and 4 of the last column, under the two-row plus key.
    l.numpadEnter = cell(3, 3, 1, 2);
    l.board = place(0, 0, kBoardWidthPx, boardHeight);
    return l;
}

int HitTestKey(const BoardLayout& layout, float x, float y) {
    // The first slot in index order wins; empty rectangles are skipped so that unplaced slots
    // never match.
    for (int i = 0; i < kSlotCount; ++i) {
        if (!layout.keys[i].Empty() && layout.keys[i].Contains(x, y)) return i;
    }
    return -1;
}

} // namespace zuvio
