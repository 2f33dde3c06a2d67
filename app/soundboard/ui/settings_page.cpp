// The settings page.
//
// Index
// [SECTION] Preferences that persist
// [SECTION] Audio devices card
// [SECTION] Preferences card
// [SECTION] Account and support card
// [SECTION] Page

#include "app/soundboard/ui/settings_page.h"

#include "app/session/session.h"

#include "app/audio/audio_devices.h"
#include "app/audio/memory_mode.h"
#include "app/audio/slot_set.h"
#include "app/shell/program_version.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/settings_layout.h"
#include "app/soundboard/ui/device_hint.h"
#include "app/soundboard/ui/frame_widgets.h"
#include "app/soundboard/ui/nav_icons.h"
#include "foundation/app_paths.h"
#include "foundation/translate_text.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace zuvio {

namespace {
// Builds the settings page from four stacked cards: audio devices, preferences, account and
// support, and the shortcuts supplied by the caller. drawSettingsPage measures the available width
// once, asks SettingsColumnsFor how many columns each card may use, and passes the resulting
// column widths down to the column functions. Changes go to the engine, slot set or session when
// they exist; otherwise they fall back to the in-memory preferences and their files. Donation
// images are loaded lazily into SettingsPageState, retried at most once a second while any is
// missing, and freed by ReleaseDonationImages. kCardGap is the vertical distance between the
// cards.
constexpr float kCardGap = 16.0f;
constexpr float kColumnGap = 28.0f;

std::string T(const PageContext& ctx, const char* text) {
    return TranslateText(text, ctx.Language());
}

// A column heading inside a card: a small icon and a bold caption.
void ColumnHeading(const PageContext& ctx, const char* icon, const std::string& text) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Without the bold font the current font's size is used to centre the icon vertically on the
    // caption line.
    const float h = ctx.fonts.smallBold ? ctx.fonts.smallBold->FontSize : ImGui::GetFontSize();
    if (icon) {
        drawIcon(ImGui::GetWindowDrawList(), icon, ImVec2(p.x + 8, p.y + h * 0.5f), 15,
                 ImGui::GetColorU32(ImGuiCol_TextDisabled));
        // The caption text starts 24 px in, leaving room for the 15 px icon drawn centred at x +
        // 8.
        ImGui::SetCursorScreenPos(ImVec2(p.x + 24, p.y));
    }
    ImGui::PushFont(ctx.fonts.smallBold);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();
}

void ImageFit(const PageImage& image, ImVec2 box) {
    // Takes the smaller of the two ratios so the whole image fits inside the box without changing
    // its aspect ratio. For example, an 800×400 image in a 154×154 box scales by 0.1925 to 154×77
    // and sits 38.5 px down from the top.
    const float scale =
        std::min(box.x / static_cast<float>(image.width), box.y / static_cast<float>(image.height));
    const ImVec2 size(static_cast<float>(image.width) * scale,
                      static_cast<float>(image.height) * scale);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(
        reinterpret_cast<ImTextureID>(static_cast<intptr_t>(image.id)),
        ImVec2(p.x + (box.x - size.x) * 0.5f, p.y + (box.y - size.y) * 0.5f),
        ImVec2(p.x + (box.x + size.x) * 0.5f, p.y + (box.y + size.y) * 0.5f));
    // The image goes straight to the draw list, so the Dummy reserves the box in the layout and
    // moves the cursor past it.
    ImGui::Dummy(box);
}
} // namespace

// [SECTION] Preferences that persist

// [SECTION] Audio devices card

namespace {

void MicrophoneColumn(PageContext& ctx, SettingsPageState& state, float w) {
    ColumnHeading(ctx, "microphone", T(ctx, "Micro"));
    Caption(T(ctx, "Thiết bị").c_str());
    drawDevicePicker(ctx, state.pickers, PickerKind::Microphone, w);
    Caption(T(ctx, "Âm lượng").c_str());
    ImGui::SetNextItemWidth(w);
    // The slider edits the page's own copy of the value; the engine is told only on frames where
    // the slider reports a change.
    if (ImGui::SliderFloat("##micVolume", &state.micVolume, 0.0f, 300.0f, "%.0f%%") && ctx.engine)
        ctx.engine->SetMicVolumePercent(state.micVolume);
    LevelBar(ctx.engine ? ctx.engine->MicPeak() : 0.0f, ImVec2(w, 8));
    // Read back from the engine every frame, so the switch always shows the engine's state;
    // without an engine it shows off.
    bool hear = ctx.engine && ctx.engine->HearMyVoice();
    if (Switch("##hearOwnMic", T(ctx, "Nghe giọng mình").c_str(), &hear) && ctx.engine)
        ctx.engine->SetHearMyVoice(hear);
}

void VirtualMicColumn(PageContext& ctx, SettingsPageState& state, bool installRunning, float w) {
    ColumnHeading(ctx, "music", T(ctx, "Mic ảo"));
    Caption(T(ctx, "Thiết bị").c_str());
    drawDevicePicker(ctx, state.pickers, PickerKind::VirtualMic, w);
    Caption(T(ctx, "Volume tổng").c_str());
    // The master volume is read from the engine each frame instead of from page state; 50 is only
    // what is shown when there is no engine.
    float master = ctx.engine ? ctx.engine->MasterVolumePercent() : 50.0f;
    ImGui::SetNextItemWidth(w);
    if (ImGui::SliderFloat("##lineVolume", &master, 0.0f, 100.0f, "%.0f%%") && ctx.engine)
        ctx.engine->SetMasterVolumePercent(master); // routes again
    const std::string label =
        (installRunning ? T(ctx, "Đang cài…") : T(ctx, "Cài mic ảo Zuvio")) + "###installCable";
    // The button is disabled while an installation runs or when desktop services are missing. A
    // press only sets the request flag in the context, and the frame acts on it.
    ImGui::BeginDisabled(installRunning || !ctx.desktop);
    if (ImGui::Button(label.c_str(), ImVec2(w, 0))) ctx.installRequested = true;
    ImGui::EndDisabled();
    if (ctx.devices && ctx.engine) {
        // The diagnosis combines the device catalogue with facts gathered from the engine and
        // whether navigation says setup is still needed.
        const EndpointHint hint =
            DiagnoseEndpoints(ctx.devices->catalogue,
                              CollectDeviceFacts(*ctx.engine, ctx.nav && ctx.nav->setupNeeded));
        const std::string line = DeviceHintLine(hint, ctx.Language());
        if (!line.empty()) {
            // Only the SelectOwnMicInGame result is shown in the success colour; every other
            // non-empty hint uses the warning colour.
            const bool ok = hint.code == EndpointHint::Code::SelectOwnMicInGame;
            ImGui::PushStyleColor(ImGuiCol_Text, ok ? kSuccess : kWarning);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
            ImGui::TextWrapped("%s", line.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
    }
}

void HeadphonesColumn(PageContext& ctx, SettingsPageState& state, float w) {
    ColumnHeading(ctx, "speaker", T(ctx, "Tai nghe / Loa"));
    Caption(T(ctx, "Thiết bị").c_str());
    drawDevicePicker(ctx, state.pickers, PickerKind::Headphones, w);
    Caption(T(ctx, "Âm lượng").c_str());
    ImGui::SetNextItemWidth(w);
    if (ImGui::SliderFloat("##headphoneVolume", &state.headphoneVolume, 0.0f, 100.0f, "%.0f%%") &&
        ctx.engine)
        ctx.engine->SetHeadphoneVolumePercent(std::clamp(state.headphoneVolume, 0.0f, 500.0f));
    LevelBar(ctx.engine ? ctx.engine->HeadphonePeak() : 0.0f, ImVec2(w, 8));
    // Shown while the picker state records that the headphones could not be opened.
    if (state.pickers.headphonesFailed) {
        ImGui::PushStyleColor(ImGuiCol_Text, kDanger);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextWrapped("%s", T(ctx, "Chưa mở được tai nghe. Hãy chọn lại thiết bị.").c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}

void AudioDevicesCard(PageContext& ctx, SettingsPageState& state, bool installRunning, float width,
                      int columns) {
    const Card card =
        BeginCard(width, "speaker", T(ctx, "Thiết bị âm thanh").c_str(), ctx.fonts.main);
    const float inner = width - 2 * kCardPadding;
    // Three columns share the inner width minus two gaps. For example, an inner width of 900 gives
    // (900 − 56) / 3 ≈ 281.3 px per column; otherwise each column takes the whole width and they
    // stack.
    const float w = columns == 3 ? (inner - 2 * kColumnGap) / 3.0f : inner;
    auto column = [&](int i) {
        // Side by side, each later column follows on the same line after the gap; when stacked, a
        // 6 px spacer separates them.
        if (columns == 3 && i > 0) ImGui::SameLine(0, kColumnGap);
        if (columns != 3 && i > 0) ImGui::Dummy(ImVec2(0, 6));
        ImGui::BeginGroup();
        // Scopes each column's widget ids by its index.
        ImGui::PushID(i);
        if (i == 0) MicrophoneColumn(ctx, state, w);
        if (i == 1) VirtualMicColumn(ctx, state, installRunning, w);
        if (i == 2) HeadphonesColumn(ctx, state, w);
        ImGui::PopID();
        ImGui::EndGroup();
    };
    for (int i = 0; i < 3; ++i)
        column(i);
    EndCard(card);
}

// [SECTION] Preferences card

void GeneralColumn(PageContext& ctx, float w) {
    // A local fallback lets the column draw without stored preferences; changes made to it last
    // only for this frame.
    Preferences fallback;
    Preferences& prefs = ctx.prefs ? *ctx.prefs : fallback;
    ColumnHeading(ctx, "sliders", T(ctx, "Tùy chọn chung"));

    Caption(T(ctx, "Ngôn ngữ").c_str());
    const ImVec2 seg(72, 0);
    // The session's workflow (the profile's settings.dat carries the language too); page tests
    // without one keep the preference and its file.
    const auto setLanguage = [&](UiLanguage language) {
        // With a session the session decides; without one the preference and its file are written
        // only when the language actually changes.
        if (ctx.session) {
            ctx.session->SetLanguage(language);
        } else if (prefs.language != language) {
            prefs.language = language;
            WriteLanguageFile(language);
        }
    };
    if (Segment("VN##langVi", prefs.language == UiLanguage::Vi, seg)) setLanguage(UiLanguage::Vi);
    ImGui::SameLine(0, 6);
    if (Segment("EN##langEn", prefs.language == UiLanguage::En, seg)) setLanguage(UiLanguage::En);

    Caption(T(ctx, "Giao diện bàn phím").c_str());
    struct ThemeChoice {
        KeyboardTheme theme;
        const char* label;
        const char* id;
    };
    const ThemeChoice themes[] = {{KeyboardTheme::Simple, "Đơn giản", "##themeSimple"},
                                  {KeyboardTheme::Normal, "Bình thường", "##themeNormal"},
                                  {KeyboardTheme::Colorful, "Màu mè", "##themeColorful"}};
    // Three segments with two 6 px gaps share the width, each capped at 130 px. For example, w =
    // 300 gives 96 px each.
    const float themeW = std::min(130.0f, (w - 12) / 3.0f);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        const std::string label = T(ctx, themes[i].label) + themes[i].id;
        if (Segment(label.c_str(), prefs.theme == themes[i].theme, ImVec2(themeW, 0))) {
            if (ctx.session) {
                ctx.session->SetTheme(themes[i].theme);
            } else if (prefs.theme != themes[i].theme) {
                prefs.theme = themes[i].theme;
                WriteKeyboardThemeFile(themes[i].theme);
            }
        }
    }

    Caption(T(ctx, "Chế độ RAM").c_str());
    // Without a slot set the control shows the saver half as active but stays disabled.
    const bool saver = ctx.slots ? ctx.slots->MemorySaver() : true;
    // The two halves share at most 220 px minus the 6 px gap. For example, w = 400 gives 220 / 2 −
    // 3 = 107 px each.
    const float halfW = std::min(220.0f, w) / 2.0f - 3;
    ImGui::BeginDisabled(!ctx.slots);
    for (MemoryMode mode : {MemoryMode::Normal, MemoryMode::MemorySaver}) {
        const MemoryModeHalf& half = MemoryModeHalfOf(mode);
        if (mode == MemoryMode::MemorySaver) ImGui::SameLine(0, 6);
        const std::string label = T(ctx, half.label) + half.id;
        if (Segment(label.c_str(), ActiveMemoryMode(saver) == mode, ImVec2(halfW, 0)) &&
            ctx.slots) {
            // ClickMemoryMode returns a value only when the click changed something; the file is
            // written only in that case.
            if (std::optional<bool> next = ClickMemoryMode(*ctx.slots, mode))
                WriteMemorySaverFile(*next); // the click already applied it to the slot set
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(ctx, half.tooltip).c_str());
    }
    ImGui::EndDisabled();

    ImGui::Dummy(ImVec2(0, 2));
    // The switch edits a copy, and only the session applies the new value, so it is disabled when
    // there is no session.
    bool login = prefs.startWithLogin;
    ImGui::BeginDisabled(!ctx.session);
    if (Switch("##startWithLogin", T(ctx, "Khởi động cùng hệ thống").c_str(), &login,
               T(ctx, "Tự động khởi động khi đăng nhập").c_str()) &&
        ctx.session)
        ctx.session->SetStartWithLogin(login);
    ImGui::EndDisabled();
}

void VersionColumn(PageContext& ctx, float w) {
    ColumnHeading(ctx, "info", T(ctx, "Phiên bản & cập nhật"));
    ImGui::PushFont(ctx.fonts.title);
    ImGui::TextUnformatted("Zuvio");
    ImGui::PopFont();
    ImGui::SameLine();
    // The version string follows the title on the same line as a caption.
    Caption(T(ctx, "Phiên bản").append(" ").append(kProgramVersion).c_str());
    // FIXME: the update check is not part of this build yet; its button says why.
    ImGui::BeginDisabled(true);
    ImGui::Button(T(ctx, "Kiểm tra cập nhật").append("##checkUpdates").c_str(),
                  ImVec2(std::min(w, 240.0f), 0));
    ImGui::EndDisabled();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    Caption(T(ctx, "Bản này chưa có kiểm tra cập nhật tự động.").c_str());
    ImGui::PopTextWrapPos();
}

void PreferencesCard(PageContext& ctx, float width, int columns) {
    const Card card = BeginCard(width, "settings", T(ctx, "Tùy chọn").c_str(), ctx.fonts.main);
    const float inner = width - 2 * kCardPadding;
    // Two columns split the inner width minus one gap in half; with one column, each takes the
    // full width and a 6 px spacer separates them.
    const float w = columns == 2 ? (inner - kColumnGap) * 0.5f : inner;
    ImGui::BeginGroup();
    GeneralColumn(ctx, w);
    ImGui::EndGroup();
    if (columns == 2)
        ImGui::SameLine(0, kColumnGap);
    else
        ImGui::Dummy(ImVec2(0, 6));
    ImGui::BeginGroup();
    VersionColumn(ctx, w);
    ImGui::EndGroup();
    EndCard(card);
}

// [SECTION] Account and support card

void AccountColumn(PageContext& ctx, float w) {
    ColumnHeading(ctx, "profile", T(ctx, "Tài khoản"));
    const float size = 64;
    // The avatar area is a 64 px square at the cursor, drawn directly onto the window's draw list.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre(p.x + size * 0.5f, p.y + size * 0.5f);
    if (ctx.avatar.id != 0) {
        // A corner radius of half the size rounds the square image into a circle.
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(ctx.avatar.id)), p,
                            ImVec2(p.x + size, p.y + size), ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, size * 0.5f);
    } else {
        // Without an avatar, a filled circle with the profile icon at 55% of the size stands in.
        dl->AddCircleFilled(centre, size * 0.5f, ImGui::ColorConvertFloat4ToU32(kCardInsetBg), 32);
        drawIcon(dl, "profile", centre, size * 0.55f, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    }
    ImGui::Dummy(ImVec2(size, size));
    ImGui::SameLine(0, 14);
    ImGui::BeginGroup();
    // The text beside the avatar gets what is left after the 64 px image and the 14 px gap.
    const float textW = w - size - 14;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + textW);
    // Three cases: no account service configured, signed in, or not signed in.
    if (!ctx.accountServiceConfigured) {
        ImGui::TextUnformatted(T(ctx, "Không cần tài khoản").c_str());
        Caption(T(ctx, "Bản này không kết nối tài khoản trực tuyến; DJ và Piano mở cho mọi người.")
                    .c_str());
    } else if (ctx.signedIn) {
        ImGui::TextUnformatted(T(ctx, "Đã đăng nhập").c_str());
        // The account workflows land with the account service; until then this branch is
        // never reached (no service is configured) and its buttons stay disabled.
        ImGui::BeginDisabled(true);
        ImGui::Button(T(ctx, "Đăng xuất").append("##signOut").c_str());
        ImGui::EndDisabled();
    } else {
        ImGui::TextUnformatted(T(ctx, "Chưa đăng nhập").c_str());
        ImGui::BeginDisabled(true);
        ColourButton(T(ctx, "Đăng nhập").append("##signIn").c_str(), kAccent, ImVec2(0, 0));
        ImGui::SameLine();
        ImGui::Button(T(ctx, "Đăng ký").append("##register").c_str());
        ImGui::EndDisabled();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

struct DonationSource {
    const char* name;
    // The files are tried in order; a null entry ends the list for that source.
    const char* files[2]; // tried in order
};
constexpr DonationSource kDonations[3] = {
    {"PayPal", {"memes_data/donate_paypal_v2.png", "donate (2).jpg"}},
    {"MoMo", {"memes_data/donate_momo_v2.jpg", "donate (1).jpg"}},
    {"Techcombank", {"memes_data/donate_qr_v3.png", nullptr}},
};

// Loaded when first drawn and, while any is missing, at most once a second.
void LoadDonationImages(PageContext& ctx, SettingsPageState& state) {
    if (!ctx.textures) return;
    const bool missing = std::any_of(state.donations.begin(), state.donations.end(),
                                     [](const PageImage& i) { return i.id == 0; });
    const double now = ImGui::GetTime();
    // Returns when every image is loaded, or when the last attempt was less than a second ago. A
    // negative stamp means no attempt yet, so the first call always tries.
    if (!missing || (state.lastDonationLoad >= 0 && now - state.lastDonationLoad < 1.0)) return;
    state.lastDonationLoad = now;
    for (int i = 0; i < 3; ++i) {
        PageImage& image = state.donations[static_cast<size_t>(i)];
        for (const char* file : kDonations[i].files) {
            // Stops at the first file that loaded or at the end of the list; a failed Load returns
            // an empty image, so the next file is tried.
            if (image.id != 0 || !file) break;
            image = ctx.textures->Load(ResolveAsset(file));
        }
    }
}

void DonationTiles(PageContext& ctx, SettingsPageState& state, float w) {
    ColumnHeading(ctx, "heart", T(ctx, "Ủng hộ Zuvio"));
    LoadDonationImages(ctx, state);
    const float gap = 14;
    // Three tiles and two 14 px gaps share the width, each capped at 170 px. For example, w = 600
    // gives (600 − 28) / 3 ≈ 190.7, so 170 is used.
    const float tile = std::min(170.0f, (w - 2 * gap) / 3.0f);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, gap);
        ImGui::BeginGroup();
        ImGui::PushID(i);
        const PageImage& image = state.donations[static_cast<size_t>(i)];
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // The invisible button takes the click and hover for the whole tile; the background and
        // contents are then drawn over its area by hand.
        const bool clicked = ImGui::InvisibleButton("##donationTile", ImVec2(tile, tile));
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(
            p, ImVec2(p.x + tile, p.y + tile),
            hovered ? IM_COL32(40, 48, 64, 255) : ImGui::ColorConvertFloat4ToU32(kCardInsetBg), 10);
        if (image.id != 0) {
            ImGui::SetCursorScreenPos(ImVec2(p.x + 8, p.y + 8));
            // The image is inset 8 px on every side of the tile.
            ImageFit(image, ImVec2(tile - 16, tile - 16));
        } else {
            const std::string none = T(ctx, "Chưa có mã QR");
            const ImVec2 ts = ImGui::CalcTextSize(none.c_str());
            drawIcon(dl, "heart", ImVec2(p.x + tile * 0.5f, p.y + tile * 0.42f), tile * 0.28f,
                     IM_COL32(90, 100, 130, 255));
            dl->AddText(ImVec2(p.x + (tile - ts.x) * 0.5f, p.y + tile * 0.68f),
                        ImGui::GetColorU32(ImGuiCol_TextDisabled), none.c_str());
        }
        // Moves the cursor back below the tile so that the source name sits 6 px under it whatever
        // was drawn inside.
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + tile + 6));
        const float nameW = ImGui::CalcTextSize(kDonations[i].name).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (tile - nameW) * 0.5f);
        ImGui::TextUnformatted(kDonations[i].name);
        ImGui::PopID();
        ImGui::EndGroup();
        // The popup is opened after PopID, so its id matches the BeginPopupModal call below, which
        // lies outside the per-tile id scope.
        if (clicked) {
            state.enlargedDonation = i;
            ImGui::OpenPopup("DonationImageModal");
        }
    }

    // The modal is re-centred on the main viewport every frame, and the NoMove flag keeps it
    // there.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("DonationImageModal", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        // The clamp keeps the index inside the table when no tile has been recorded, for example
        // after a close has reset it to −1.
        const int i = std::clamp(state.enlargedDonation, 0, 2);
        ImGui::PushFont(ctx.fonts.main);
        ImGui::TextUnformatted(kDonations[i].name);
        ImGui::PopFont();
        const PageImage& image = state.donations[static_cast<size_t>(i)];
        if (image.id != 0) {
            ImageFit(image, ImVec2(420, 420));
        } else {
            ImGui::Dummy(ImVec2(420, 60));
            Caption(T(ctx, "Chưa có mã QR").c_str());
        }
        if (ImGui::Button(T(ctx, "Đóng").append("##donationClose").c_str(), ImVec2(420, 34)) ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            state.enlargedDonation = -1;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Community pages open in the browser; a contact's handle is copied with one click.
void LinksColumn(PageContext& ctx, const SettingsLinks& links) {
    ColumnHeading(ctx, "arrow", T(ctx, "Liên kết"));
    const auto pageButton = [&](const char* label, const std::string& url) {
        // A link works only with a non-empty URL and desktop services; otherwise the button is
        // disabled and its tooltip gives the reason.
        const bool available = !url.empty() && ctx.desktop;
        ImGui::BeginDisabled(!available);
        if (ImGui::Button(label, ImVec2(110, 32)) && available) ctx.desktop->OpenUrl(url);
        ImGui::EndDisabled();
        if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", T(ctx, "Bản này chưa cấu hình trang cộng đồng.").c_str());
    };
    pageButton("Discord##linkDiscord", links.discordUrl);
    ImGui::SameLine();
    pageButton("TikTok##linkTiktok", links.tiktokUrl);
    for (size_t i = 0; i < links.contacts.size(); ++i) {
        // Ids are scoped by index, so two identical contact strings stay separate widgets.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(links.contacts[i].c_str()))
            ImGui::SetClipboardText(links.contacts[i].c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(ctx, "Bấm để sao chép").c_str());
        ImGui::PopID();
    }
}

void AccountSupportCard(PageContext& ctx, SettingsPageState& state, float width, bool beside) {
    const Card card =
        BeginCard(width, "heart", T(ctx, "Tài khoản & ủng hộ").c_str(), ctx.fonts.main);
    const float inner = width - 2 * kCardPadding;
    // Beside the donations, the account column has a fixed width and the tiles get the rest of the
    // inner width; when stacked, both take the full width.
    const float accountW = beside ? kAccountColumnWidth : inner;
    ImGui::BeginGroup();
    AccountColumn(ctx, accountW);
    ImGui::Dummy(ImVec2(0, 10));
    LinksColumn(ctx, state.links);
    ImGui::EndGroup();
    if (beside)
        ImGui::SameLine(0, kColumnGap);
    else
        ImGui::Dummy(ImVec2(0, 8));
    ImGui::BeginGroup();
    DonationTiles(ctx, state, beside ? inner - accountW - kColumnGap : inner);
    ImGui::EndGroup();
    EndCard(card);
}

} // namespace

// [SECTION] Page

void ReleaseDonationImages(PageContext& ctx, SettingsPageState& state) {
    for (PageImage& image : state.donations) {
        // Only loaded textures are released, but every entry is reset to empty.
        if (image.id != 0 && ctx.textures) ctx.textures->Release(image);
        image = {};
    }
    // Resetting the stamp makes the next draw of the tiles load the images again at once, without
    // waiting out the one-second retry gap.
    state.lastDonationLoad = -1.0;
}

void drawSettingsPage(PageContext& ctx, SettingsPageState& state, bool installRunning,
                      const std::function<void(float width)>& drawShortcuts) {
    const float width = ImGui::GetContentRegionAvail().x;
    // The column counts for all three cards come from this single width measurement.
    const SettingsColumns cols = SettingsColumnsFor(width);

    ImGui::PushFont(ctx.fonts.title);
    ImGui::TextUnformatted(T(ctx, "Cài đặt").c_str());
    ImGui::PopFont();
    Caption(T(ctx, "Thiết bị âm thanh, giao diện và tài khoản của bạn.").c_str());
    ImGui::Dummy(ImVec2(0, 2));

    AudioDevicesCard(ctx, state, installRunning, width, cols.deviceColumns);
    // The Dummy is followed by the usual item spacing, so subtracting it keeps the total gap
    // between cards at kCardGap.
    ImGui::Dummy(ImVec2(0, kCardGap - ImGui::GetStyle().ItemSpacing.y));
    PreferencesCard(ctx, width, cols.preferenceColumns);
    ImGui::Dummy(ImVec2(0, kCardGap - ImGui::GetStyle().ItemSpacing.y));
    AccountSupportCard(ctx, state, width, cols.accountBeside);
    ImGui::Dummy(ImVec2(0, kCardGap - ImGui::GetStyle().ItemSpacing.y));

    const Card card = BeginCard(width, "grid", T(ctx, "Phím tắt").c_str(), ctx.fonts.main);
    // The shortcuts card is drawn even without a callback, and the callback receives the card's
    // inner width.
    if (drawShortcuts) drawShortcuts(width - 2 * kCardPadding);
    EndCard(card);
    ImGui::Dummy(ImVec2(0, 8));
}

} // namespace zuvio
