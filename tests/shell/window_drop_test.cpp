// A file dropped on the real window (SDL's drop event, as a file manager's drag ends) comes
// out of PumpEvents with its path and the pointer's place in window pixels.

#include "app/shell/ui/main_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace zuvio {
namespace {

TEST(WindowDrop, DroppedFilesReachTheFrameLoopWithThePointer) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "cannot run: no DISPLAY (run under start_xvfb of scripts/services.sh)";
    std::string error;
    std::unique_ptr<MainWindow> window = MainWindow::Create("Zuvio drop test", 800, 600, &error);
    ASSERT_NE(window, nullptr) << error;
    window->PumpEvents(0);

    // The pointer over the window, then the drop as SDL delivers it (it owns the text).
    SDL_Window* sdl = SDL_GetWindowFromID(window->windowId());
    ASSERT_NE(sdl, nullptr);
    SDL_WarpMouseInWindow(sdl, 120, 80);
    window->PumpEvents(50);
    for (const char* path : {"/tmp/a clip.wav", "/tmp/Tiếng mèo.mp3"}) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path);
        e.drop.windowID = window->windowId();
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    const WindowEvents ev = window->PumpEvents(0);
    ASSERT_EQ(ev.drops.size(), 2u);
    EXPECT_EQ(ev.drops[0].path, "/tmp/a clip.wav");
    EXPECT_EQ(ev.drops[1].path, "/tmp/Tiếng mèo.mp3");
    EXPECT_NEAR(ev.drops[0].x, 120, 2);
    EXPECT_NEAR(ev.drops[0].y, 80, 2);
    EXPECT_TRUE(window->PumpEvents(0).drops.empty()) << "each drop arrives once";
}

} // namespace
} // namespace zuvio
