/*
 * Decides, once per frame-loop turn, which timed jobs are due, from the caller's millisecond tick
 * and a persistent clock that PlanHousekeeping advances as it fires each job. Audio recovery has
 * two modes: a bounded number of start retries on a live server, and periodic reconnects while no
 * server is up. The Record functions reset the retry budget from each outcome.
 */
#include "app/shell/frame_housekeeping.h"

namespace zuvio {

void StartHousekeeping(HousekeepingClock& clock, uint64_t now, bool audioStartFailed) {
    clock.lastUpdateCheck = now;
    clock.nextMemoryTrim = now + kMemoryTrimIntervalMs;
    clock.lastWorkingSetTrim = now;
    clock.nextIdleTick = now + kIdleTickIntervalMs;
    clock.idleSince = 0;
    clock.nextAudioRetry = now + kAudioRetryIntervalMs;
    clock.audioRetriesLeft = audioStartFailed ? kAudioStartRetries : 0;
    clock.nextReconnect = now;
}

HousekeepingActions PlanHousekeeping(HousekeepingClock& clock, const HousekeepingInputs& in,
                                     std::atomic<uint64_t>& deviceChangeStamp, uint64_t now) {
    HousekeepingActions act;

    uint64_t stamp = deviceChangeStamp.load(std::memory_order_acquire);
    // The now >= stamp test stops a stamp newer than the tick from wrapping the unsigned
    // difference; with stamp 1000, a rescan is due from now 1450.
    if (stamp != 0 && now >= stamp && now - stamp >= kDeviceChangeDebounceMs &&
        !in.installRunning) {
        // A newer change arriving meanwhile keeps its stamp and waits for its own debounce.
        act.rescanDevices = deviceChangeStamp.compare_exchange_strong(stamp, 0);
    }

    if (now - clock.lastUpdateCheck >= kUpdateCheckIntervalMs) {
        clock.lastUpdateCheck = now;
        act.updateCheck = true;
    }

    if (now >= clock.nextMemoryTrim) {
        clock.nextMemoryTrim = now + kMemoryTrimIntervalMs;
        act.memoryTrim = true;
    }

    if (in.hiddenToTray && now - clock.lastWorkingSetTrim >= kWorkingSetTrimIntervalMs) {
        clock.lastWorkingSetTrim = now;
        act.workingSetTrim = true;
    }

    // Idleness needs two quiet ticks: the first records idleSince, and the sound font load is then
    // requested on every tick at least 8000 ms later until soundFontLoaded is reported, so
    // idleSince 10000 fires from 18000.
    if (now >= clock.nextIdleTick) {
        clock.nextIdleTick = now + kIdleTickIntervalMs;
        bool busy = in.setupNeeded || in.pianoOrDjShown || !in.haveEngine || in.anyVoicePlaying;
        if (busy) {
            clock.idleSince = 0;
        } else if (clock.idleSince == 0) {
            clock.idleSince = now;
        } else if (now - clock.idleSince >= kIdleBeforeSoundFontLoadMs && !in.soundFontLoaded) {
            act.loadSoundFont = true;
        }
    }

    if (!in.soundServerUp) {
        // Retries are for start failures on a live server; without one, wait for the probe.
        if (in.haveEngine && in.serverReachable && !in.installRunning &&
            now >= clock.nextReconnect) {
            clock.nextReconnect = now + kAudioRetryIntervalMs;
            act.reconnectAudio = true;
        }
        return act;
    }
    if (clock.audioRetriesLeft > 0 && !in.audioStarted && !in.installRunning &&
        now >= clock.nextAudioRetry) {
        --clock.audioRetriesLeft;
        clock.nextAudioRetry = now + kAudioRetryIntervalMs;
        act.retryAudio = true;
    }
    return act;
}

void RecordAudioRetry(HousekeepingClock& clock, bool started) {
    // A failed retry changes nothing here; PlanHousekeeping already spent that retry when it
    // fired.
    if (started) clock.audioRetriesLeft = 0;
}

void RecordReconnect(HousekeepingClock& clock, uint64_t now, bool connected, bool started) {
    if (!connected) return; // the probe keeps looking
    clock.audioRetriesLeft = started ? 0 : kAudioStartRetries;
    clock.nextAudioRetry = now + kAudioRetryIntervalMs;
}

} // namespace zuvio
