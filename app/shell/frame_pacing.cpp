#include "app/shell/frame_pacing.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

namespace {
int TimerWait(const PaceInputs& in) {
    return static_cast<int>(std::clamp<uint64_t>(in.msToNextTimer, 5, kMaxIdleWaitMs));
}

uint64_t Level(float peak) {
    if (!(peak > 0.0f)) return 0; // NaN and silence alike
    return static_cast<uint64_t>(std::lround(std::min(peak, 1.0f) * 64.0f));
}
} // namespace

uint64_t NextTimerMs(const HousekeepingClock& clock, uint64_t now, uint64_t changeStamp) {
    uint64_t next = kMaxIdleWaitMs;
    auto until = [&](uint64_t at) { next = std::min(next, at > now ? at - now : 0); };
    until(clock.nextIdleTick);
    until(clock.nextMemoryTrim);
    if (changeStamp != 0) until(changeStamp + kDeviceChangeDebounceMs);
    // A timer that is already due runs in the next turn; a short wait keeps a stuck one
    // from spinning.
    return std::max<uint64_t>(next, 5);
}

PaceDecision PlanFrame(FramePacer& pacer, const PaceInputs& in) {
    PaceDecision d;
    if (!in.visible) {
        // Nothing is drawn; the loop only keeps time and waits for input or a show request.
        pacer.settleLeft = kSettleFrames; // draw fresh when it comes back
        d.waitMs = TimerWait(in);
        return d;
    }
    if (in.events) pacer.settleLeft = kSettleFrames;
    const bool changed = !pacer.drewOnce || in.look != pacer.lastLook;
    d.draw = pacer.settleLeft > 0 || in.animating || changed;
    if (!d.draw) {
        d.waitMs = TimerWait(in);
        return d;
    }
    if (pacer.settleLeft > 0) --pacer.settleLeft;
    pacer.lastLook = in.look;
    pacer.drewOnce = true;
    // In the background the frames that move by themselves are spaced out; settling frames
    // and input are answered at once.
    if (!in.focused && !in.events && pacer.settleLeft == 0) {
        const int since = static_cast<int>(std::min<uint64_t>(in.msSinceLastFrame, 1000));
        d.waitMs = std::max(0, kBackgroundFrameMs - since);
    }
    return d;
}

uint64_t LookDigest(float micPeak, float outputPeak, bool anyVoicePlaying, uint32_t extra) {
    return Level(micPeak) | (Level(outputPeak) << 8) | (uint64_t{anyVoicePlaying} << 16) |
           (uint64_t{extra} << 32);
}

} // namespace zuvio
