#pragma once
// The frame loop's timed housekeeping, decided from a clock value the caller passes in so
// the schedule can be tested without waiting.

#include <atomic>
#include <cstdint>

namespace zuvio {

inline constexpr uint64_t kDeviceChangeDebounceMs = 450;
inline constexpr uint64_t kUpdateCheckIntervalMs = 3'600'000;
inline constexpr uint64_t kMemoryTrimIntervalMs = 5001;
inline constexpr uint64_t kWorkingSetTrimIntervalMs = 30'001;
inline constexpr uint64_t kIdleTickIntervalMs = 500;
inline constexpr uint64_t kIdleBeforeSoundFontLoadMs = 8000;
inline constexpr uint64_t kAudioRetryIntervalMs = 2001;
inline constexpr int kAudioStartRetries = 15;

// UI thread only.
struct HousekeepingClock {
    uint64_t lastUpdateCheck = 0;
    uint64_t nextMemoryTrim = 0;
    uint64_t lastWorkingSetTrim = 0;
    uint64_t nextIdleTick = 0;
    uint64_t idleSince = 0;
    uint64_t nextAudioRetry = 0;
    int audioRetriesLeft = 0;
    uint64_t nextReconnect = 0;
};

// What the loop knows this turn.
struct HousekeepingInputs {
    bool setupNeeded = false;
    bool pianoOrDjShown = false;
    bool haveEngine = true;
    bool anyVoicePlaying = false;
    bool hiddenToTray = false;
    bool installRunning = false; // a cable installation is running
    bool audioStarted = false;
    bool soundFontLoaded = false;
    bool soundServerUp = true;    // the engine is connected to a live sound server
    bool serverReachable = false; // without one: the probe found a server answering
};

// What to run this turn, in frame-loop order.
struct HousekeepingActions {
    bool rescanDevices = false; // then the default-output check when the rescan succeeded
    bool updateCheck = false;
    bool memoryTrim = false;
    bool workingSetTrim = false;
    bool loadSoundFont = false;
    bool retryAudio = false; // report the outcome with RecordAudioRetry
    // No live server but one answers now: connect again, rescan and start on the same devices.
    bool reconnectAudio = false;
};

// Start-up: the retry clock starts now; a failed start on a live sound server allows
// kAudioStartRetries retries. Without a server there is nothing to retry yet: the program
// reconnects when a server answers, however long that takes.
void StartHousekeeping(HousekeepingClock& clock, uint64_t now, bool audioStartFailed);

// deviceChangeStamp holds the tick of the last endpoint change (0 = none); it is written
// by sound-server threads and cleared here with a compare-and-swap.
HousekeepingActions PlanHousekeeping(HousekeepingClock& clock, const HousekeepingInputs& in,
                                     std::atomic<uint64_t>& deviceChangeStamp, uint64_t now);

// started: the devices run on a live sound server (a start on the null backend is a failure).
void RecordAudioRetry(HousekeepingClock& clock, bool started);
// After a reconnect that started the devices, nothing is left to retry; one that could not
// start them on the live server gets the usual retries.
void RecordReconnect(HousekeepingClock& clock, uint64_t now, bool connected, bool started);

// any thread: what the endpoint-change notification stores.
inline void StampDeviceChange(std::atomic<uint64_t>& stamp, uint64_t now) {
    stamp.store(now == 0 ? 1 : now, std::memory_order_release);
}

} // namespace zuvio
