// The device backend on its own: the device names a started stream reports (read without the
// sound server's main-loop lock, which the UI thread must never wait for) against the private
// server of `make test`, and the reason the null backend gives when no server answers.

#include "platform/audio/device_backends.h"
#include "tests/audio/pulse_test_server.h"
#include "tests/support/private_sound_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

namespace zuvio {
namespace {

using namespace std::chrono_literals;

// Sets PULSE_SERVER for the scope; libpulse reads it on each connection attempt.
class ScopedPulseServer {
  public:
    explicit ScopedPulseServer(const std::string& server) {
        const char* old = std::getenv("PULSE_SERVER");
        if (old) saved_ = old;
        hadOld_ = old != nullptr;
        setenv("PULSE_SERVER", server.c_str(), 1);
    }
    ~ScopedPulseServer() {
        if (hadOld_)
            setenv("PULSE_SERVER", saved_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

  private:
    bool hadOld_ = false;
    std::string saved_;
};

// Once armed, holds the next period on the main loop thread (where libpulse holds the
// main-loop lock around the callback) until released, so a getter that takes the lock would
// have to wait for it.
class HoldingHandler final : public StreamHandler {
  public:
    void OnPeriod(float* out, const float*, uint32_t frames) override {
        std::fill(out, out + frames * kChannels, 0.0f);
        if (!armed_.load()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        // Bounded, so that a broken test cannot hang the suite.
        changed_.wait_for(lock, 30s, [&] { return released_; });
        holding_ = false;
        armed_.store(false);
    }
    void Arm() { armed_.store(true); }
    bool WaitHolding() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return holding_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

struct StreamCase {
    const char* name;
    bool duplex;
    bool withCapture;
    bool defaultPlayback; // open on the server's default output instead of a named one
};

TEST(PulseBackend, StartedStreamsReportTheirDevicesWithoutTheMainLoopLock) {
    // The suite's private server is part of the test run: without it this fails, never skips.
    const std::string problem = test::PrivateSoundServerProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    std::string error;
    ASSERT_TRUE(test::SoundServerReachable(&error))
        << "the private PulseAudio server does not answer: " << error;
    test::PulseModules modules;
    ASSERT_GE(modules.Sink("out", "Backend Test Out"), 0);
    ASSERT_GE(modules.Sink("feed", "Backend Test Feed"), 0);
    ASSERT_GE(modules.RemapSource("mic", "feed", "Backend Test Mic"), 0);

    auto backend = CreatePulseDeviceBackend(&error);
    ASSERT_NE(backend, nullptr) << error;
    EXPECT_TRUE(backend->HasSoundServer());
    EXPECT_EQ(backend->UnreachableReason(), "");

    const StreamCase cases[] = {
        {"playback only, named", false, false, false},
        {"playback only, server default", false, false, true},
        {"duplex with capture", true, true, false},
        {"duplex without capture", true, false, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expectedPlayback = modules.Name("out");
        if (c.defaultPlayback) {
            ASSERT_TRUE(test::RunCommand("pactl get-default-sink", &expectedPlayback));
        }
        const std::string playbackId = c.defaultPlayback ? "" : modules.Name("out");
        const std::string expectedCapture = c.withCapture ? modules.Name("mic") : "";

        HoldingHandler handler;
        std::unique_ptr<DeviceStream> stream;
        if (c.duplex) {
            DuplexRequest request;
            request.withCapture = c.withCapture;
            request.captureId = modules.Name("mic");
            request.playbackId = playbackId;
            stream = backend->OpenDuplex(request, &handler, &error);
        } else {
            stream = backend->OpenPlayback(playbackId, &handler, &error);
        }
        ASSERT_NE(stream, nullptr) << error;
        EXPECT_EQ(stream->PlaybackDeviceId(), "") << "not started yet";
        ASSERT_TRUE(stream->Start(&error)) << error;

        // With the main loop held inside a period, the getters must still answer.
        handler.Arm();
        ASSERT_TRUE(handler.WaitHolding()) << "no period arrived";
        auto ids = std::async(std::launch::async, [&] {
            return std::make_pair(stream->PlaybackDeviceId(), stream->CaptureDeviceId());
        });
        const bool answered = ids.wait_for(10s) == std::future_status::ready;
        handler.Release();
        EXPECT_TRUE(answered) << "a device-id getter waited for the main-loop lock";
        const auto [playback, capture] = ids.get();
        EXPECT_EQ(playback, expectedPlayback);
        EXPECT_EQ(capture, expectedCapture);
        EXPECT_TRUE(stream->IsRunning());

        stream->Stop();
        EXPECT_EQ(stream->PlaybackDeviceId(), "") << "stopped";
        EXPECT_EQ(stream->CaptureDeviceId(), "") << "stopped";
    }
}

// A socket file that nobody listens on, as a crashed server leaves behind.
bool MakeStaleSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

TEST(NullBackend, SaysWhyNoSoundServerAnswered) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zuvio-backend-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string stale = (dir / "stale").string();
    ASSERT_TRUE(MakeStaleSocket(stale));

    for (const std::string& path : {(dir / "missing" / "native").string(), stale}) {
        SCOPED_TRACE(path);
        std::unique_ptr<DeviceBackend> backend;
        {
            ScopedPulseServer server("unix:" + path);
            backend = CreateDeviceBackend();
        }
        ASSERT_NE(backend, nullptr);
        EXPECT_FALSE(backend->HasSoundServer());
        const std::string reason = backend->UnreachableReason();
        EXPECT_NE(reason.find("Connection refused"), std::string::npos) << reason;
        EXPECT_NE(reason.find("unix:" + path), std::string::npos) << reason;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zuvio
