// How the duplex stream hands captured audio to its playback periods.

#include "platform/audio/capture_fifo.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zuvio {
namespace {

constexpr std::size_t kPeriod = 8;

std::vector<float> Ramp(float from, std::size_t n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(CaptureFifo, UnderrunGivesZerosAfterWhatArrived) {
    CaptureFifo fifo(kPeriod, 4, 16);
    const auto some = Ramp(1, 3);
    fifo.Push(some.data(), some.size());
    std::vector<float> out(kPeriod, -1.0f);
    fifo.TakePeriod(out.data());
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0}));
    fifo.TakePeriod(out.data());
    EXPECT_EQ(out, std::vector<float>(kPeriod, 0.0f));
}

TEST(CaptureFifo, KeepsOrderAndDropsABacklogBeyondAFewPeriods) {
    CaptureFifo fifo(kPeriod, 4, 16);
    // Up to the limit nothing is lost.
    auto data = Ramp(0, 4 * kPeriod);
    fifo.Push(data.data(), data.size());
    std::vector<float> out(kPeriod);
    fifo.TakePeriod(out.data());
    EXPECT_EQ(out.front(), 0.0f);
    EXPECT_EQ(fifo.Available(), 3 * kPeriod);

    // Beyond it, only the newest period is kept.
    data = Ramp(100, 3 * kPeriod);
    fifo.Push(data.data(), data.size());
    fifo.TakePeriod(out.data());
    EXPECT_EQ(out.front(), 100.0f + 2 * kPeriod);
    EXPECT_EQ(out.back(), 100.0f + 3 * kPeriod - 1);
    EXPECT_EQ(fifo.Available(), 0u);

    // A burst longer than the whole buffer keeps the newest samples, never wrapped ones.
    data = Ramp(1000, 40 * kPeriod);
    fifo.Push(data.data(), data.size());
    fifo.TakePeriod(out.data());
    EXPECT_EQ(out.back(), 1000.0f + 40 * kPeriod - 1);
}

} // namespace
} // namespace zuvio
