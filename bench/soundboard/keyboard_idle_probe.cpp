// The background keyboard on its own: first the time from an XTEST key press to its key event
// word (50 presses, median and 95th percentile: the share of key-to-sound latency that is key
// input's), then the CPU of the idle keyboard thread with no key pressed for the given time;
// the probe's main thread only sleeps, so the process's CPU time less the main thread's is the
// keyboard thread's.
// Usage: zuvio-keyboard-idle-probe [seconds]

#include "app/soundboard/background_keyboard.h"
#include "platform/keyboard/keyboard_backends.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::string why;
    zuvio::BackgroundKeyboard keyboard(zuvio::CreateKeyboardBackend(&why));
    if (!keyboard.start()) {
        std::fprintf(stderr, "keyboard-idle: no keyboard backend opened (%s)\n", why.c_str());
        return 1;
    }
    if (Display* display = XOpenDisplay(nullptr)) {
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            uint32_t word = 0;
            XTestFakeKeyEvent(display, 24, True, CurrentTime); // q
            XFlush(display);
            const auto pressed = std::chrono::steady_clock::now();
            while (!keyboard.PopWord(&word))
                std::this_thread::yield();
            ms.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - pressed)
                             .count());
            XTestFakeKeyEvent(display, 24, False, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            while (keyboard.PopWord(&word)) {
            }
        }
        XCloseDisplay(display);
        std::sort(ms.begin(), ms.end());
        std::printf("XTEST key to key event word (%s): median %.2f ms, p95 %.2f ms\n", why.c_str(),
                    ms[ms.size() / 2], ms[ms.size() * 95 / 100 - 1]);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double process0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double main0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu =
        (Seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (Seconds(CLOCK_THREAD_CPUTIME_ID) - main0);
    keyboard.stop();
    std::printf("idle keyboard thread (%s): %.3f %% of one core over %.0f s (target < 0.2 %%)\n",
                why.c_str(), 100.0 * cpu / wall, wall);
    return 0;
}
