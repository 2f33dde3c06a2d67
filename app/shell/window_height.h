#pragma once
// The window opens fitted to the screen, grows for the tall pages (settings, piano, DJ,
// first-run setup) and shrinks back to fit the keyboard on the soundboard.

#include <optional>

namespace zuvio {

inline constexpr int kCompactMinHeight = 430;
inline constexpr int kTallMinHeight = 800;
inline constexpr int kMinWindowWidth = 1080;
inline constexpr int kFirstWindowWidth = 1620;
inline constexpr int kFirstWindowHeight = 1000;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window frame around the client area; all 0 while the window manager has not said.
struct FrameInsets {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The first client rectangle: 1620 × 1000 where the usable area (the screen without panels)
// takes it with the frame, else shrunk to that area; centred in it. An unknown area (width or
// height 0) gives the full size at the area's origin.
ScreenRect FitFirstWindow(const ScreenRect& usable, const FrameInsets& frame);

struct WindowGeometry {
    int clientWidth = 0;
    int clientHeight = 0;
    int top = 0;         // outer top edge
    int outerHeight = 0; // including the title bar and borders
};

struct WorkArea {
    int top = 0;
    int height = 0;
};

// UI thread only: the state of the last adjustment.
struct AutoHeightState {
    std::optional<bool> lastCompact; // empty before the first adjustment
    int tallHeight = 0;
};

struct WindowPlacement {
    int top = 0;
    int outerHeight = 0;
};

// Keyboard content height for a client width: ceil(B + 376·s + 76).
int CompactContentHeight(int clientWidth);

// nullopt when nothing changes (same compact state as last time, or maximised).
std::optional<WindowPlacement> AdjustWindowHeight(AutoHeightState& state, bool compact,
                                                  bool maximised, const WindowGeometry& window,
                                                  const WorkArea& work);

// Minimum size for the current pages: (min(1080, work width), min(430 or 800, work height)).
int MinimumWindowHeight(bool compact, int workHeight);

} // namespace zuvio
