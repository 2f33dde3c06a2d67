/*
 * Computes the sidebar's row positions, the settings page's column counts for a given width, and
 * the result of a sidebar click on the page flags, all as plain numbers and flags.
 */
#include "app/soundboard/settings_layout.h"

#include <algorithm>

namespace zuvio {

std::vector<SidebarRow> SidebarRows(float sidebarHeight) {
    std::vector<SidebarRow> rows;
    // Rows start below the padding and header at 76 and step by 42: Soundboard 76, Dj 118, Piano
    // 160, Library 202, leaving y at 244.
    float y = kSidebarPadding + kSidebarHeaderHeight;
    for (SidebarItem item :
         {SidebarItem::Soundboard, SidebarItem::Dj, SidebarItem::Piano, SidebarItem::Library}) {
        rows.push_back({item, y, kSidebarButtonHeight});
        y += kSidebarButtonHeight + kSidebarRowGap;
    }
    const float bottom = sidebarHeight - kSidebarPadding - kSidebarButtonHeight;
    // A height of 600 puts Settings at 552. A height of 250 gives 202, which is below 244, so
    // Settings sits at 244, right after Library.
    rows.push_back({SidebarItem::Settings, std::max(y, bottom), kSidebarButtonHeight});
    return rows;
}

SettingsColumns SettingsColumnsFor(float contentWidth) {
    SettingsColumns c;
    c.deviceColumns = contentWidth >= kDeviceColumnsMinWidth ? 3 : 1;
    c.preferenceColumns = contentWidth >= kPreferenceColumnsMinWidth ? 2 : 1;
    c.accountBeside = contentWidth >= kAccountBesideSupportMinWidth;
    return c;
}

PageSwitch SwitchPage(PageFlags now, SidebarItem clicked, bool pagesUnlocked) {
    PageSwitch out;
    out.pages = now;
    PageFlags& p = out.pages;
    switch (clicked) {
    case SidebarItem::Library:
        return out;
    case SidebarItem::Settings:
        // dj and piano are left as they were beneath settings.
        out.settingsOpened = !now.settings;
        p.settings = true;
        break;
    case SidebarItem::Soundboard:
        p.settings = false;
        p.dj = p.piano = false;
        break;
    case SidebarItem::Dj:
    case SidebarItem::Piano:
        if (!pagesUnlocked) {
            // The page stays what it was, settings included, until the user is signed in.
            out.askSignIn = true;
            return out;
        }
        p.settings = false;
        p.dj = clicked == SidebarItem::Dj;
        p.piano = clicked == SidebarItem::Piano;
        break;
    }
    // The piano page is the main content only while settings does not cover it.
    const bool pianoBefore = now.piano && !now.settings;
    const bool pianoAfter = p.piano && !p.settings;
    // Measured on the visible piano: with the piano shown, clicking Settings sets leftPiano even
    // though p.piano stays true.
    out.leftPiano = pianoBefore && !pianoAfter;
    out.djChanged = now.dj != p.dj;
    return out;
}

} // namespace zuvio
