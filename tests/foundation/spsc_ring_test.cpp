// The one SPSC ring: capacity rounding, refusal when full, wrap-around by mask, and a
// two-thread hand-off that must arrive complete and in order.

#include "foundation/spsc_ring.h"

#include <gtest/gtest.h>

#include <thread>

namespace zuvio {
namespace {

TEST(SpscRing, CapacityIsAPowerOfTwo) {
    struct Case {
        std::size_t asked, got;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{96000, 131072}, Case{4096, 4096}})
        EXPECT_EQ(SpscRing<int>(c.asked).Capacity(), c.got) << c.asked;
}

TEST(SpscRing, TryPushRefusesWhenFullAndWrapsAfterReads) {
    SpscRing<int> ring(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ring.TryPush(i));
    EXPECT_FALSE(ring.TryPush(99)); // never overwrites unread items
    int v = -1;
    for (int round = 0; round < 10; ++round) { // many laps over the same four cells
        ASSERT_TRUE(ring.TryPop(&v));
        EXPECT_EQ(v, round);
        ASSERT_TRUE(ring.TryPush(round + 4));
        EXPECT_FALSE(ring.TryPush(-1));
    }
    for (int i = 10; i < 14; ++i) {
        ASSERT_TRUE(ring.TryPop(&v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(ring.TryPop(&v));
}

TEST(SpscRing, StagedItemsAreInvisibleUntilPublished) {
    SpscRing<float> ring(8);
    ring.Stage(1.0f);
    ring.Stage(2.0f);
    EXPECT_EQ(ring.WritePosition(), 0u);
    ring.Publish();
    EXPECT_EQ(ring.WritePosition(), 2u);
    // Staging laps the reader without waiting: the positions show the backlog.
    for (int i = 0; i < 20; ++i)
        ring.Stage(static_cast<float>(i));
    ring.Publish();
    EXPECT_EQ(ring.WritePosition() - ring.ReadPosition(), 22u);
    EXPECT_EQ(ring.At(ring.WritePosition() - 1), 19.0f);
    EXPECT_EQ(ring.At(ring.WritePosition() - 8), 12.0f);
}

TEST(SpscRing, TwoThreadsHandOverEverythingInOrder) {
    constexpr uint32_t kCount = 1'000'000;
    SpscRing<uint32_t> ring(64);
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount;) {
            if (ring.TryPush(i))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    uint32_t v = 0;
    while (expected < kCount) {
        if (!ring.TryPop(&v)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(v, expected);
        ++expected;
    }
    producer.join();
    EXPECT_FALSE(ring.TryPop(&v));
}

} // namespace
} // namespace zuvio
