// Key-to-sound latency: presses a key through XTEST (the way a keyboard's key reaches the X
// server) and times the first sound on a PulseAudio source (the cable's monitor). The slot on
// the key must hold a loud clip; each measured press starts it, a second press stops it.
// With --ctl, the same through remote control: "zuvioctl play Q" starts it (timed from the
// command's start) and "zuvioctl stop-all" stops it, side by side with the key in one run.
// Usage: zuvio-key-latency-probe <source> [presses] [x-keycode] [--ctl path/to/zuvioctl]
// Prints every latency, then the median and the 95th percentile in milliseconds.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kChunkFrames = 96; // 2 ms
constexpr int kLoud = 1000;

struct Recorder {
    pa_simple* stream = nullptr;
    int16_t chunk[kChunkFrames];
    // Reads one chunk; its loudest sample.
    int Next() {
        int error = 0;
        if (pa_simple_read(stream, chunk, sizeof(chunk), &error) < 0) {
            std::fprintf(stderr, "key-latency: read: %s\n", pa_strerror(error));
            std::exit(1);
        }
        int peak = 0;
        for (int16_t s : chunk)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    }
    // Reads until `ms` of silence in a row (or `limitMs` passed); false on the limit.
    bool WaitSilence(int ms, int limitMs) {
        int quiet = 0;
        for (int t = 0; t < limitMs; t += 2) {
            quiet = Next() < kLoud ? quiet + 2 : 0;
            if (quiet >= ms) return true;
        }
        return false;
    }
};

void Tap(Display* display, unsigned keycode) {
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XFlush(display);
}
void Release(Display* display, unsigned keycode) {
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XFlush(display);
}

// Runs a program to its end; false when it could not start or failed.
bool RunQuietly(const char* path, std::vector<const char*> args) {
    args.insert(args.begin(), path);
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path, nullptr, nullptr, const_cast<char* const*>(args.data()), environ) !=
        0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <source> [presses] [x-keycode]\n", argv[0]);
        return 2;
    }
    const int presses = argc > 2 ? std::atoi(argv[2]) : 50;
    const unsigned keycode = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 24; // q
    const char* ctl = argc > 5 && std::string(argv[4]) == "--ctl" ? argv[5] : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "key-latency: no X display\n");
        return 1;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = sizeof(int16_t) * kChunkFrames;
    int error = 0;
    Recorder rec;
    rec.stream = pa_simple_new(nullptr, "zuvio-key-latency", PA_STREAM_RECORD, argv[1], "monitor",
                               &spec, nullptr, &attr, &error);
    if (rec.stream == nullptr) {
        std::fprintf(stderr, "key-latency: record %s: %s\n", argv[1], pa_strerror(error));
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        if (!rec.WaitSilence(150, 5000)) {
            std::fprintf(stderr, "key-latency: the source never falls silent\n");
            return 1;
        }
        const auto pressed = Clock::now();
        if (ctl) {
            // The answer comes once the request ran; the sound may already be on its way.
            std::thread([ctl] { RunQuietly(ctl, {"play", "Q"}); }).detach();
        } else {
            Tap(display, keycode);
        }
        bool heard = false;
        for (int t = 0; t < 2000 && !heard; t += 2)
            heard = rec.Next() >= kLoud;
        const auto sounded = Clock::now();
        if (!ctl) Release(display, keycode);
        if (!heard) {
            std::fprintf(stderr, "key-latency: press %d made no sound within 2 s\n", i + 1);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(sounded - pressed).count());
        std::printf("press %2d: %.1f ms\n", i + 1, ms.back());
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (ctl) {
            RunQuietly(ctl, {"stop-all"});
        } else {
            Tap(display, keycode); // stops the clip
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Release(display, keycode);
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
    std::printf("%s to sound over %zu presses: median %.1f ms, p95 %.1f ms%s\n",
                ctl ? "zuvioctl play" : "key", ms.size(), median, p95,
                ctl ? "" : " (target p95 < 60 ms)");
    pa_simple_free(rec.stream);
    XCloseDisplay(display);
    return 0;
}
