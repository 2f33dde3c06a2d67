// The frame's measures and the page-switching rule, as tables.

#include "app/soundboard/settings_layout.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// Each boundary is checked just below it and exactly at it, so the table pins that a width equal
// to 690, 710 or 780 already takes the wider layout. The second preference column comes at 690,
// the three device columns at 710, and the account panel beside them at 780.
TEST(SettingsColumns, BreakpointsFollowTheContentWidth) {
    struct Case {
        float width;
        int devices;
        int preferences;
        bool accountBeside;
    };
    const Case cases[] = {
        {500, 1, 1, false}, {689.9f, 1, 1, false}, {690, 1, 2, false}, {709.9f, 1, 2, false},
        {710, 3, 2, false}, {779.9f, 3, 2, false}, {780, 3, 2, true},  {1400, 3, 2, true},
    };
    for (const Case& c : cases) {
        const SettingsColumns got = SettingsColumnsFor(c.width);
        // Streaming the width names the failing row, because the table is walked in one loop.
        EXPECT_EQ(got.deviceColumns, c.devices) << c.width;
        EXPECT_EQ(got.preferenceColumns, c.preferences) << c.width;
        EXPECT_EQ(got.accountBeside, c.accountBeside) << c.width;
    }
}

// The sidebar is 1000 px tall here. Page buttons stack from top 76 with a 42 px stride, so
// Library's top is 76 + 3 × 42 = 202. Settings is pinned so that its bottom is 12 px above the
// window's bottom edge, which puts its top at 1000 − 12 − 36 = 952.
TEST(SidebarRows, PageButtonsFromTheTopAndSettingsAtTheBottom) {
    const std::vector<SidebarRow> rows = SidebarRows(1000);
    ASSERT_EQ(rows.size(), 5u);
    const SidebarItem order[] = {SidebarItem::Soundboard, SidebarItem::Dj, SidebarItem::Piano,
                                 SidebarItem::Library, SidebarItem::Settings};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].item, order[i]);
        EXPECT_FLOAT_EQ(rows[i].height, 36.0f);
    }
    EXPECT_FLOAT_EQ(rows[0].top, 76.0f);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ(rows[i].top - rows[i - 1].top, 42.0f); // 36 px and a 6 px gap
    EXPECT_FLOAT_EQ(rows[4].top + rows[4].height, 1000.0f - 12.0f);
}

// At a height of 200 the bottom-pinned rule no longer decides Settings' place. Its expected top is
// one 42 px stride below Library, the same spacing the page buttons keep among themselves.
TEST(SidebarRows, ASmallWindowPutsSettingsRightAfterTheOthers) {
    const std::vector<SidebarRow> rows = SidebarRows(200);
    EXPECT_FLOAT_EQ(rows[4].top, rows[3].top + 42.0f); // never over Library
}

// The flags are given as settings, dj, piano, which matches the fields checked below.
// pianoUnderSettings is Settings open while the piano page stays set beneath it. leftPiano is
// expected only where the piano page is covered or replaced. djChanged is expected only where the
// dj flag flips. A locked Dj or Piano click keeps every flag and asks for sign-in instead.
TEST(SwitchPage, Table) {
    const PageFlags none{};
    const PageFlags settings{true, false, false};
    const PageFlags dj{false, true, false};
    const PageFlags piano{false, false, true};
    const PageFlags pianoUnderSettings{true, false, true};
    struct Case {
        const char* what;
        PageFlags now;
        SidebarItem click;
        bool unlocked;
        PageFlags want;
        bool askSignIn, leftPiano, djChanged;
    };
    const Case cases[] = {
        {"settings opens", none, SidebarItem::Settings, true, settings, false, false, false},
        {"soundboard closes settings", settings, SidebarItem::Soundboard, true, none, false, false,
         false},
        {"dj unlocked", none, SidebarItem::Dj, true, dj, false, false, true},
        {"piano from dj", dj, SidebarItem::Piano, true, piano, false, false, true},
        {"dj locked keeps the page", none, SidebarItem::Dj, false, none, true, false, false},
        {"piano locked keeps settings", settings, SidebarItem::Piano, false, settings, true, false,
         false},
        {"settings over piano leaves it", piano, SidebarItem::Settings, true, pianoUnderSettings,
         false, true, false},
        {"back to piano from settings", pianoUnderSettings, SidebarItem::Piano, true, piano, false,
         false, false},
        {"soundboard leaves piano", piano, SidebarItem::Soundboard, true, none, false, true, false},
        {"library is no page", dj, SidebarItem::Library, true, dj, false, false, false},
    };
    // SwitchPage is a pure function of the current flags, the clicked item and the unlock state,
    // so every row runs on its own without setup.
    for (const Case& c : cases) {
        const PageSwitch got = SwitchPage(c.now, c.click, c.unlocked);
        EXPECT_EQ(got.pages.settings, c.want.settings) << c.what;
        EXPECT_EQ(got.pages.dj, c.want.dj) << c.what;
        EXPECT_EQ(got.pages.piano, c.want.piano) << c.what;
        EXPECT_EQ(got.askSignIn, c.askSignIn) << c.what;
        EXPECT_EQ(got.leftPiano, c.leftPiano) << c.what;
        EXPECT_EQ(got.djChanged, c.djChanged) << c.what;
    }
}

} // namespace
} // namespace zuvio
