// The uptime tick must keep counting while the machine sleeps, or periodic work compares
// against a clock that stood still for the length of the suspend.

#include "foundation/uptime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zuvio {
namespace {

uint64_t ClockMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

TEST(Uptime, CountsTimeSinceBoot) {
    const uint64_t before = ClockMs(CLOCK_BOOTTIME);
    const uint64_t uptime = UptimeMs();
    const uint64_t after = ClockMs(CLOCK_BOOTTIME);
    EXPECT_LE(before, uptime);
    EXPECT_LE(uptime, after);
}

// A machine that never slept since boot shows the same value on both clocks, so the check
// above cannot tell them apart there. A time namespace whose boot clock runs a day ahead of
// the monotonic clock stands in for a day of suspend.
constexpr int64_t kSuspendedSeconds = 86400;

enum ChildResult { kCountsSuspend = 0, kMissesSuspend = 1, kNoNamespace = 2 };

int RunInSuspendedNamespace() {
    if (unshare(CLONE_NEWUSER | CLONE_NEWTIME) != 0) return kNoNamespace;
    // Offsets must be written before a process enters the namespace: only children do.
    const int fd = open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return kNoNamespace;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "boottime %lld 0\n",
                                static_cast<long long>(kSuspendedSeconds));
    const bool written = write(fd, line, static_cast<size_t>(n)) == n;
    close(fd);
    if (!written) return kNoNamespace;
    const pid_t inner = fork();
    if (inner < 0) return kNoNamespace;
    if (inner == 0) {
        const uint64_t awake = ClockMs(CLOCK_MONOTONIC);
        const uint64_t uptime = UptimeMs();
        _exit(uptime >= awake + (kSuspendedSeconds - 60) * 1000 ? kCountsSuspend : kMissesSuspend);
    }
    int status = 0;
    if (waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) return kNoNamespace;
    return WEXITSTATUS(status);
}

TEST(Uptime, CountsSuspendedTime) {
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) _exit(RunInSuspendedNamespace());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int result = WEXITSTATUS(status);
    if (result == kNoNamespace)
        GTEST_SKIP() << "no user and time namespaces here: suspended time cannot be simulated";
    EXPECT_EQ(result, kCountsSuspend) << "the uptime tick stood still during a simulated suspend";
}

} // namespace
} // namespace zuvio
