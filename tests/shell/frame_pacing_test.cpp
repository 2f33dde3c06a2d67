// When the frame loop draws and how long it sleeps.

#include "app/shell/frame_pacing.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// Runs turns with the same inputs; counts the frames drawn.
int DrawnOver(FramePacer& pacer, const PaceInputs& in, int turns, PaceDecision* last = nullptr) {
    int drawn = 0;
    for (int i = 0; i < turns; ++i) {
        const PaceDecision d = PlanFrame(pacer, in);
        drawn += d.draw ? 1 : 0;
        if (last) *last = d;
    }
    return drawn;
}

TEST(FramePacing, AStaticPageSettlesThenSleepsUntilTheNextTimer) {
    FramePacer pacer;
    PaceInputs in;
    in.msToNextTimer = 320;
    PaceDecision last;
    EXPECT_EQ(DrawnOver(pacer, in, 100, &last), kSettleFrames); // the first frames only
    EXPECT_FALSE(last.draw);
    EXPECT_EQ(last.waitMs, 320);
}

TEST(FramePacing, InputDrawsAFewFramesAfterTheLastEvent) {
    FramePacer pacer;
    PaceInputs in;
    DrawnOver(pacer, in, 10);
    in.events = true;
    EXPECT_TRUE(PlanFrame(pacer, in).draw);
    in.events = false;
    EXPECT_EQ(DrawnOver(pacer, in, 10), kSettleFrames - 1);
}

TEST(FramePacing, WhatMovesIsDrawnEveryTurnAndAChangedMeterOnce) {
    FramePacer pacer;
    PaceInputs in;
    DrawnOver(pacer, in, 10);
    in.animating = true; // clips play
    PaceDecision last;
    EXPECT_EQ(DrawnOver(pacer, in, 50, &last), 50);
    EXPECT_EQ(last.waitMs, 0); // focused: at the display rate (the swap paces it)
    in.animating = false;
    DrawnOver(pacer, in, 10);
    in.look = LookDigest(0.5f, 0, false, 0);
    EXPECT_EQ(DrawnOver(pacer, in, 10), 1);
    // A level that moves less than a meter can show draws nothing.
    in.look = LookDigest(0.5f + 0.001f, 0, false, 0);
    EXPECT_EQ(DrawnOver(pacer, in, 10), 0);
}

TEST(FramePacing, InTheBackgroundMovingFramesAreSpacedOut) {
    FramePacer pacer;
    PaceInputs in;
    in.focused = false;
    in.animating = true;
    DrawnOver(pacer, in, 5);
    in.msSinceLastFrame = 3;
    const PaceDecision d = PlanFrame(pacer, in);
    EXPECT_TRUE(d.draw);
    EXPECT_EQ(d.waitMs, kBackgroundFrameMs - 3);
}

TEST(FramePacing, HiddenNothingIsDrawnAndTheFirstTurnBackDraws) {
    FramePacer pacer;
    PaceInputs in;
    in.visible = false;
    in.animating = true;
    in.events = true;
    PaceDecision last;
    EXPECT_EQ(DrawnOver(pacer, in, 20, &last), 0);
    EXPECT_EQ(last.waitMs, kMaxIdleWaitMs);
    in = PaceInputs{};
    EXPECT_TRUE(PlanFrame(pacer, in).draw);
}

TEST(FramePacing, NextTimerTakesTheNearestDeadline) {
    HousekeepingClock clock;
    clock.nextIdleTick = 1300;
    clock.nextMemoryTrim = 6000;
    EXPECT_EQ(NextTimerMs(clock, 1000, 0), 300u);
    EXPECT_EQ(NextTimerMs(clock, 1000, 700), 150u); // a device change waits out its debounce
    clock.nextIdleTick = 900;                       // already due
    EXPECT_EQ(NextTimerMs(clock, 1000, 0), 5u);
    clock.nextIdleTick = 99999;
    clock.nextMemoryTrim = 99999;
    EXPECT_EQ(NextTimerMs(clock, 1000, 0), static_cast<uint64_t>(kMaxIdleWaitMs));
}

} // namespace
} // namespace zuvio
