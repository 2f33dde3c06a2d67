// How long audio takes to flow again when the sound server starts late or restarts: the
// program's own audio start-up and frame-loop code against a server of this probe's own,
// with a constant voice playing. Prints each run and the median.
//
//   zuvio-server-return-probe [runs]

#include "app/audio/audio_devices.h"
#include "app/shell/frame_housekeeping.h"
#include "foundation/uptime.h"
#include "tests/audio/fake_voices.h"
#include "tests/audio/restartable_pulse_server.h"
#include "tests/session/test_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zuvio {
namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    test::RestartablePulseServer server;
    test::TestSession audio;
    HousekeepingClock clock;
    test::FakeVoices voices;

    bool StartServer() {
        std::string error;
        if (!server.Start(&error)) {
            std::fprintf(stderr, "server: %s\n", error.c_str());
            return false;
        }
        return server.LoadModule("module-null-sink sink_name=probe_cable "
                                 "\"sink_properties='device.description=\\\"CABLE Input "
                                 "(VB-Audio Virtual Cable)\\\"'\"");
    }
    bool Playing() const {
        return audio.session.Engine()->HasSoundServer() && audio.session.Engine()->IsRunning() &&
               audio.session.Engine()->DuplexPlaybackId() == "probe_cable";
    }
    // Turns the frame loop's audio housekeeping (as the program does, ~60 times a second)
    // until the condition holds; the milliseconds it took, or -1.
    template <typename F> long TurnUntil(F done) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(30)) {
            const uint64_t now = UptimeMs();
            HousekeepingInputs in;
            audio.session.FillHousekeepingInputs(&in);
            audio.session.RunHousekeeping(
                clock, PlanHousekeeping(clock, in, audio.session.DeviceChangeStamp(), now), now);
            if (done())
                return static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return -1;
    }
};

long Median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace
} // namespace zuvio

int main(int argc, char** argv) {
    using namespace zuvio;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Probe p;
    bool setupNeeded = false;
    p.audio.Start(&setupNeeded); // no server yet
    StartHousekeeping(p.clock, UptimeMs(), true);
    p.voices.Play(uint64_t{1} << 40);
    p.audio.session.Engine()->AddSource(MixStage::Voices, &p.voices);

    std::vector<long> late, restart;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!p.StartServer()) return 1;
    late.push_back(p.TurnUntil([&] { return p.Playing(); }));
    for (int i = 0; i < runs; ++i) {
        p.server.Stop(i % 2 ? SIGTERM : SIGKILL);
        if (p.TurnUntil([&] { return !p.audio.session.Engine()->HasSoundServer(); }) < 0) return 1;
        if (!p.StartServer()) return 1;
        restart.push_back(p.TurnUntil([&] { return p.Playing(); }));
        std::printf("restart %d: audio flows again after %ld ms\n", i + 1, restart.back());
    }
    std::printf("server started late: audio after %ld ms\n", late.front());
    std::printf("server restarted: median %ld ms over %d runs\n", Median(restart), runs);
    p.audio.session.Engine()->RemoveSource(&p.voices);
    p.audio.session.Stop();
    return 0;
}
