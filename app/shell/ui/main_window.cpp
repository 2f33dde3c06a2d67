#include "app/shell/ui/main_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace zuvio {

namespace {

// Set by Xlib on the UI thread when the window's X connection is gone.
std::atomic<bool> g_windowConnectionLost{false};

// Process-wide, called first. libX11's default prints and calls exit() at once, from inside
// SDL, with the keyboard and audio threads still running; returning lets the frame loop end
// and the program save and shut down in order.
int ReportLostXServer(Display* display) {
    std::fprintf(stderr, "Zuvio: the connection to the X server %s was lost\n",
                 DisplayString(display));
    return 0;
}

// Then per connection. Xlib marks the display dead: SDL's later calls on it return at once.
void OnWindowConnectionLost(Display*, void*) {
    g_windowConnectionLost.store(true, std::memory_order_relaxed);
}

// After the loss the GL driver still reports errors of its own for the dead window (a swap on
// a drawable the server no longer has); Xlib's default handler would exit(1) on them. Before
// it, errors go to whoever handled them (SDL's own handler, then Xlib's default).
XErrorHandler g_previousErrorHandler = nullptr;
int IgnoreErrorsAfterLoss(Display* display, XErrorEvent* event) {
    if (g_windowConnectionLost.load(std::memory_order_relaxed)) return 0;
    return g_previousErrorHandler ? g_previousErrorHandler(display, event) : 0;
}

} // namespace

struct MainWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool imguiReady = false;
    bool vsync = false;
    uint64_t lastPresent = 0;
    std::optional<bool> lastMinimumCompact;
    Display* display = nullptr; // the X connection SDL reads
    int displayFd = -1;         // its socket, to wait on without asking SDL
    int wakeFd = -1;            // an eventfd other threads write to end a wait early
    uint64_t lastPump = 0;
};

std::unique_ptr<MainWindow> MainWindow::Create(const char* title, int width, int height,
                                               std::string* error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // Files dragged from a file manager land on the keys.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // The close button asks us; we decide between hiding and quitting.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    std::unique_ptr<MainWindow> self(new MainWindow());
    self->impl_ = std::make_unique<Impl>();
    Impl& d = *self->impl_;
    // The first size fits the screen without panels; the frame is unknown until the window
    // manager has decorated the window, so the fit is done again once it is shown.
    SDL_Rect usable{0, 0, 0, 0};
    const bool haveWork = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    const ScreenRect area =
        haveWork ? ScreenRect{usable.x, usable.y, usable.w, usable.h} : ScreenRect{};
    ScreenRect first = FitFirstWindow(area, {});
    first.width = std::min(first.width, width);
    first.height = std::min(first.height, height);
    d.window =
        SDL_CreateWindow(title, haveWork ? first.x : SDL_WINDOWPOS_UNDEFINED,
                         haveWork ? first.y : SDL_WINDOWPOS_UNDEFINED, first.width, first.height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!d.window) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    d.gl = SDL_GL_CreateContext(d.window);
    if (!d.gl) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(d.window, d.gl);
    d.vsync = SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() == 1;
    SDL_SetWindowTitle(d.window, title);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    if (!ImGui_ImplSDL2_InitForOpenGL(d.window, d.gl) || !ImGui_ImplOpenGL3_Init("#version 150")) {
        if (error) *error = "the interface back ends could not start";
        return nullptr;
    }
    d.imguiReady = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(d.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        d.display = info.info.x11.display;
        d.displayFd = ConnectionNumber(d.display);
        XSetIOErrorHandler(ReportLostXServer);
        XSetIOErrorExitHandler(d.display, OnWindowConnectionLost, nullptr);
        g_previousErrorHandler = XSetErrorHandler(IgnoreErrorsAfterLoss);
    }
    d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    SDL_ShowWindow(d.window);
    FrameInsets frame;
    if (haveWork &&
        SDL_GetWindowBordersSize(d.window, &frame.top, &frame.left, &frame.bottom, &frame.right) ==
            0 &&
        (frame.top | frame.left | frame.bottom | frame.right) != 0) {
        ScreenRect framed = FitFirstWindow(area, frame);
        framed.width = std::min(framed.width, width);
        framed.height = std::min(framed.height, height);
        SDL_SetWindowSize(d.window, framed.width, framed.height);
        SDL_SetWindowPosition(d.window, framed.x, framed.y);
    }
    return self;
}

MainWindow::~MainWindow() {
    if (!impl_) return;
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
    if (impl_->imguiReady) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    // With the X server gone there is nothing left to take down: SDL would wait forever for
    // the unmap of a window the server no longer has, and its video shutdown closes a second
    // connection of its own that has not seen the loss (libX11's default exit(1)). The
    // process ends next.
    if (g_windowConnectionLost.load(std::memory_order_relaxed)) return;
    if (impl_->gl) SDL_GL_DeleteContext(impl_->gl);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_Quit();
}

WindowEvents MainWindow::PumpEvents(int waitMs) {
    WindowEvents ev;
    SDL_Event e;
    const uint32_t id = SDL_GetWindowID(impl_->window);
    // Idle turns wait on the display connection itself: asking SDL costs a dozen socket
    // reads each time, which adds up at a hundred turns a second while hidden.
    // Events already read off the socket (Xlib reads ahead while the frame is presented, and
    // an Expose or map arriving then sits in its queue) would leave the socket quiet: the
    // wait would sleep through them, and a freshly mapped window would stay black until the
    // next timer. Those are taken at once.
    if (waitMs > 0 && (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ||
                       (impl_->display && XEventsQueued(impl_->display, QueuedAlready) > 0)))
        waitMs = 0;
    bool pump = true;
    if (g_windowConnectionLost.load(std::memory_order_relaxed)) {
        // Nothing more will come from the display: leave as a session end would.
        ev.quitRequested = true;
        return ev;
    }
    if (waitMs > 0 && impl_->displayFd >= 0) {
        pollfd pfd[2] = {{impl_->displayFd, POLLIN, 0}, {impl_->wakeFd, POLLIN, 0}};
        const int count = impl_->wakeFd >= 0 ? 2 : 1;
        const bool ready = ::poll(pfd, count, waitMs) > 0;
        if (count == 2 && (pfd[1].revents & POLLIN)) {
            uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t n = ::read(impl_->wakeFd, &wakes, sizeof wakes);
        }
        const bool readable = ready && (pfd[0].revents & POLLIN);
        pump = readable || SDL_GetTicks64() - impl_->lastPump >= 100;
    } else if (waitMs > 0) {
        SDL_WaitEventTimeout(nullptr, waitMs);
    }
    if (pump) {
        SDL_PumpEvents();
        impl_->lastPump = SDL_GetTicks64();
    }
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (g_windowConnectionLost.load(std::memory_order_relaxed)) ev.quitRequested = true;
        ev.any = true;
        if (e.type == SDL_QUIT) ev.quitRequested = true;
        if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.windowID == id)
            ev.keys.push_back({static_cast<int>(e.key.keysym.scancode), e.type == SDL_KEYDOWN,
                               e.key.repeat != 0, e.key.keysym.mod});
        if (e.type == SDL_DROPFILE && e.drop.file) {
            // The drop event has no position in SDL 2: the pointer, asked of the display
            // server (the window got no motion events during the drag), gives it.
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(impl_->window, &wx, &wy);
            ev.drops.push_back(
                {std::filesystem::path(e.drop.file), float(gx - wx), float(gy - wy)});
            SDL_free(e.drop.file);
        }
        if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                ev.closeRequested = true;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                ev.focusLost = true;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                ev.activated = true;
                break;
            default:
                break;
            }
        }
    }
    return ev;
}

void MainWindow::Wake() { // any thread
    if (!impl_ || impl_->wakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
}

void MainWindow::Show() {
    SDL_ShowWindow(impl_->window);
    if (Minimised()) SDL_RestoreWindow(impl_->window);
    SDL_RaiseWindow(impl_->window);
}
void MainWindow::Hide() {
    SDL_HideWindow(impl_->window);
}
void MainWindow::Minimise() {
    SDL_MinimizeWindow(impl_->window);
}
// Unmapped by someone else (a desktop that hides it) counts as hidden too.
bool MainWindow::Hidden() const {
    const uint32_t flags = SDL_GetWindowFlags(impl_->window);
    return (flags & SDL_WINDOW_HIDDEN) || !(flags & SDL_WINDOW_SHOWN);
}
bool MainWindow::Minimised() const {
    return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_MINIMIZED;
}
bool MainWindow::Focused() const {
    return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_INPUT_FOCUS;
}
bool MainWindow::Maximised() const {
    return SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_MAXIMIZED;
}
uint32_t MainWindow::windowId() const {
    return SDL_GetWindowID(impl_->window);
}

void MainWindow::SetIcon(const RgbaImage& image) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(image.pixels.data()), image.width, image.height, 32, image.width * 4,
        SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(impl_->window, surface);
    SDL_FreeSurface(surface);
}

void MainWindow::BeginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void MainWindow::EndFrame(float r, float g, float b) {
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!g_windowConnectionLost.load(std::memory_order_relaxed)) SDL_GL_SwapWindow(impl_->window);

    // Without a honoured swap interval (virtual displays, some drivers) the loop would spin.
    constexpr uint64_t kFrameMs = 16;
    uint64_t now = SDL_GetTicks64();
    if (!impl_->vsync && impl_->lastPresent != 0 && now - impl_->lastPresent < kFrameMs)
        SDL_Delay(static_cast<uint32_t>(kFrameMs - (now - impl_->lastPresent)));
    impl_->lastPresent = SDL_GetTicks64();
}

uint64_t MainWindow::MsSinceLastFrame() const {
    return SDL_GetTicks64() - impl_->lastPresent;
}

void MainWindow::ApplySizeRules(bool compact, AutoHeightState& state) {
    SDL_Window* win = impl_->window;
    int display = SDL_GetWindowDisplayIndex(win);
    SDL_Rect usable{0, 0, 0, 0};
    bool haveWork = display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0;

    if (impl_->lastMinimumCompact != compact) {
        int minW = haveWork ? std::min(kMinWindowWidth, usable.w) : kMinWindowWidth;
        SDL_SetWindowMinimumSize(win, minW, MinimumWindowHeight(compact, haveWork ? usable.h : 0));
        impl_->lastMinimumCompact = compact;
    }

    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(win, &top, &left, &bottom, &right);
    WindowGeometry g;
    SDL_GetWindowSize(win, &g.clientWidth, &g.clientHeight);
    int x = 0, y = 0;
    SDL_GetWindowPosition(win, &x, &y);
    g.top = y - top;
    g.outerHeight = g.clientHeight + top + bottom;
    WorkArea work{haveWork ? usable.y : 0, haveWork ? usable.h : 0};
    std::optional<WindowPlacement> place = AdjustWindowHeight(state, compact, Maximised(), g, work);
    if (!place) return;
    SDL_SetWindowSize(win, g.clientWidth, std::max(1, place->outerHeight - top - bottom));
    SDL_SetWindowPosition(win, x, place->top + top);
}

unsigned UploadTexture(const RgbaImage& image) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        return 0;
    }
    return id;
}

void ReleaseTexture(unsigned& id) {
    if (id != 0) {
        GLuint gl = id;
        glDeleteTextures(1, &gl);
        id = 0;
    }
}

} // namespace zuvio
