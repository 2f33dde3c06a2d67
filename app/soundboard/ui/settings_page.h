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

// What the page needs from the program; unset hooks disable their control.
struct SettingsHooks {
    std::function<PageImage(const std::filesystem::path&)> loadImage; // UI thread, GL current
    std::function<void(PageImage&)> releaseImage;
    std::function<bool(bool)> setStartWithLogin; // returns the state in effect
    std::function<void()> installCable;          // installVirtualCable
    std::function<void()> beginSignIn;
    std::function<void()> registerAccount;
    std::function<void()> signOut;
    // The "Links" block: the project's community pages and contact handles. They are
    // configuration of a build; empty addresses show their buttons disabled.
    std::string discordUrl;
    std::string tiktokUrl;
    std::vector<std::string> contacts;
    std::function<bool(const std::string& url)> openUrl;
};

// UI thread: the page's own state.
struct SettingsPageState {
    DevicePickerState pickers;
    float micVolume = 100.0f;             // 0..300 %, not stored
    float headphoneVolume = 100.0f;       // 0..100 %, not stored
    std::array<PageImage, 3> donations{}; // PayPal, MoMo, bank transfer QR
    double lastDonationLoad = -1.0;       // ImGui time of the last load attempt
    int enlargedDonation = -1;            // the tile shown in the donation modal
};

// UI thread, inside the main content: the whole page, scrolled by the caller's child window.
// The shortcut editor is drawn by `drawShortcuts` at the page's end.
void drawSettingsPage(PageContext& ctx, SettingsPageState& state, const SettingsHooks& hooks,
                      bool installRunning, const std::function<void(float width)>& drawShortcuts);

// While the settings page is not shown the donation images are released.
void ReleaseDonationImages(SettingsPageState& state, const SettingsHooks& hooks);

// The keyboard theme: becomes current and is saved when it differs.
void setTheme(Preferences& prefs, KeyboardTheme theme);
// The interface language: becomes current and is saved when it differs.
void SetInterfaceLanguage(Preferences& prefs, UiLanguage language);

} // namespace zuvio
