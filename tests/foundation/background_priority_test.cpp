// Background work's priority: the hook does nothing until the program installs a way, then
// runs it on the worker itself; the Linux way lowers that one thread to the background nice
// value and never raises a thread that is lower already.

#include "foundation/background_priority.h"
#include "platform/threads/background_priority_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zuvio {
namespace {

std::atomic<int> lowerings{0};
std::atomic<pid_t> loweredThread{0};

void CountingLowering() {
    ++lowerings;
    loweredThread = gettid();
}

int NiceOfThisThread() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(BackgroundPriority, RunsTheInstalledWayOnTheWorkerOnly) {
    EnterBackgroundPriority();
    EXPECT_EQ(lowerings, 0) << "nothing installed: nothing happens";
    SetBackgroundPriorityLowering(&CountingLowering);
    pid_t worker = 0;
    std::thread([&worker] {
        worker = gettid();
        EnterBackgroundPriority();
    }).join();
    SetBackgroundPriorityLowering(nullptr);
    EXPECT_EQ(lowerings, 1);
    EXPECT_EQ(loweredThread, worker);
    EnterBackgroundPriority();
    EXPECT_EQ(lowerings, 1) << "uninstalled";
}

TEST(BackgroundPriority, TheLinuxWayLowersOnlyTheCallingThreadAndNeverRaisesOne) {
    const int before = NiceOfThisThread();
    if (before >= kBackgroundNice)
        GTEST_SKIP() << "the tests run at nice " << before << ", at or below the background level";
    int lowered = 0, again = 0, lowerFirst = 0;
    std::thread([&] {
        LowerThisThreadForBackgroundWork();
        lowered = NiceOfThisThread();
        LowerThisThreadForBackgroundWork();
        again = NiceOfThisThread();
    }).join();
    std::thread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice + 5), 0);
        LowerThisThreadForBackgroundWork();
        lowerFirst = NiceOfThisThread();
    }).join();
    EXPECT_EQ(lowered, kBackgroundNice);
    EXPECT_EQ(again, kBackgroundNice);
    EXPECT_EQ(lowerFirst, kBackgroundNice + 5) << "never raised";
    EXPECT_EQ(NiceOfThisThread(), before) << "the other threads keep theirs";
}

} // namespace
} // namespace zuvio
