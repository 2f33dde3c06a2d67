// The window's frame: sidebar, page switching, the main content and the modals.
//
// Index
// [SECTION] Sidebar
// [SECTION] Sign-in gate
// [SECTION] Main content
// [SECTION] drawMainFrame

#include "app/soundboard/ui/main_frame.h"

#include "app/audio/audio_devices.h"
#include "app/session/session.h"
#include "app/shell/settings_files.h"
#include "app/soundboard/settings_layout.h"
#include "app/soundboard/ui/cable_install_dialog.h"
#include "app/soundboard/ui/device_hint.h"
#include "app/soundboard/ui/device_pickers.h"
#include "app/soundboard/ui/frame_widgets.h"
#include "app/soundboard/ui/nav_icons.h"
#include "foundation/translate_text.h"

#include <imgui.h>

#include <string>

namespace zuvio {

namespace {

// Translates a source string into the context's interface language; the result is a temporary, so
// callers take c_str() only inside the same expression.
std::string T(const PageContext& ctx, const char* text) {
    return TranslateText(text, ctx.Language());
}

// [SECTION] Sidebar

struct SidebarEntry {
    SidebarItem item;
    const char* label; // through the text table
    const char* icon;
    const char* id;
};
// Looked up by static_cast<int>(row.item), so the order here must match the SidebarItem enum
// values.
constexpr SidebarEntry kSidebarEntries[] = {
    {SidebarItem::Soundboard, "Soundboard", "grid", "##navSoundboard"},
    {SidebarItem::Dj, "DJ", "music", "##navDj"},
    {SidebarItem::Piano, "Piano", "piano", "##navPiano"},
    {SidebarItem::Library, "Thư viện Zuvio", "library", "##navLibrary"},
    {SidebarItem::Settings, "Cài đặt", "settings", "##navSettings"},
};

// DJ and Piano lose their highlight while the settings page is shown, since settings is drawn in
// their place. Library is never highlighted.
bool Highlighted(const Navigation& nav, SidebarItem item) {
    switch (item) {
    case SidebarItem::Soundboard:
        return nav.SoundboardShown();
    case SidebarItem::Dj:
        return nav.djShown && !nav.settingsShown;
    case SidebarItem::Piano:
        return nav.pianoShown && !nav.settingsShown;
    case SidebarItem::Settings:
        return nav.settingsShown;
    case SidebarItem::Library:
        break;
    }
    return false;
}

// One button: an icon, a label, a rounded highlight. True when clicked.
bool SidebarButton(const PageContext& ctx, const SidebarEntry& e, ImVec2 pos, float width,
                   bool highlighted, bool enabled) {
    ImGui::SetCursorPos(pos);
    // Only the hit test is disabled. EndDisabled runs before any colour is fetched, so the
    // disabled alpha does not dim the drawing; the dimmed look comes from TextDisabled instead.
    ImGui::BeginDisabled(!enabled);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(e.id, ImVec2(width, kSidebarButtonHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(p.x + width, p.y + kSidebarButtonHeight);
    if (highlighted) {
        dl->AddRectFilled(p, max, IM_COL32(70, 88, 245, 60), 9);
        dl->AddRectFilled(p, ImVec2(p.x + 4, max.y), IM_COL32(70, 88, 245, 255), 2);
    } else if (hovered && enabled) {
        dl->AddRectFilled(p, max, IM_COL32(255, 255, 255, 14), 9);
    }
    ImU32 colour = highlighted ? IM_COL32(255, 255, 255, 255) : ImGui::GetColorU32(ImGuiCol_Text);
    if (!enabled) colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const float midY = p.y + kSidebarButtonHeight * 0.5f;
    drawIcon(dl, e.icon, ImVec2(p.x + 20, midY), kSidebarIconSize,
             highlighted ? IM_COL32(140, 152, 255, 255) : colour);
    const std::string label = T(ctx, e.label);
    // Both the label and the brand mark fall back to the current font when the small bold font was
    // not loaded.
    ImFont* font = ctx.fonts.smallBold ? ctx.fonts.smallBold : ImGui::GetFont();
    const float size = font->FontSize;
    dl->AddText(font, size, ImVec2(p.x + 38, midY - size * 0.5f), colour, label.c_str());
    return pressed && enabled;
}

// Draws the sidebar; returns the clicked item, if any.
std::optional<SidebarItem> drawSidebar(const PageContext& ctx, const Navigation& nav) {
    // Padding and background take effect when the child begins, so they can be popped right after
    // BeginChild.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.059f, 0.071f, 0.094f, 1.0f));
    ImGui::BeginChild("##sidebar", ImVec2(kSidebarWidth, 0), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // The brand: the logo (or its initials) and the name.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 logoAt(origin.x + kSidebarPadding + 4, origin.y + kSidebarPadding + 10);
    // A texture id of 0 means no logo, and a 36 px accent square with "ZV" centred in it is drawn
    // instead.
    if (ctx.logo.id != 0) {
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(ctx.logo.id)),
                            logoAt, ImVec2(logoAt.x + 36, logoAt.y + 36), ImVec2(0, 0),
                            ImVec2(1, 1), IM_COL32_WHITE, 9);
    } else {
        dl->AddRectFilled(logoAt, ImVec2(logoAt.x + 36, logoAt.y + 36), IM_COL32(70, 88, 245, 255),
                          9);
        ImFont* f = ctx.fonts.smallBold ? ctx.fonts.smallBold : ImGui::GetFont();
        const ImVec2 ts = f->CalcTextSizeA(f->FontSize, 100, 0, "ZV");
        dl->AddText(f, f->FontSize, ImVec2(logoAt.x + (36 - ts.x) / 2, logoAt.y + (36 - ts.y) / 2),
                    IM_COL32_WHITE, "ZV");
    }
    ImFont* title = ctx.fonts.title ? ctx.fonts.title : ImGui::GetFont();
    // The name starts 48 px from the logo's left edge, leaving a 12 px gap after the 36 px mark,
    // and is centred vertically on it.
    dl->AddText(title, title->FontSize,
                ImVec2(logoAt.x + 48, logoAt.y + (36 - title->FontSize) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_Text), "Zuvio");

    std::optional<SidebarItem> clicked;
    const float width = kSidebarWidth - 2 * kSidebarPadding;
    // SidebarRows takes the window height, so row positions follow the window's current size.
    for (const SidebarRow& row : SidebarRows(ImGui::GetWindowHeight())) {
        const SidebarEntry& e = kSidebarEntries[static_cast<int>(row.item)];
        // The online library opens with the account service, which this build has not.
        const bool enabled = row.item != SidebarItem::Library;
        if (SidebarButton(ctx, e, ImVec2(kSidebarPadding, row.top), width,
                          Highlighted(nav, row.item), enabled))
            clicked = row.item;
        // The AllowWhenDisabled flag is needed because an ordinary hover test reports nothing for
        // disabled items.
        if (row.item == SidebarItem::Library && !enabled &&
            ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", T(ctx, "Bản này chưa kết nối thư viện trực tuyến.").c_str());
    }
    ImGui::EndChild();
    return clicked;
}

// [SECTION] Sign-in gate

constexpr const char* kSignInModal = "Đăng nhập để dùng Piano / DJ";

void drawSignInModal(PageContext& ctx, MainFrameState& state) {
    // The request is turned into OpenPopup once and then cleared, so the modal is not reopened
    // after the user closes it.
    if (state.signInRequested) {
        ImGui::OpenPopup(kSignInModal);
        state.signInRequested = false;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(460, 0));
    if (!ImGui::BeginPopupModal(kSignInModal, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    // If the pages were unlocked while the modal was open, it closes itself and the page is not
    // opened for the user.
    if (ctx.PagesUnlocked()) {
        // Signed in meanwhile: the user clicks the page again.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Vietnamese in both languages.
    ImGui::TextWrapped("Hãy kết nối tài khoản Zuvio để mở Piano và DJ.");
    ImGui::Dummy(ImVec2(0, 4));
    // Reached only where an account service is configured; sign-in lands with it.
    ImGui::BeginDisabled(true);
    ColourButton("Đăng nhập##gateSignIn", kAccent, ImVec2(140, 34));
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Đóng##gateClose", ImVec2(100, 34))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The session applies the page rules (the piano stops its song, the decks follow); page tests
// without one switch the flags alone.
void ApplySidebarClick(PageContext& ctx, MainFrameState& state, Navigation& nav,
                       SidebarItem clicked) {
    // Library clicks are ignored; the button is disabled anyway.
    if (clicked == SidebarItem::Library) return;
    PageSwitch sw;
    if (ctx.session) {
        sw = ctx.session->Navigate(clicked);
    } else {
        // Without a session, the pure SwitchPage result is copied straight into the navigation
        // flags.
        sw = SwitchPage({nav.settingsShown, nav.djShown, nav.pianoShown}, clicked,
                        ctx.PagesUnlocked());
        nav.settingsShown = sw.pages.settings;
        nav.djShown = sw.pages.dj;
        nav.pianoShown = sw.pages.piano;
    }
    // drawMainFrame calls drawSignInModal right after this, so the sign-in modal opens in the same
    // frame as the click.
    if (sw.askSignIn) state.signInRequested = true;
}

// Messages the session holds (a shortcut already taken, …): one modal at a time, never
// blocking the loop, in the interface language.
void drawSessionMessage(PageContext& ctx) {
    // Only the front message is shown. After DismissMessage, the next frame shows whatever
    // FrontMessage returns then.
    if (!ctx.session) return;
    const std::optional<SessionMessage> message = ctx.session->FrontMessage();
    constexpr const char* kId = "Zuvio###sessionMessage";
    if (!message) return;
    // Opening only when not already open keeps the popup from being reopened every frame.
    if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    if (!ImGui::BeginPopupModal(kId, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    // The translated text goes in as a "%s" argument, so any percent signs in it are printed, not
    // read as a format.
    ImGui::TextWrapped("%s", T(ctx, message->text.c_str()).c_str());
    ImGui::Dummy(ImVec2(0, 4));
    if (ImGui::Button("OK##sessionMessageOk", ImVec2(100, 30))) {
        ctx.session->DismissMessage();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// [SECTION] Main content

// The DJ and piano pages until they land: a short, finished-looking "coming" state.
void drawComingPage(PageContext& ctx, const char* name, const char* icon) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The icon sits 40 % of the way down the free area; the title, tagline and note are drawn 64,
    // 100 and 130 px below its centre.
    const ImVec2 centre(p.x + avail.x * 0.5f, p.y + avail.y * 0.40f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(centre, 46, IM_COL32(70, 88, 245, 40), 48);
    drawIcon(dl, icon, centre, 44, IM_COL32(140, 152, 255, 255));
    // Centres each line horizontally on the icon using the width measured in the font actually
    // used.
    auto centred = [&](const std::string& text, ImFont* font, float y, ImU32 colour) {
        ImFont* f = font ? font : ImGui::GetFont();
        const ImVec2 ts = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.c_str());
        dl->AddText(f, f->FontSize, ImVec2(centre.x - ts.x * 0.5f, y), colour, text.c_str());
    };
    centred(name, ctx.fonts.title, centre.y + 64, ImGui::GetColorU32(ImGuiCol_Text));
    centred(T(ctx, "Sắp ra mắt"), ctx.fonts.smallBold, centre.y + 100,
            ImGui::ColorConvertFloat4ToU32(kAccent));
    centred(T(ctx, "Trang này đang được hoàn thiện và sẽ có trong bản cập nhật tới."), nullptr,
            centre.y + 130, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    // Reserves the whole free area, since everything above was drawn straight on the draw list.
    ImGui::Dummy(avail);
}

void drawPageContent(PageContext& ctx, MainFrameState& state, const Navigation& nav) {
    // Records whether the soundboard page ran this frame; when it did not,
    // serviceHiddenSoundboardPage runs instead. The DJ page counts as drawing it only when area
    // views are wired.
    bool boardDrawn = false;
    if (nav.settingsShown) {
        // The settings page gets the installer's busy state and a callback that draws the shortcut
        // cards inside it; the float argument is unused.
        drawSettingsPage(ctx, state.settings, state.installer.Busy(), [&ctx, &state](float) {
            drawInGameShortcutsCard(ctx);
            drawShortcutEditor(ctx, state.shortcutEditor);
        });
    } else if (nav.djShown) {
        // The DJ page is the board with the decks beside it.
        boardDrawn = state.areas != nullptr;
        if (state.areas)
            state.areas->DrawDj(ctx);
        else
            drawComingPage(ctx, "DJ", "music");
    } else if (nav.pianoShown) {
        if (state.areas)
            state.areas->DrawPiano(ctx);
        else
            drawComingPage(ctx, "Piano", "piano");
    } else {
        drawSoundboardPage(ctx, state.soundboard);
        boardDrawn = true;
    }
    if (!boardDrawn) serviceHiddenSoundboardPage(ctx, state.soundboard);
}

// The modals that stand above everything, the first-run dialog included.
void drawStackedModals(PageContext& ctx, MainFrameState& state, CloseChoice* choice) {
    // The install modal is submitted before the close dialog, and the close dialog's choice is
    // passed back through the pointer.
    drawDriverInstallModal(ctx, state.installer);
    *choice = drawCloseDialog(ctx, state.closeDialog);
}

} // namespace

// [SECTION] drawMainFrame

CloseChoice drawMainFrame(PageContext& ctx, MainFrameState& state) {
    // Without ctx.nav, a default local Navigation lets the rest read flags without null checks.
    // Any change to it is lost when the frame ends.
    Navigation fallback;
    Navigation& nav = ctx.nav ? *ctx.nav : fallback;
    // A finished installation is collected first, so installRunning reflects this frame for every
    // page drawn below.
    TakeFinishedInstallation(ctx, state.installer);
    ctx.installRunning = state.installer.Busy();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground; // the frame clear paints it
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##mainSurface", nullptr, flags);
    ImGui::PopStyleVar();

    CloseChoice choice = CloseChoice::None;
    // During first-run setup, the stacked modals are drawn by the setup dialog's drawAbove
    // callback so they stand above it. Otherwise they are drawn directly. Either way they run
    // exactly once per frame and set choice.
    if (nav.setupNeeded && ctx.devices) {
        drawInitialAudioSetup(ctx, state.firstRun, state.installer.Running(),
                              [&] { drawStackedModals(ctx, state, &choice); });
    } else {
        drawStackedModals(ctx, state, &choice);
    }

    const std::optional<SidebarItem> clicked = drawSidebar(ctx, nav);
    // SameLine with zero spacing places the content child flush against the sidebar.
    ImGui::SameLine(0, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 18));
    ImGui::BeginChild("##mainContent", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    drawPageContent(ctx, state, nav);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The click is applied after the page was drawn, so the new page appears on the next frame.
    if (clicked) ApplySidebarClick(ctx, state, nav, *clicked);
    drawSignInModal(ctx, state);
    drawSessionMessage(ctx);
    ImGui::End();

    // The request flag is cleared even when there is no desktop, so such a request is dropped, not
    // kept for later frames.
    if (ctx.installRequested && ctx.desktop) {
        DesktopServices* desktop = ctx.desktop;
        // The lambda captures the desktop pointer by value, not the context, and passes the
        // installer's cancel flag through to the setup tool.
        installVirtualCable(ctx, state.installer, [desktop](const std::atomic<bool>& cancel) {
            return desktop->RunSetupTool(cancel);
        });
    }
    ctx.installRequested = false;

    if (ctx.devices) {
        // The prompt is held back while settings or setup is shown. Either answer, Switched or
        // Kept, makes the session remember the headphones.
        const HeadphonesAnswer answer = drawHeadphonesChangedPrompt(
            *ctx.devices, state.headphonesPrompt, nav.settingsShown || nav.setupNeeded);
        if (answer != HeadphonesAnswer::None && ctx.session) ctx.session->RememberHeadphones();
    }
    // Donation images are released whenever the settings page is not shown.
    if (!nav.settingsShown) ReleaseDonationImages(ctx, state.settings);

    // A focused text field keeps its caret blinking.
    state.animating =
        state.installer.Running() || ImGui::GetIO().WantTextInput ||
        (nav.SoundboardShown() && ctx.prefs && ctx.prefs->theme == KeyboardTheme::Colorful);
    return choice;
}

} // namespace zuvio
