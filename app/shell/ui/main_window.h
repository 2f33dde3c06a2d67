#pragma once
// The one main window: SDL2 window, OpenGL 3 context and the Dear ImGui context with its
// SDL2 and OpenGL3 back ends. Pages never touch SDL or GL; they draw inside a frame.

#include "app/shell/image_decode.h"
#include "app/shell/window_height.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zuvio {

// A key of the window's own keyboard events (SDL scancode and modifier state).
struct WindowKey {
    int scancode = 0;
    bool down = false;
    bool repeat = false;
    uint16_t mod = 0;
};

// A file dropped onto the window from a file manager, with the pointer where it was let go
// (window pixels, the interface's coordinates).
struct DroppedPath {
    std::filesystem::path path;
    float x = 0, y = 0;
};

struct WindowEvents {
    bool closeRequested = false; // the user closed the window: ask what to do
    bool quitRequested = false;  // the session is ending (SIGTERM, logout): leave for real
    bool focusLost = false;
    bool activated = false;
    std::vector<WindowKey> keys; // in order
    std::vector<DroppedPath> drops;
    bool any = false; // some event arrived (input, exposure, resize...): the frame may change
};

class MainWindow {
  public:
    // Creates window, GL context and the ImGui context (fonts are added by the caller
    // before the first frame). The window opens at width × height where the screen's usable
    // area takes it, else fitted to that area. nullptr with a reason when the window or GL cannot
    // be made.
    static std::unique_ptr<MainWindow> Create(const char* title, int width, int height,
                                              std::string* error);
    ~MainWindow(); // shuts down the back ends, the ImGui context, GL and SDL
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Waits up to waitMs for the first event (0: no wait), then takes every queued event.
    // The window system is read once per call, which keeps idle turns cheap.
    WindowEvents PumpEvents(int waitMs);

    // any thread: ends the current PumpEvents wait early (a worker posted to the UI thread).
    void Wake();
    void Show(); // show, restore when minimised, raise and focus
    void Hide();
    void Minimise();
    bool Hidden() const;
    bool Minimised() const;
    bool Focused() const;
    bool Maximised() const;
    void SetIcon(const RgbaImage& image);

    void BeginFrame();
    // Renders, clears to the theme colour and presents; caps the rate at about 60 frames
    // per second when the driver ignores the swap interval.
    void EndFrame(float r, float g, float b);
    uint64_t MsSinceLastFrame() const;

    void ApplySizeRules(bool compact, AutoHeightState& state);

    uint32_t windowId() const;

  private:
    MainWindow() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Uploads RGBA pixels as an OpenGL texture (UI thread, GL context current). id 0 on failure.
unsigned UploadTexture(const RgbaImage& image);
void ReleaseTexture(unsigned& id);

} // namespace zuvio
