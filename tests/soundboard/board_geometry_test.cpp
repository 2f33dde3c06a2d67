// Board geometry and key-face text: scale, left edge, top margin, key rectangles, and the
// UTF-8-safe shortening and cutting of names.

#include "app/soundboard/board_geometry.h"
#include "app/soundboard/key_layout.h"
#include "app/soundboard/text_shortening.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zuvio {
namespace {

TEST(BoardGeometry, ScaleLeftEdgeAndTopMarginFollowTheContentSize) {
    const struct {
        float width, height;
        BoardPage page;
        float scale, left, top;
    } cases[] = {
        // Width decides: (1392 − 38) / 2058.
        {1392, 950, BoardPage::Soundboard, 1354.0f / 2058, 12, 56},
        // Full size is capped at 1.25; the rest of the width centres the board.
        {3000, 2000, BoardPage::Soundboard, 1.25f, 12 + (3000 - 38 - 2058 * 1.25f) / 2, 56},
        // Height decides: (400 − 56 − 54) / 376.
        {2400, 400, BoardPage::Soundboard, 290.0f / 376,
         12 + (2400 - 38 - 2058 * (290.0f / 376)) / 2, 56},
        // The DJ page keeps 330 px below the board: (800 − 56 − 330) / 376.
        {2400, 800, BoardPage::Dj, 414.0f / 376, 12 + (2400 - 38 - 2058 * (414.0f / 376)) / 2, 56},
        // The piano page has five rows (312 px) and 474 px below: (800 − 56 − 474) / 312.
        {2400, 800, BoardPage::Piano, 270.0f / 312, 12 + (2400 - 38 - 2058 * (270.0f / 312)) / 2,
         56},
        // A tiny window: the available height stays at least 112.
        {1800, 100, BoardPage::Soundboard, 112.0f / 376,
         12 + (1800 - 38 - 2058 * (112.0f / 376)) / 2, 56},
        // Narrow: the profile bar takes two lines (94 px) and the scale floor is 0.25.
        {500, 700, BoardPage::Soundboard, 0.25f, 12, 94},
        {864, 700, BoardPage::Soundboard, (864.0f - 38) / 2058, 12, 94},
        {865, 700, BoardPage::Soundboard, (865.0f - 38) / 2058, 12, 56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " page " << int(c.page));
        const float scale = BoardScale(c.width, c.height, c.page);
        EXPECT_NEAR(scale, c.scale, 1e-4);
        EXPECT_NEAR(BoardLeftEdge(c.width, scale), c.left, 1e-3);
        EXPECT_FLOAT_EQ(BoardTopMargin(c.width), c.top);
    }
}

TEST(BoardGeometry, KeysFillTheirRowsAndThePadSitsAtTheRight) {
    EXPECT_FLOAT_EQ(KeyWidthPx(1), 85);
    EXPECT_FLOAT_EQ(KeyWidthPx(1.25f), 108.25f);
    EXPECT_FLOAT_EQ(KeyWidthPx(6.25f), 573.25f);
    EXPECT_FLOAT_EQ(kMainRowsWidthPx + 2 * kBoardSpacingPx + kDetailsPanelWidthPx + kNumpadWidthPx,
                    kBoardWidthPx);

    const BoardLayout l = ComputeBoardLayout(1392, 950, BoardPage::Soundboard);
    const float s = l.scale;
    // Every main row starts at the left edge and ends 1387 px (scaled) later.
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        const int first = kKeyRowStarts[row], last = kKeyRowStarts[row + 1] - 1;
        EXPECT_NEAR(l.keys[first].x0, l.left, 1e-3);
        EXPECT_NEAR(l.keys[last].x1, l.left + kMainRowsWidthPx * s, 1e-2);
        EXPECT_NEAR(l.keys[first].y0, l.top + row * 64 * s, 1e-3);
        EXPECT_NEAR(l.keys[first].Height(), 56 * s, 1e-3);
    }
    // Space is 6.25 units wide; keys of a row never overlap.
    EXPECT_NEAR(l.keys[68].Width(), 573.25f * s, 1e-2);
    for (int i = 1; i < kNumpadFirst; ++i) {
        if (l.keys[i].y0 == l.keys[i - 1].y0) {
            EXPECT_GT(l.keys[i].x0, l.keys[i - 1].x1) << i;
        }
    }
    // Panel, then the pad: Num at its top-left, "+" two rows tall, "0" two columns wide.
    EXPECT_NEAR(l.detailsPanel.x0, l.left + 1405 * s, 1e-2);
    EXPECT_NEAR(l.keys[88].x0, l.left + 1694 * s, 1e-2);
    EXPECT_NEAR(l.keys[88].y0, l.top, 1e-3);
    EXPECT_NEAR(l.keys[86].x1, l.left + kBoardWidthPx * s, 1e-2); // "-" at the right edge
    EXPECT_NEAR(l.keys[87].Height(), 2 * l.keys[73].Height() + 8 * s, 1e-2);
    EXPECT_NEAR(l.keys[82].Width(), 178 * s, 1e-2);
    EXPECT_NEAR(l.numpadEnter.y1, l.board.y1, 1e-2);
    EXPECT_TRUE(l.keys[95].Empty()) << "navigation keys have no button on this page";

    // Hit tests find the key under a point, and nothing in a gap.
    const BoardRect& q = l.keys[27];
    EXPECT_EQ(HitTestKey(l, (q.x0 + q.x1) / 2, (q.y0 + q.y1) / 2), 27);
    EXPECT_EQ(HitTestKey(l, q.x1 + 1 * s, (q.y0 + q.y1) / 2), -1);
    const BoardRect& plus = l.keys[87];
    EXPECT_EQ(HitTestKey(l, (plus.x0 + plus.x1) / 2, plus.y1 - 2), 87);
}

TEST(KeyText, ShortenTextCountsCharactersNotBytes) {
    const struct {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {
        {"Bruh", 16, "Bruh"},
        {"Rickroll never gonna", 16, "Rickroll never.."},
        {"Tiếng cười Việt Nam", 12, "Tiếng cười.."}, // 10 characters kept, 14 bytes
        {"Ẩn danh", 7, "Ẩn danh"},
        {"Ẩn danh", 6, "Ẩn d.."},
        {"Năm", 2, "Nă.."}, // below 3 the first n characters stay
        {"abc", 0, ".."},
        {"", 4, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortenText(c.text, c.n), c.expected) << c.text << " " << c.n;
    }
    EXPECT_EQ(CountCodePoints("Tiếng cười"), 10u);
}

// The fitting agrees with trying every length from the longest down (the obvious reading of
// "shorten until it fits"), on ASCII and on multi-byte text.
TEST(KeyText, FitToWidthMatchesShorteningOneByOne) {
    const auto width = [](std::string_view t) { return 7.0f * float(CountCodePoints(t)); };
    const std::string texts[] = {"",
                                 "a",
                                 "ab",
                                 "Bruh",
                                 "Rickroll never gonna give you up",
                                 "Tiếng cười Việt Nam rất vui",
                                 "ẨẨẨẨẨẨẨẨẨẨẨẨẨ"};
    for (const std::string& text : texts) {
        for (float room : {0.0f, 13.0f, 14.0f, 30.0f, 70.0f, 140.0f, 1000.0f}) {
            for (int maxChars : {0, 2, 3, 12, 1000}) {
                std::string expected = shortenText(text, maxChars);
                for (int n = maxChars; n > 2 && width(expected) > room;)
                    expected = shortenText(text, --n);
                EXPECT_EQ(FitTextToWidth(text, room, width, maxChars), expected)
                    << text << " room " << room << " max " << maxChars;
            }
        }
    }
}

// A name of 100 kB used to be measured once per length, every frame: quadratic, minutes. The
// number of measurements must grow with the logarithm of the length.
TEST(KeyText, FitToWidthMeasuresLogarithmicallyOften) {
    const struct {
        std::string text;
        int characters;
    } cases[] = {
        {"x", 1},
        {std::string(255, 'x'), 255},
        {std::string(10000, 'x'), 10000},
        {[] {
             std::string s;
             for (int i = 0; i < 50000; ++i)
                 s += "\xC3\xA9"; // é, two bytes: boundaries are not every byte
             return s;
         }(),
         50000},
    };
    for (const auto& c : cases) {
        int calls = 0;
        const auto width = [&](std::string_view t) {
            ++calls;
            return 7.0f * float(CountCodePoints(t));
        };
        const std::string shown = FitTextToWidth(c.text, 70.0f, width);
        const int bound = 2 + static_cast<int>(std::ceil(std::log2(double(c.characters) + 1)));
        EXPECT_LE(calls, bound) << c.text.size() << " bytes";
        if (c.characters > 10) {
            EXPECT_EQ(CountCodePoints(shown), 10u) << c.text.size() << " bytes";
            EXPECT_TRUE(shown.ends_with("..")) << c.text.size() << " bytes";
            EXPECT_EQ(shown.size() % (c.characters == 50000 ? 2 : 1), 0u)
                << "cut inside a character";
        }
    }
}

TEST(KeyText, Utf8PrefixNeverCutsInsideACharacter) {
    const std::string e2(300, 'x');
    const std::string two = [] {
        std::string s;
        for (int i = 0; i < 150; ++i)
            s += "é"; // 2 bytes
        return s;
    }();
    const std::string three = [] {
        std::string s = "a";
        for (int i = 0; i < 100; ++i)
            s += "ấ"; // 3 bytes
        return s;
    }();
    EXPECT_EQ(Utf8Prefix(e2, 255).size(), 255u);
    EXPECT_EQ(Utf8Prefix(two, 255).size(), 254u);   // 255 would split the 128th "é"
    EXPECT_EQ(Utf8Prefix(three, 255).size(), 253u); // "a" + 84 × 3
    EXPECT_EQ(Utf8Prefix("Ẩn", 2), "");
    EXPECT_EQ(Utf8Prefix("short", 255), "short");
    for (const std::string& s : {two, three}) {
        const std::string cut = Utf8Prefix(s, 255);
        EXPECT_EQ(s.compare(0, cut.size(), cut), 0);
        EXPECT_NE(static_cast<unsigned char>(s[cut.size()]) & 0xC0, 0x80)
            << "cut inside a sequence";
    }
}

} // namespace
} // namespace zuvio
