// The UI mailbox: order kept, nothing dropped when several threads post at once, and a
// closure that posts again runs on the next drain, never inside the current one.

#include "foundation/ui_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zuvio {
namespace {

TEST(UiMailbox, DrainsMessagesAndClosuresInPostingOrder) {
    UiMailbox box;
    std::vector<std::string> seen;
    box.Post(UiMessage{UiMessage::Kind::PlaySlot, 7});
    box.Post([&] { seen.push_back("closure"); });
    box.Post(UiMessage{UiMessage::Kind::PlaySlot, 8});
    box.Post(UiMailbox::Closure{}); // an empty closure is not queued
    EXPECT_FALSE(box.Empty());
    const std::size_t ran =
        box.Drain([&](const UiMessage& m) { seen.push_back("play " + std::to_string(m.slot)); });
    EXPECT_EQ(ran, 3u);
    EXPECT_EQ(seen, (std::vector<std::string>{"play 7", "closure", "play 8"}));
    EXPECT_TRUE(box.Empty());
    EXPECT_EQ(box.Drain(nullptr), 0u);
}

TEST(UiMailbox, AClosureThatPostsRunsOnTheNextDrain) {
    UiMailbox box;
    int runs = 0;
    box.Post([&] {
        ++runs;
        box.Post([&] { ++runs; });
    });
    EXPECT_EQ(box.Drain(nullptr), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(box.Drain(nullptr), 1u);
    EXPECT_EQ(runs, 2);
}

TEST(UiMailbox, EveryPostWakesTheLoop) {
    UiMailbox box;
    std::atomic<int> wakes{0};
    box.SetWakeHandler([&] { ++wakes; });
    box.Post(UiMessage{UiMessage::Kind::PlaySlot, 1});
    box.Post([] {});
    box.Post(UiMailbox::Closure{}); // nothing queued, nothing to wake for
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(box.Drain(nullptr), 2u);
}

// The play request used to be one slot that a second request overwrote.
TEST(UiMailbox, PlayRequestsFromManyWorkersAreAllKept) {
    UiMailbox box;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&box, t] {
            for (int i = 0; i < kEach; ++i)
                box.Post(UiMessage{UiMessage::Kind::PlaySlot, t * kEach + i});
        });
    }
    std::vector<int> perWorkerLast(kThreads, -1);
    int total = 0;
    auto drain = [&] {
        box.Drain([&](const UiMessage& m) {
            const int t = m.slot / kEach;
            EXPECT_GT(m.slot, perWorkerLast[t]); // each worker's order holds
            perWorkerLast[t] = m.slot;
            ++total;
        });
    };
    while (total < kThreads * kEach) {
        drain(); // the UI thread drains while the workers post
        std::this_thread::yield();
    }
    for (std::thread& w : workers)
        w.join();
    drain();
    EXPECT_EQ(total, kThreads * kEach);
}

} // namespace
} // namespace zuvio
