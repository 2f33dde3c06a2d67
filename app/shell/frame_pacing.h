#pragma once
// When the frame loop draws and how long it may sleep. A static page is not drawn again: the
// loop waits for input (or its next timer) and draws a few frames after each event so the
// interface settles (hover, popups, a click's release). What moves on its own — meters,
// playing keys, a spinner, an animated theme — is drawn at the display rate while it moves.
// UI thread only.

#include "app/shell/frame_housekeeping.h"

#include <cstdint>

namespace zuvio {

// Frames drawn after the last event: ImGui shows a click's effect one frame late and the
// hover state of what moved under the pointer one more frame later.
inline constexpr int kSettleFrames = 3;
// The longest sleep of an idle turn: the housekeeping timers still run on time.
inline constexpr int kMaxIdleWaitMs = 500;
// Frame spacing in the background (a game has the focus) while something moves.
inline constexpr int kBackgroundFrameMs = 33;

struct FramePacer {
    int settleLeft = kSettleFrames; // draw this many more frames without a new reason
    uint64_t lastLook = 0;          // what moving things looked like in the last drawn frame
    bool drewOnce = false;
};

struct PaceInputs {
    bool visible = true;    // shown and not minimised or hidden to the tray
    bool focused = true;    // has the keyboard focus
    bool events = false;    // input or window events arrived this turn, or a worker posted
    bool animating = false; // the last frame drew something that moves by itself
    uint64_t look = 0;      // a digest of the moving things (meters, playing keys, progress)
    uint64_t msSinceLastFrame = 0;
    uint64_t msToNextTimer = kMaxIdleWaitMs; // the next housekeeping deadline
};

struct PaceDecision {
    bool draw = false;
    int waitMs = 0; // how long the next turn may wait for an event before it runs
};

// How long until the housekeeping must run again: the 500 ms tick, the memory trim, a pending
// device change's debounce (changeStamp 0: none).
uint64_t NextTimerMs(const HousekeepingClock& clock, uint64_t now, uint64_t changeStamp);

PaceDecision PlanFrame(FramePacer& pacer, const PaceInputs& in);

// A digest of meter levels and other moving values: equal when nothing visible changed.
// Peaks are compared in steps of 1/64, finer than any meter draws.
uint64_t LookDigest(float micPeak, float outputPeak, bool anyVoicePlaying, uint32_t extra);

} // namespace zuvio
