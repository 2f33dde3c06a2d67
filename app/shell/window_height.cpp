/*
 * Works out window sizes: the first window's rectangle, the minimum height, and the height change
 * between the compact soundboard and the tall pages. AdjustWindowHeight acts only when the compact
 * state differs from the one stored in AutoHeightState. It keeps the tall height taken before
 * shrinking, so growing back restores it, and keeps the result within the work area.
 */
#include "app/shell/window_height.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

int CompactContentHeight(int clientWidth) {
    // For clientWidth 1200: s = 966 / 2058 ≈ 0.469, and b = 56 since 1004 is not below 865. The
    // result is ceil(56 + 176.5 + 76) = 309.
    double s = std::clamp((clientWidth - 234) / 2058.0, 0.25, 1.25);
    double b = (clientWidth - 196 < 865) ? 94.0 : 56.0;
    return static_cast<int>(std::ceil(b + 376.0 * s + 76.0));
}

std::optional<WindowPlacement> AdjustWindowHeight(AutoHeightState& state, bool compact,
                                                  bool maximised, const WindowGeometry& window,
                                                  const WorkArea& work) {
    if (maximised || state.lastCompact == compact) return std::nullopt;
    if (compact) state.tallHeight = window.outerHeight;

    int height;
    if (compact) {
        int content = CompactContentHeight(window.clientWidth);
        // The frame height (outer minus client) is added, so the client area receives the content
        // height.
        height = std::max(kCompactMinHeight, window.outerHeight + content - window.clientHeight);
    } else {
        height = std::max(kTallMinHeight, state.tallHeight);
    }
    // A work height of 0 counts as unknown and leaves height and top unclamped. Otherwise the top
    // moves up to keep the bottom inside the area, or else down to the area's top.
    if (work.height > 0) height = std::min(height, work.height);

    int bottom = work.top + work.height;
    int top = window.top;
    if (work.height > 0) {
        if (bottom - height < top)
            top = bottom - height;
        else if (top < work.top)
            top = work.top;
    }
    state.lastCompact = compact;
    return WindowPlacement{top, height};
}

ScreenRect FitFirstWindow(const ScreenRect& usable, const FrameInsets& frame) {
    if (usable.width <= 0 || usable.height <= 0)
        return {usable.x, usable.y, kFirstWindowWidth, kFirstWindowHeight};
    const int frameW = frame.left + frame.right;
    const int frameH = frame.top + frame.bottom;
    ScreenRect r;
    r.width = std::max(1, std::min(kFirstWindowWidth, usable.width - frameW));
    r.height = std::max(1, std::min(kFirstWindowHeight, usable.height - frameH));
    r.x = usable.x + frame.left + std::max(0, (usable.width - r.width - frameW) / 2);
    r.y = usable.y + frame.top + std::max(0, (usable.height - r.height - frameH) / 2);
    return r;
}

int MinimumWindowHeight(bool compact, int workHeight) {
    int h = compact ? kCompactMinHeight : kTallMinHeight;
    return workHeight > 0 ? std::min(h, workHeight) : h;
}

} // namespace zuvio
