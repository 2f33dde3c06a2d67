// Work handed off the UI thread: state files written by one worker where the last post of a
// file wins, and short-lived threads that are joined only once they have finished.

#include "foundation/background_threads.h"
#include "foundation/latest_file_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvio {
namespace {

// A disk that holds each write until the test lets it go, and records what arrives.
struct SlowDisk {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::pair<std::string, std::string>> writes;

    bool Write(const std::filesystem::path& path, std::string_view bytes) {
        std::unique_lock l(lock);
        changed.wait(l, [this] { return open; });
        writes.emplace_back(path.string(), std::string(bytes));
        return true;
    }
    void Open() {
        std::lock_guard l(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(LatestFileWriter, PostsReturnAtOnceAndTheLastPostOfAFileWins) {
    SlowDisk disk;
    std::vector<std::pair<std::string, std::string>> written;
    {
        LatestFileWriter writer(
            [&](const std::filesystem::path& p, std::string_view b) { return disk.Write(p, b); });
        writer.Post("a", "1"); // the disk holds writes: every post must still return
        writer.Post("b", "x");
        writer.Post("a", "2");
        writer.Post("a", "3"); // replaces "2": one write of "a" is left to do
        disk.Open();
        writer.Flush();
        std::lock_guard l(disk.lock);
        written = disk.writes;
    }
    // "a" = "1" may have been taken before or after the later posts; either way "a" ends "3".
    ASSERT_FALSE(written.empty());
    std::map<std::string, std::string> last;
    for (const auto& [path, bytes] : written)
        last[path] = bytes;
    EXPECT_EQ(last["a"], "3");
    EXPECT_EQ(last["b"], "x");
    EXPECT_LE(written.size(), 3u) << "\"2\" was never written";
}

TEST(LatestFileWriter, TheDestructorWritesWhatIsQueued) {
    SlowDisk disk;
    disk.Open();
    {
        LatestFileWriter writer(
            [&](const std::filesystem::path& p, std::string_view b) { return disk.Write(p, b); });
        for (int i = 0; i < 50; ++i)
            writer.Post("f" + std::to_string(i % 5), std::to_string(i));
    }
    std::map<std::string, std::string> last;
    for (const auto& [path, bytes] : disk.writes)
        last[path] = bytes;
    ASSERT_EQ(last.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(last["f" + std::to_string(k)], std::to_string(45 + k));
}

TEST(BackgroundThreads, StartNeverWaitsForAWorkerThatStillRuns) {
    BackgroundThreads threads;
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    threads.Start([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++finished;
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        threads.Start([&] { ++finished; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "Start joined the held worker";
    EXPECT_GE(threads.Count(), 1u) << "the held worker is still owned";
    release = true;
    threads.JoinAll();
    EXPECT_EQ(finished.load(), 21);
    EXPECT_EQ(threads.Count(), 0u);
}

} // namespace
} // namespace zuvio
