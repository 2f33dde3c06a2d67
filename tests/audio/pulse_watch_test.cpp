// The device-change watch across sound server restarts, against a PulseAudio server of the
// test's own that it kills and starts again on the same socket.

#include "platform/endpoints/output_notifications.h"
#include "platform/pulse/pulse_session.h"
#include "tests/audio/pulse_test_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zuvio {
namespace {

using namespace std::chrono_literals;

// Generous: the watch retries every 2 s and a server start may be slow on a busy machine.
template <typename F> bool Eventually(F condition, std::chrono::milliseconds timeout = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A PulseAudio server with its own runtime folder and socket that can be stopped and started
// again at the same address. Sets PULSE_SERVER for this process while it lives.
class RestartablePulseServer {
  public:
    RestartablePulseServer() {
        char pattern[] = "/tmp/zuvio-watch-pulse.XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        const char* old = std::getenv("PULSE_SERVER");
        hadOld_ = old != nullptr;
        if (old) saved_ = old;
        setenv("PULSE_SERVER", Address().c_str(), 1);
    }
    ~RestartablePulseServer() {
        Stop(SIGTERM);
        if (hadOld_)
            setenv("PULSE_SERVER", saved_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string Address() const { return "unix:" + dir_ + "/runtime/native"; }

    // True when the server answers; *error says why not.
    bool Start(std::string* error) {
        if (dir_.empty()) {
            *error = "no temporary folder";
            return false;
        }
        const std::string runtime = dir_ + "/runtime";
        const std::string home = dir_ + "/home";
        mkdir(runtime.c_str(), 0700);
        mkdir(home.c_str(), 0700);
        const std::string load =
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native";
        const std::string log = "--log-target=file:" + dir_ + "/pulse.log";
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes must not leave its server (and our output pipe) behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disable-shm=yes", load.c_str(), log.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            *error = "fork failed";
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            if (PulseSession::Connect("zuvio-watch-probe", 500, error)) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                *error = "pulseaudio exited (is it installed? see " + dir_ + "/pulse.log)";
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        *error = "pulseaudio did not answer";
        return false;
    }

    void Stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    bool LoadNullSink(const std::string& name) {
        return test::RunCommand("pactl -s " + Address() +
                                " load-module module-null-sink sink_name=" + name);
    }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    bool hadOld_ = false;
    std::string saved_;
};

class PulseWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        if (!server.Start(&error)) GTEST_SKIP() << "no private PulseAudio server: " << error;
    }
    RestartablePulseServer server;
};

// Waits for the stamp the device event of a new null sink causes (the check counter shows
// it came from an event, not from a reconnection).
void ExpectSinkEventStamps(RestartablePulseServer& server, OutputNotifications& watch,
                           std::atomic<uint64_t>& stamp, const std::string& sink) {
    stamp.store(0);
    const uint64_t checks = watch.ChecksCompleted();
    ASSERT_TRUE(server.LoadNullSink(sink));
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; })) << "no stamp for " << sink;
    EXPECT_TRUE(Eventually([&] { return watch.ChecksCompleted() > checks; }))
        << "no event checked for " << sink;
}

TEST_F(PulseWatchTest, SubscribesAgainAfterTheServerRestarts) {
    std::atomic<uint64_t> stamp{0};
    std::string error;
    auto watch = RegisterOutputNotifications(&stamp, &error);
    ASSERT_NE(watch, nullptr) << error;
    ExpectSinkEventStamps(server, *watch, stamp, "before");

    const struct {
        const char* name;
        int signal;
    } stops[] = {{"killed", SIGKILL}, {"terminated", SIGTERM}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        stamp.store(0);
        server.Stop(stop.signal);
        ASSERT_TRUE(Eventually([&] { return stamp.load() != 0; })) << "the loss did not stamp";

        stamp.store(0);
        ASSERT_TRUE(server.Start(&error)) << error;
        // Subscribed again: the program is told to rescan the new server.
        ASSERT_TRUE(Eventually([&] { return stamp.load() != 0; })) << "no reconnection stamp";
        ExpectSinkEventStamps(server, *watch, stamp, std::string("after_") + stop.name);
    }
}

TEST_F(PulseWatchTest, DroppingTheWatchStopsItsRetries) {
    std::atomic<uint64_t> stamp{0};
    std::string error;
    auto watch = RegisterOutputNotifications(&stamp, &error);
    ASSERT_NE(watch, nullptr) << error;
    server.Stop(SIGKILL);
    ASSERT_TRUE(Eventually([&] { return stamp.load() != 0; })) << "the loss did not stamp";
    // Let a few attempts fail, so that one is pending when the watch goes.
    std::this_thread::sleep_for(3s);

    watch.reset();
    stamp.store(0);
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(server.LoadNullSink("unwatched"));
    // Longer than two retry periods: a retry that survived would have reconnected and stamped.
    EXPECT_FALSE(Eventually([&] { return stamp.load() != 0; }, 5000ms))
        << "a dropped watch stamped";
}

} // namespace
} // namespace zuvio
