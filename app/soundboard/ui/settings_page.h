#pragma once
// The settings page: audio devices, preferences (language, theme, memory mode, start at
// login), version and updates, account, links and donations, and the shortcuts.

#include "app/soundboard/ui/device_pickers.h"
#include "app/soundboard/ui/page_context.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zuvio {

// The "Links" block: the project's community pages and contact handles. They are
// configuration of a build; empty addresses show their buttons disabled.
struct SettingsLinks {
    std::string discordUrl;
    std::string tiktokUrl;
    std::vector<std::string> contacts;
};

// UI thread: the page's own state.
struct SettingsPageState {
    DevicePickerState pickers;
    float micVolume = 100.0f;             // 0..300 %, not stored
    float headphoneVolume = 100.0f;       // 0..100 %, not stored
    std::array<PageImage, 3> donations{}; // PayPal, MoMo, bank transfer QR
    double lastDonationLoad = -1.0;       // ImGui time of the last load attempt
    int enlargedDonation = -1;            // the tile shown in the donation modal
    SettingsLinks links;
};

// UI thread, inside the main content: the whole page, scrolled by the caller's child window.
// The shortcut editor is drawn by `drawShortcuts` at the page's end.
void drawSettingsPage(PageContext& ctx, SettingsPageState& state, bool installRunning,
                      const std::function<void(float width)>& drawShortcuts);

// While the settings page is not shown the donation images are released.
void ReleaseDonationImages(PageContext& ctx, SettingsPageState& state);

} // namespace zuvio
