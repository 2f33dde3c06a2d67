// The device-change watch across sound server restarts, against a PulseAudio server of the
// test's own that it kills and starts again on the same socket.

#include "platform/endpoints/output_notifications.h"
#include "platform/pulse/pulse_session.h"
#include "tests/audio/pulse_test_server.h"
#include "tests/audio/restartable_pulse_server.h"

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
using test::RestartablePulseServer;

// Generous: the watch retries every 2 s and a server start may be slow on a busy machine.
template <typename F> bool Eventually(F condition, std::chrono::milliseconds timeout = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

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
        const uint64_t subscriptions = watch->Subscriptions();
        ASSERT_TRUE(server.Start(&error)) << error;
        // Subscribed again: the program is told to rescan the new server. (A stamp alone
        // does not show it: the loss may stamp late, after a terminated server's last events.)
        ASSERT_TRUE(Eventually([&] { return watch->Subscriptions() > subscriptions; }))
            << "not subscribed again";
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
