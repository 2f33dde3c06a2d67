// The program: single instance, data directory, window, services, frame loop, shutdown.
//
// Index
// [SECTION] Start-up helpers
// [SECTION] Window and tray actions
// [SECTION] Frame loop
// [SECTION] main

#include "app/audio/audio_devices.h"
#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/piano/piano_page_state.h"
#include "app/session/session.h"
#include "app/session/session_control.h"
#include "app/shell/data_migration.h"
#include "app/shell/donation_images.h"
#include "app/shell/frame_housekeeping.h"
#include "app/shell/frame_pacing.h"
#include "app/shell/image_decode.h"
#include "app/shell/settings_files.h"
#include "app/shell/ui/area_pages.h"
#include "app/shell/ui/fonts.h"
#include "app/shell/ui/imgui_ini.h"
#include "app/shell/ui/linux_session_platform.h"
#include "app/shell/ui/main_window.h"
#include "app/shell/ui/window_desktop.h"
#include "app/shell/ui/window_keys.h"
#include "app/soundboard/ui/main_frame.h"
#include "foundation/app_paths.h"
#include "foundation/background_priority.h"
#include "foundation/ui_mailbox.h"
#include "foundation/uptime.h"
#include "platform/control/control_server.h"
#include "platform/file_dialog/file_dialog.h"
#include "platform/http/http_download.h"
#include "platform/instance/single_instance.h"
#include "platform/threads/background_priority_linux.h"
#include "platform/tray/tray.h"

#include <imgui.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

namespace {

// The shell loop's own state; pages see only their page context. UI thread only.
struct ShellState {
    MainFrameState frame; // the pages' own state
    PageFonts fonts;
    PageImage logo;
    PageImage avatar;

    bool hiddenToTray = false;
    bool exitForReal = false;
    bool installRunning = false; // a cable installation runs: closing only beeps
    bool front = false;          // the window had the focus last turn

    HousekeepingClock clock;
    AutoHeightState autoHeight;
    UiMailbox mailbox; // workers → UI thread, drained once per frame
};

// [SECTION] Start-up helpers

fs::path ExecutablePath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path ExecutableDir() {
    const fs::path exe = ExecutablePath();
    std::error_code ec;
    return exe.empty() ? fs::current_path(ec) : exe.parent_path();
}

std::optional<fs::path> UserDataRoot() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".local" / "share";
    return std::nullopt;
}

// The current directory becomes the data directory; every data path is relative to it.
void EnterDataDirectory() {
    AppPaths paths;
    paths.exeDir = ExecutableDir();
    std::error_code ec;
    fs::current_path(paths.exeDir, ec);
    MigrationResult result = MigrateDataDirectory(paths.exeDir, UserDataRoot());
    fs::current_path(result.baseDir, ec);
    paths.baseDir = ec ? paths.exeDir : result.baseDir;
    paths.migrated = !ec && result.migrated;
    SetAppPaths(paths);
}

PageImage LoadImageTexture(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    std::optional<RgbaImage> image = DecodeImageFile(path);
    if (!image) return {};
    return {UploadTexture(*image), image->width, image->height};
}

// Textures of the window's GL context for the pages' images.
struct WindowTextures final : TextureLoader {
    PageImage Load(const fs::path& path) override { return LoadImageTexture(path); }
    void Release(PageImage& image) override {
        ReleaseTexture(image.id);
        image = {};
    }
};

std::optional<RgbaImage> LoadLogoImage() {
    for (const char* name :
         {"src/data/logo/logo.png", "src/data/logo.png", "memes_data/logo.png"}) {
        if (std::optional<RgbaImage> image = DecodeImageFile(ResolveAsset(name))) return image;
    }
    return std::nullopt;
}

// [SECTION] Window and tray actions

struct Services {
    FontFileCache fontFiles; // outlives the font atlas (declared before the window)
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<DonationImageRefresher> donations;
    std::unique_ptr<FileDialog> fileDialog; // the desktop's chooser for the keys
    std::unique_ptr<WindowDesktopServices> desktop;
    std::unique_ptr<LinuxSessionPlatform> platform;
    WindowTextures textures;
    std::unique_ptr<Session> session;             // everything below the pages
    std::unique_ptr<SessionControl> control;      // remote control's view of the session
    std::unique_ptr<ControlServer> controlServer; // stops before the session goes
    std::unique_ptr<AreaPages> areas;             // the DJ and piano views; go before the session
};

void ShowMainWindow(Services& s, ShellState& shell) {
    s.window->Show();
    shell.hiddenToTray = false;
    s.tray->Remove();
}

// Without a tray host a hidden window could never come back, so it is minimised instead.
void HideToTray(Services& s, ShellState& shell) {
    if (s.tray->Available() && s.tray->Add(true)) {
        s.window->Hide();
        shell.hiddenToTray = true;
    } else {
        s.window->Minimise();
    }
}

// A close from the window manager: the dialog decides, unless we are already leaving.
// Returns true when the loop should end.
bool OnCloseRequest(Services& s, ShellState& shell) {
    if (shell.exitForReal) return true;
    if (shell.installRunning) return false; // the installation must finish first
    if (shell.hiddenToTray)
        ShowMainWindow(s, shell);
    else if (s.window->Minimised())
        s.window->Show();
    shell.frame.closeDialog.requested = true;
    return false;
}

// [SECTION] Frame loop

PageContext MakePageContext(Services& s, ShellState& shell) {
    Session& session = *s.session;
    PageContext ctx;
    ctx.session = &session;
    ctx.desktop = s.desktop.get();
    ctx.textures = &s.textures;
    ctx.engine = session.Engine();
    ctx.devices = session.Devices();
    ctx.slots = session.Slots();
    ctx.operations = session.Operations();
    ctx.profiles = session.Profiles();
    ctx.sourceUrls = session.SourceUrls();
    ctx.keys = &session.Keys();
    ctx.dj = session.Dj();
    ctx.mailbox = &shell.mailbox;
    ctx.prefs = &session.Prefs();
    ctx.nav = &session.Nav();
    ctx.accountServiceConfigured = session.AccountServiceConfigured();
    ctx.fonts = shell.fonts;
    ctx.logo = shell.logo;
    ctx.avatar = shell.avatar;
    ctx.installRunning = shell.installRunning;
    return ctx;
}

// A message a worker posted for the UI thread.
void OnUiMessage(Services& s, const UiMessage& message) {
    switch (message.kind) {
    case UiMessage::Kind::PlaySlot:
        // The same route as a key press: the DJ decks and the switch window see it.
        s.session->PlayRequest(message.slot);
        break;
    }
}

// What the housekeeping may change on screen (devices found, audio started): a retry that
// changed nothing draws nothing.
uint32_t ShownStateDigest(const Session& session) {
    uint32_t digest = session.Nav().setupNeeded ? 1u : 0u;
    digest |= (session.Engine() && session.Engine()->IsRunning()) ? 2u : 0u;
    if (const AudioDevices* devices = session.Devices()) {
        const EndpointCatalogue& cat = devices->catalogue;
        const std::hash<std::string> hash;
        size_t h = cat.renderList.size() * 31 + cat.captureList.size();
        for (const std::vector<AudioEndpoint>* list : {&cat.renderList, &cat.captureList}) {
            for (const AudioEndpoint& e : *list)
                h = h * 131 + hash(e.id);
        }
        h = h * 131 + hash(cat.microphoneId + '|' + cat.cableId + '|' + cat.headphonesId);
        digest |= static_cast<uint32_t>(h) << 2;
    }
    return digest;
}

void RunFrameLoop(Services& s, ShellState& shell) {
    // A static page is not drawn again: the loop sleeps until input, a worker's post (the
    // mailbox wakes the window) or its next timer, and draws at the display rate only while
    // something moves. Hidden or minimised it only keeps time for the housekeeping.
    FramePacer pacer;
    int waitMs = 0;
    for (;;) {
        WindowEvents ev = s.window->PumpEvents(waitMs);
        waitMs = 0;
        bool events = ev.any;
        shell.installRunning = shell.frame.installer.Busy();
        if (ev.quitRequested) shell.exitForReal = true;
        Session& session = *s.session;
        for (DroppedPath& d : ev.drops) {
            if (!s.areas->Drop(d.path))
                shell.frame.soundboard.pendingDrops.push_back({std::move(d.path), d.x, d.y});
        }
        if (ev.focusLost) s.areas->FocusLost();
        if (ev.closeRequested && OnCloseRequest(s, shell)) break;
        if (s.instance->PollShowRequest()) {
            ShowMainWindow(s, shell);
            events = true;
        }
        switch (s.tray->Poll()) {
        case TrayCommand::Open:
            ShowMainWindow(s, shell);
            events = true;
            break;
        case TrayCommand::Exit:
            shell.exitForReal = true;
            break;
        case TrayCommand::None:
            break;
        }
        session.Prefs().trayAvailable = s.tray->Available();
        // The tray host went away (a panel restart) while the window hid in it: show the
        // window, which could otherwise only come back through a second start.
        if (shell.hiddenToTray && !session.Prefs().trayAvailable) ShowMainWindow(s, shell);
        if (shell.exitForReal) break;

        const uint64_t now = UptimeMs();
        HousekeepingInputs in;
        session.FillHousekeepingInputs(&in);
        in.hiddenToTray = shell.hiddenToTray;
        in.installRunning = shell.installRunning;
        HousekeepingActions act =
            PlanHousekeeping(shell.clock, in, session.DeviceChangeStamp(), now);
        session.RunHousekeeping(shell.clock, act, now);
        if (act.workingSetTrim) malloc_trim(0);

        if (shell.mailbox.Drain([&s](const UiMessage& message) { OnUiMessage(s, message); }) > 0)
            events = true;
        // Hidden too: games are in front.
        const bool front = s.window->Focused();
        if (front != shell.front) {
            shell.front = front;
            session.SetMainWindowFront(front);
        }
        DispatchWindowKeys(session, ev);
        const uint64_t repeatAt = session.RunKeys(now);
        // The song keeps time whether or not a frame is drawn (hidden to the tray too).
        const bool songPlays = session.TickPiano(UptimeMs());

        PaceInputs pace;
        pace.visible = !(shell.hiddenToTray || s.window->Hidden() || s.window->Minimised());
        pace.focused = s.window->Focused();
        pace.events = events;
        pace.animating = shell.frame.animating || in.anyVoicePlaying;
        if (const AudioEngine* engine = session.Engine()) {
            pace.look = LookDigest(engine->MicPeak(),
                                   std::max(engine->CablePeak(), engine->HeadphonePeak()),
                                   in.anyVoicePlaying, ShownStateDigest(session));
        }
        pace.msSinceLastFrame = s.window->MsSinceLastFrame();
        pace.msToNextTimer = NextTimerMs(
            shell.clock, UptimeMs(), session.DeviceChangeStamp().load(std::memory_order_relaxed));
        // A held key repeats on time even while nothing else wakes the loop.
        if (repeatAt != 0) {
            const uint64_t tick = UptimeMs();
            pace.msToNextTimer =
                std::min(pace.msToNextTimer, repeatAt > tick ? repeatAt - tick : 0);
        }
        if (songPlays)
            pace.msToNextTimer = std::min<uint64_t>(pace.msToNextTimer, kPianoSongTickMs);
        const PaceDecision pacing = PlanFrame(pacer, pace);
        const int songWait = songPlays ? kPianoSongTickMs : INT_MAX;
        if (!pacing.draw) {
            waitMs = std::min(pacing.waitMs, songWait);
            continue;
        }

        s.window->BeginFrame();
        PageContext ctx = MakePageContext(s, shell);
        const bool areaAnimating = s.areas->Frame(ctx);
        const CloseChoice closeChoice = drawMainFrame(ctx, shell.frame);
        shell.frame.animating = shell.frame.animating || areaAnimating;
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        s.window->EndFrame(bg.x, bg.y, bg.z);
        s.window->ApplySizeRules(session.Nav().Compact(), shell.autoHeight);

        switch (closeChoice) {
        case CloseChoice::Hide:
            HideToTray(s, shell);
            break;
        case CloseChoice::Exit:
            shell.exitForReal = true;
            break;
        default:
            break;
        }
        if (shell.exitForReal) break;
        // In the background (a game has the focus) about 30 frames a second are plenty and
        // leave the graphics card to the game; input still wakes the loop at once.
        waitMs = std::min(pacing.waitMs, songWait);
    }
}

} // namespace

int RunProgram() {
    Services s;
    ShellState shell;

    s.instance = SingleInstance::Acquire();
    if (s.instance->role() == SingleInstance::Role::Secondary) {
        s.instance->SendShowRequest();
        return 0;
    }

    // Before the first decoder or bank loader starts.
    SetBackgroundPriorityLowering(&LowerThisThreadForBackgroundWork);
    EnterDataDirectory();
    for (const std::string& folder : CreateDataFolders())
        std::fprintf(stderr, "Zuvio: cannot create the folder %s\n", folder.c_str());

    std::string error;
    s.window = MainWindow::Create("Zuvio", kFirstWindowWidth, kFirstWindowHeight, &error);
    if (!s.window) {
        std::fprintf(stderr, "Zuvio: cannot open the window: %s\n", error.c_str());
        return 1;
    }
    shell.mailbox.SetWakeHandler([window = s.window.get()] { window->Wake(); });
    std::optional<RgbaImage> logo = LoadLogoImage();
    if (logo) s.window->SetIcon(*logo);

    LoadImGuiIni(CurrentAppPaths().baseDir / "imgui.ini");
    ApplyVisualStyle();
    shell.fonts = LoadShellFonts(s.fontFiles);

    s.donations = std::make_unique<DonationImageRefresher>(
        DefaultDonationImages(),
        [](const std::string& url, const fs::path& tmp, const std::atomic<bool>& cancel) {
            return DownloadToFile(url, tmp, 60, &cancel).ok;
        });

    if (logo) shell.logo = {UploadTexture(*logo), logo->width, logo->height};
    shell.avatar = LoadImageTexture(ResolveAsset("src/data/logo/avatar.png"));

    fs::path trayIcon = ResolveAsset("src/data/logo/logo.png");
    s.tray = CreateTray(trayIcon.is_absolute() ? trayIcon.c_str() : nullptr);

    // Everything below the pages: audio, profiles, keys, DJ, piano.
    s.desktop = std::make_unique<WindowDesktopServices>(*s.window, ExecutablePath());
    s.platform = std::make_unique<LinuxSessionPlatform>(*s.desktop);
    s.session = std::make_unique<Session>(*s.platform, shell.mailbox);
    const bool audioStarted = s.session->Start();
    s.session->Prefs().trayAvailable = s.tray->Available();
    for (const std::string& port : s.session->UnwiredPorts())
        std::fprintf(stderr, "Zuvio: %s not wired\n", port.c_str());
    // Stream decks and scripts: requests run on this thread through the mailbox.
    s.control = std::make_unique<SessionControl>(*s.session);
    std::string controlWhy;
    s.controlServer = StartControlServer(shell.mailbox, *s.control, &controlWhy);
    if (!s.controlServer->Listening())
        std::fprintf(stderr, "Zuvio: remote control is off: %s\n", controlWhy.c_str());
    shell.frame.installer.SetWake([window = s.window.get()] { window->Wake(); });
    s.fileDialog = CreateFileDialog();
    shell.frame.soundboard.nativeFileDialog = s.fileDialog.get();
    if (PianoPageState* piano = s.session->PianoModel())
        piano->view.songDialog = s.fileDialog.get();
    s.areas = std::make_unique<AreaPages>(*s.session, shell.frame.soundboard);
    shell.frame.areas = s.areas.get();

    StartHousekeeping(shell.clock, UptimeMs(), !audioStarted);
    RunFrameLoop(s, shell);

    // Shutdown, in reverse order of creation. A setup tool still running is stopped first:
    // its worker wakes the window when it ends.
    shell.frame.installer.Stop();
    shell.frame.areas = nullptr;
    shell.frame.soundboard.dj = nullptr;
    s.areas.reset();
    s.controlServer->Stop();
    s.controlServer.reset();
    s.control.reset();
    s.session->Stop(); // the keyboard thread first; every settings file written
    s.session.reset();
    s.tray->Remove();
    s.tray.reset();
    s.donations.reset();
    s.fileDialog.reset();
    ReleaseTexture(shell.avatar.id);
    ReleaseTexture(shell.logo.id);
    SaveImGuiIni(CurrentAppPaths().baseDir / "imgui.ini");
    s.window.reset();
    return 0;
}

} // namespace zuvio

int main() {
    return zuvio::RunProgram();
}
