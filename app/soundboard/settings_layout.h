#pragma once
// The measures of the window's frame that do not need a drawing library: the sidebar's button
// rows, the settings page's width breakpoints, and the page-switching rule behind the
// sidebar. The pages draw from these, the tests check them as tables.

#include <vector>

namespace zuvio {

// [SECTION] Sidebar

inline constexpr float kSidebarWidth = 166.0f;
inline constexpr float kSidebarButtonHeight = 36.0f;
inline constexpr float kSidebarIconSize = 15.0f;

enum class SidebarItem { Soundboard, Dj, Piano, Library, Settings };

struct SidebarRow {
    SidebarItem item;
    float top;    // from the sidebar's top edge
    float height; // kSidebarButtonHeight
};

// The rows for a sidebar of the given height: the brand header, then the four page buttons
// from the top, a flexible gap, and Settings at the bottom. When the window is too short for
// the gap, Settings follows right after Library.
std::vector<SidebarRow> SidebarRows(float sidebarHeight);

inline constexpr float kSidebarHeaderHeight = 64.0f; // the logo and the name
inline constexpr float kSidebarPadding = 12.0f;
inline constexpr float kSidebarRowGap = 6.0f;

// [SECTION] Settings page breakpoints (content width in pixels)

inline constexpr float kDeviceColumnsMinWidth = 710.0f;     // three device columns side by side
inline constexpr float kPreferenceColumnsMinWidth = 690.0f; // General beside Version & updates
inline constexpr float kAccountBesideSupportMinWidth = 780.0f;
inline constexpr float kAccountColumnWidth = 268.0f;

struct SettingsColumns {
    int deviceColumns;     // 3 or 1
    int preferenceColumns; // 2 or 1
    bool accountBeside;    // the account column beside the links and donations
};

SettingsColumns SettingsColumnsFor(float contentWidth);

// [SECTION] Page switching

// Which page flags are set. At most one of dj and piano.
struct PageFlags {
    bool settings = false;
    bool dj = false;
    bool piano = false;
};

struct PageSwitch {
    PageFlags pages;
    bool askSignIn = false; // the click needs a sign-in first: open the sign-in modal
    bool leftPiano = false; // the piano page stopped being the main content
    bool djChanged = false; // the DJ page was entered or left
    bool settingsOpened = false;
};

// One click on the sidebar. pagesUnlocked: DJ and Piano may open (no account service is
// configured, or the user is signed in). Library is not a page and changes nothing here.
PageSwitch SwitchPage(PageFlags now, SidebarItem clicked, bool pagesUnlocked);

} // namespace zuvio
