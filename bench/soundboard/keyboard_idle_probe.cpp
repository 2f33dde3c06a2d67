// CPU of the idle keyboard thread: the background keyboard runs on the X display (or the
// event devices) with no key pressed for the given time; the probe's main thread only sleeps,
// so the process's CPU time less the main thread's is the keyboard thread's.
// Usage: zuvio-keyboard-idle-probe [seconds]

#include "app/soundboard/background_keyboard.h"
#include "platform/keyboard/keyboard_backends.h"

#include <time.h>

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
