#include "app/shell/frame_housekeeping.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

struct Loop {
    HousekeepingClock clock;
    HousekeepingInputs in;
    std::atomic<uint64_t> stamp{0};
    HousekeepingActions Turn(uint64_t now) { return PlanHousekeeping(clock, in, stamp, now); }
};

TEST(FrameHousekeeping, DeviceChangeWaitsForQuietPeriod) {
    Loop loop;
    StartHousekeeping(loop.clock, 1000, false);
    StampDeviceChange(loop.stamp, 2000);
    EXPECT_FALSE(loop.Turn(2449).rescanDevices);
    // A second change restarts the wait.
    StampDeviceChange(loop.stamp, 2300);
    EXPECT_FALSE(loop.Turn(2700).rescanDevices);
    loop.in.installRunning = true;
    EXPECT_FALSE(loop.Turn(2750).rescanDevices);
    loop.in.installRunning = false;
    EXPECT_TRUE(loop.Turn(2750).rescanDevices);
    EXPECT_EQ(loop.stamp.load(), 0u);
    EXPECT_FALSE(loop.Turn(5000).rescanDevices);
}

TEST(FrameHousekeeping, PeriodicTrimsAndUpdateCheck) {
    Loop loop;
    StartHousekeeping(loop.clock, 0, false);
    int memoryTrims = 0, workingSetTrims = 0, updateChecks = 0;
    loop.in.hiddenToTray = true;
    for (uint64_t t = 0; t <= 3'600'000; t += 10) {
        HousekeepingActions a = loop.Turn(t);
        memoryTrims += a.memoryTrim;
        workingSetTrims += a.workingSetTrim;
        updateChecks += a.updateCheck;
    }
    EXPECT_EQ(memoryTrims, 3'600'000 / 5010); // each trim lands on the next 10 ms turn
    EXPECT_EQ(workingSetTrims, 3'600'000 / 30'010);
    EXPECT_EQ(updateChecks, 1);
}

TEST(FrameHousekeeping, SoundFontLoadsAfterEightIdleSeconds) {
    Loop loop;
    StartHousekeeping(loop.clock, 0, false);
    uint64_t firstLoad = 0;
    for (uint64_t t = 0; t <= 20'000 && firstLoad == 0; t += 100) {
        loop.in.anyVoicePlaying = t < 3000; // busy for the first three seconds
        if (loop.Turn(t).loadSoundFont) firstLoad = t;
    }
    // Idle from the first 500 ms tick at or after 3000 ms, plus 8000 ms, on a tick.
    EXPECT_EQ(firstLoad, 11'000u);

    loop.in.soundFontLoaded = true;
    EXPECT_FALSE(loop.Turn(30'000).loadSoundFont);

    Loop piano;
    StartHousekeeping(piano.clock, 0, false);
    piano.in.pianoOrDjShown = true;
    for (uint64_t t = 0; t <= 20'000; t += 100)
        EXPECT_FALSE(piano.Turn(t).loadSoundFont);
}

TEST(FrameHousekeeping, AudioRetriesEvery2001MsUpToFifteenTimes) {
    Loop loop;
    StartHousekeeping(loop.clock, 0, true);
    std::vector<uint64_t> retries;
    for (uint64_t t = 0; t <= 60'000; ++t) {
        if (loop.Turn(t).retryAudio) {
            retries.push_back(t);
            RecordAudioRetry(loop.clock, false);
        }
    }
    ASSERT_EQ(retries.size(), 15u);
    for (size_t i = 0; i < retries.size(); ++i)
        EXPECT_EQ(retries[i], 2001u * (i + 1));

    Loop ok;
    StartHousekeeping(ok.clock, 0, true);
    ASSERT_TRUE(ok.Turn(2001).retryAudio);
    RecordAudioRetry(ok.clock, true);
    EXPECT_FALSE(ok.Turn(10'000).retryAudio);

    Loop started;
    StartHousekeeping(started.clock, 0, false);
    EXPECT_FALSE(started.Turn(10'000).retryAudio);
}

// Without a sound server the start-up retries wait; the program reconnects whenever the probe
// finds a server, at most every 2001 ms, for as long as it takes.
TEST(FrameHousekeeping, WithoutAServerItReconnectsWhenOneAnswers) {
    Loop loop;
    StartHousekeeping(loop.clock, 0, true);
    loop.in.soundServerUp = false;
    std::vector<uint64_t> reconnects;
    for (uint64_t t = 0; t <= 120'000; t += 10) {
        loop.in.serverReachable = t >= 100'000; // the server comes after 100 s
        const HousekeepingActions act = loop.Turn(t);
        EXPECT_FALSE(act.retryAudio) << t; // no retry is spent on a missing server
        if (act.reconnectAudio) {
            reconnects.push_back(t);
            RecordReconnect(loop.clock, t, false, false); // it went away again at once
        }
    }
    ASSERT_EQ(reconnects.size(), 10u);
    EXPECT_EQ(reconnects.front(), 100'000u);
    EXPECT_EQ(reconnects[1] - reconnects[0], 2010u); // the next 10 ms turn after 2001 ms

    // Connected, but the devices did not start on it: the start-up retries apply again.
    Loop failed;
    StartHousekeeping(failed.clock, 0, false);
    failed.in.soundServerUp = false;
    failed.in.serverReachable = true;
    ASSERT_TRUE(failed.Turn(10).reconnectAudio);
    RecordReconnect(failed.clock, 10, true, false);
    failed.in.soundServerUp = true;
    int retries = 0;
    for (uint64_t t = 20; t <= 60'000; t += 10) {
        if (failed.Turn(t).retryAudio) {
            ++retries;
            RecordAudioRetry(failed.clock, false);
        }
    }
    EXPECT_EQ(retries, kAudioStartRetries);

    // Connected and started: nothing left to do.
    Loop fine;
    StartHousekeeping(fine.clock, 0, true);
    fine.in.soundServerUp = false;
    fine.in.serverReachable = true;
    ASSERT_TRUE(fine.Turn(10).reconnectAudio);
    RecordReconnect(fine.clock, 10, true, true);
    fine.in.soundServerUp = true;
    fine.in.audioStarted = true;
    for (uint64_t t = 20; t <= 60'000; t += 10)
        EXPECT_FALSE(fine.Turn(t).retryAudio || fine.Turn(t).reconnectAudio);
}

} // namespace
} // namespace zuvio
