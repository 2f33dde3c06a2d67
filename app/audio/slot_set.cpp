// The slot set's life, owner set-up and the playback and editing operations. The voice loop
// is in slot_set_render.cpp, loading in clip_loading.cpp, imports and clearing in
// clip_import.cpp, queries in slot_query.cpp.
//
// Index
// [SECTION] Frame counts
// [SECTION] Life and owner set-up
// [SECTION] Playback
// [SECTION] Editing
// [SECTION] Modes

#include "app/audio/slot_set.h"

#include "foundation/uptime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zuvio {

// [SECTION] Frame counts

uint64_t NeededFrames(float endSeconds, float durationSeconds) {
    // Works in seconds and converts once at the end: an unknown length (0) counts as 600 s, a
    // positive trim end caps it, and the result is kept within 0..600 s. Example: end 12, duration
    // 30 gives ceil(12 × kClipRate); end 0, duration 0 gives 600 × kClipRate.
    double c = durationSeconds > 0 ? durationSeconds : 600.0;
    if (endSeconds > 0) c = std::min(c, double(endSeconds));
    c = std::clamp(c, 0.0, 600.0);
    return static_cast<uint64_t>(std::ceil(c * kClipRate));
}

uint64_t PreviewFrames(float startSeconds, float endSeconds) {
    // A negative start counts as 0. Example: start 10, end 12 gives min(13.5, 12.5) = 12.5 s;
    // start 0, end 0.5 gives min(3.5, 1.0) = 1.0 s, which the clamp below raises to 2 s.
    double p = std::max(0.0, double(startSeconds)) + 3.5;
    // An end of 0 means "to the clip's end", not a trim end.
    if (endSeconds > 0 && endSeconds > startSeconds) p = std::min(p, double(endSeconds) + 0.5);
    p = std::clamp(p, 2.0, 600.0);
    return static_cast<uint64_t>(std::ceil(p * kClipRate));
}

// [SECTION] Life and owner set-up

SlotSet::SlotSet(std::shared_ptr<MediaCodec> codec) : codec_(std::move(codec)) {
    // Set before any thread starts, so WaitForDecodersToEnd counts every loader even if the
    // destructor runs before a thread has begun.
    loadersRunning_ = kLoaderThreads;
    for (int w = 0; w < kLoaderThreads; ++w)
        loaders_[w] = std::thread([this, w] {
            LoaderMain(w);
            {
                // The count is changed under voiceLock_ because the waits on loadsIdle_ read it in
                // their predicates under the same lock.
                std::lock_guard lock(voiceLock_);
                --loadersRunning_;
            }
            // Wakes both WaitForDecodersToEnd and WaitUntilIdle; the lock is already released
            // here.
            loadsIdle_.notify_all();
        });
}

SlotSet::~SlotSet() {
    {
        // The preload flag is set under its own lock, and before voiceLock_ is taken; the two
        // locks are never held together here.
        std::lock_guard owner(preloadOwnerLock_);
        if (preloadCancel_) preloadCancel_->store(true);
    }
    {
        std::lock_guard lock(voiceLock_);
        stopping_ = true;
        // A new generation makes any load that finishes from now on be dropped instead of
        // installed.
        loadGeneration_.fetch_add(1);
        for (auto& cancel : loaderCancel_)
            cancel.store(true);
    }
    // Loaders idle on loaderWake_ would otherwise sleep through stopping_ and never end.
    loaderWake_.notify_all();
    // A read stuck in the kernel (a file on a hung network mount) never looks at its cancel
    // flag, and joining it would hang the exit for good, with the single-instance lock held.
    // The owner saved everything before; the process ends without that thread.
    if (!WaitForDecodersToEnd(kDecoderExitLimit)) {
        std::fputs("zuvio: a clip is stuck in a file read; exiting without waiting for it\n",
                   stderr);
        // _Exit ends the process without running destructors or atexit handlers, so no join below
        // can hang.
        std::_Exit(0);
    }
    // Joins come only after every decoder has been seen ending, so none of them blocks for long.
    preloads_.JoinAll();
    for (std::thread& t : loaders_)
        t.join();
    released_.JoinAll();
}

bool SlotSet::WaitForDecodersToEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(voiceLock_);
    // True only when both counters reach 0 within `limit`; a timeout returns false with the counts
    // unchanged.
    return loadsIdle_.wait_for(lock, limit,
                               [this] { return loadersRunning_ == 0 && preloadsRunning_ == 0; });
}

void SlotSet::SetProfileFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(configLock_);
    profileFolder_ = folder;
}

std::filesystem::path SlotSet::ProfileFolder() const {
    std::lock_guard lock(configLock_);
    return profileFolder_;
}

void SlotSet::SetSaveHandler(std::function<void()> save) {
    std::lock_guard lock(configLock_);
    save_ = std::move(save);
}

// Never with voiceLock_ held: the handler reads the slots back.
void SlotSet::Save() {
    std::function<void()> save;
    {
        std::lock_guard lock(configLock_);
        // The handler is copied so it runs without configLock_ held; a handler that reads the
        // slots takes voiceLock_, and the two locks are never held together.
        save = save_;
    }
    if (save) save();
}

// any thread (the profile store's)
void SlotSet::LoadProfileSlots(const std::array<SoundSlot, kSlotCount>& slots) {
    // Built before locking; the old records (and their clips) leave after unlocking.
    auto fresh = std::make_unique<std::array<SlotRecord, kSlotCount>>();
    for (int i = 0; i < kSlotCount; ++i) {
        SoundSlot& s = (*fresh)[i].slot;
        s = slots[i];
        // A loaded profile starts with nothing decoded: a slot with a file name is Ready, one
        // without is Empty, whatever state was saved.
        s.state = s.file.empty() ? SlotState::Empty : SlotState::Ready;
        // Out-of-range values are clamped, and a NaN or infinite volume falls back to 1 (an fx
        // amount to 0), so the render never sees a non-finite gain.
        s.volume = std::isfinite(s.volume) ? std::clamp(s.volume, 0.0f, 5.0f) : 1.0f;
        for (float& a : s.fx.amount)
            a = std::isfinite(a) ? std::clamp(a, 0.0f, 3.0f) : 0.0f;
        // Echo lines are allocated here, before locking, for slots whose echo is already on, so
        // the audio callback never has to allocate one.
        if (s.fx[VoiceFx::Echo] > kFxActive) {
            for (FxState& st : (*fresh)[i].voice.fxState)
                st.echoLine.assign(kEchoLineFrames, 0.0f);
        }
    }
    {
        std::lock_guard lock(voiceLock_);
        // Loads started for the old profile carry the old generation and are dropped when they
        // finish; a loader with a job (nonzero ticket) is also told to stop decoding.
        loadGeneration_.fetch_add(1);
        for (int w = 0; w < kLoaderThreads; ++w) {
            if (loaderTicket_[w] != 0) loaderCancel_[w].store(true);
        }
        for (int i = 0; i < kSlotCount; ++i)
            std::swap(slots_[i], (*fresh)[i]); // moves of handles only
    }
    // The old records may hold minutes of audio each; freeing them here would stall the
    // caller (the UI thread on a profile switch), and so would waiting for the thread that
    // frees the records of the switch before.
    released_.Start([old = std::shared_ptr(std::move(fresh))]() mutable { old.reset(); });
    // Preloading begins only after the new records are in place, so it decodes the new profile's
    // files.
    StartPreload();
}

bool SlotSet::WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(voiceLock_);
    return loadsIdle_.wait_for(lock, timeout, [this] {
        // Both counters and every slot's queued and loading flags must be clear; a load queued but
        // not yet picked up still counts as busy.
        if (runningLoads_ > 0 || preloadsRunning_ > 0) return false;
        for (const SlotRecord& r : slots_) {
            if (r.voice.loadQueued || r.voice.loading) return false;
        }
        return true;
    });
}

SoundSlot SlotSet::SlotAssignment(int i) const {
    // An out-of-range index yields a default SoundSlot without taking the lock.
    if (!IsSlotIndex(i)) return {};
    std::lock_guard lock(voiceLock_);
    return slots_[i].slot;
}

void SlotSet::AllAssignments(std::array<SoundSlot, kSlotCount>* out) const {
    std::lock_guard lock(voiceLock_);
    for (int i = 0; i < kSlotCount; ++i)
        (*out)[i] = slots_[i].slot;
}

// [SECTION] Playback

uint64_t SlotSet::CurrentFrameLocked(const ClipVoice& v) const {
    // Path 0 is the cable and path 1 the headphones; the headphone playhead is used only when that
    // path plays alone. Example: playing {false, true} with positions {100, 250} gives 250; any
    // other combination gives position[0].
    return (v.playing[1] && !v.playing[0]) ? v.position[1] : v.position[0];
}

// The playhead is left where it is; only the play, fade, rewind, pause and request flags are
// cleared.
void SlotSet::StopVoiceLocked(ClipVoice& v, SoundSlot& s) {
    v.playing = {false, false};
    v.stopFade = {0, 0};
    v.rewind = {0, 0};
    v.paused = false;
    v.playRequested = false;
    // An Empty slot stays Empty; stopping never turns it Ready.
    if (s.state != SlotState::Empty) s.state = SlotState::Ready;
}

void SlotSet::StartPlaybackLocked(int i, uint64_t now) {
    // With auto-stop, every other slot in Playing state is cut at once, with no fade; slot i
    // itself is cut too and restarted below.
    if (autoStop_.load()) {
        for (SlotRecord& r : slots_) {
            if (r.slot.state == SlotState::Playing) {
                r.voice.playing = {false, false};
                r.slot.state = SlotState::Ready;
            }
        }
    }
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    for (FxState& st : v.fxState)
        ResetFxState(st);
    // Both paths start together at the trim start, with effect memory, fractional step and fades
    // cleared, so a restart never carries the echo or position of the previous run.
    const uint64_t start = SlotStartFrame(s);
    v.position = {start, start};
    v.paused = false;
    v.frac = {0, 0};
    v.stopFade = {0, 0};
    v.rewind = {0, 0};
    v.lastUse = now;
    v.playing = {true, true};
    s.state = SlotState::Playing;
}

void SlotSet::PlaySlot(int i) {
    if (!IsSlotIndex(i)) return;
    std::lock_guard lock(voiceLock_);
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    if (s.state == SlotState::Empty) return;
    // Plays at once when the loaded prefix already reaches the trim start; the rest is then loaded
    // in the background without a second start. Otherwise the load is queued with play-on-load.
    if (ClipSamples(v) > 0 && SlotStartFrame(s) < ClipSamples(v)) {
        StartPlaybackLocked(i, UptimeMs());
        if (!v.fullyLoaded) ClipLoadLocked(i, false);
    } else {
        ClipLoadLocked(i, true);
    }
}

void SlotSet::PlaySlotToggle(int i, bool fadeStop) {
    if (!IsSlotIndex(i)) return;
    std::lock_guard lock(voiceLock_);
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    if (s.state == SlotState::Empty) return;
    // A slot that is sounding, or whose play waits for a load, counts as on; pressing cancels a
    // pending play in either case.
    if (PlaysOnAPath(v) || v.playRequested) {
        v.playRequested = false;
        if (fadeStop && PlaysOnAPath(v)) {
            const bool fading = v.stopFade[0] > 0 || v.stopFade[1] > 0;
            v.paused = false;
            // First press with fade: each sounding path starts its stop fade and keeps playing
            // until the fade runs out.
            if (!fading) {
                for (int p = 0; p < 2; ++p) {
                    if (v.playing[p]) v.stopFade[p] = kFadeFrames;
                }
                v.rewind = {0, 0};
                return;
            }
            // A press while the fade runs cancels the fade (stopFade is cleared below), so the
            // clip keeps playing.
            s.state = SlotState::Playing; // a second press during the fade keeps it playing
        } else {
            // Without fade, or when only a play request was pending, the voice stops at once and
            // its playhead is kept.
            v.playing = {false, false};
            v.paused = false;
            s.state = SlotState::Ready;
        }
        v.stopFade = {0, 0};
        v.rewind = {0, 0};
        return;
    }
    // Same start path as PlaySlot.
    if (ClipSamples(v) > 0 && SlotStartFrame(s) < ClipSamples(v)) {
        StartPlaybackLocked(i, UptimeMs());
        if (!v.fullyLoaded) ClipLoadLocked(i, false);
    } else {
        ClipLoadLocked(i, true);
    }
}

void SlotSet::StopSlot(int i) {
    if (!IsSlotIndex(i)) return;
    std::lock_guard lock(voiceLock_);
    // Stops immediately, without fade, and keeps the playhead.
    StopVoiceLocked(slots_[i].voice, slots_[i].slot);
}

void SlotSet::StopAll(bool fade) {
    std::lock_guard lock(voiceLock_);
    for (SlotRecord& r : slots_) {
        ClipVoice& v = r.voice;
        // Pending plays are cancelled on every slot, Empty ones included.
        v.playRequested = false;
        if (r.slot.state == SlotState::Empty) continue;
        if (fade && PlaysOnAPath(v)) {
            for (int p = 0; p < 2; ++p) {
                // A path already fading keeps its remaining fade instead of restarting the full
                // kFadeFrames.
                if (v.playing[p] && v.stopFade[p] == 0) v.stopFade[p] = kFadeFrames;
            }
        } else {
            // Without fade the playhead also returns to the trim start, unlike StopSlot.
            const uint64_t start = SlotStartFrame(r.slot);
            v.playing = {false, false};
            v.position = {start, start};
            v.frac = {0, 0};
            v.stopFade = {0, 0};
            r.slot.state = SlotState::Ready;
        }
        v.paused = false;
        v.rewind = {0, 0};
    }
}

void SlotSet::PauseSlot(int i, bool fade) {
    if (!IsSlotIndex(i)) return;
    std::lock_guard lock(voiceLock_);
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    // Does nothing when already paused or silent, so a second pause cannot restart the fade.
    if (v.paused || !PlaysOnAPath(v)) return;
    v.playRequested = false;
    v.paused = true;
    // The state turns Ready at once while the fade may still sound; playing stays set until the
    // fade ends, and the playhead is kept for ResumeSlot.
    s.state = SlotState::Ready;
    if (fade) {
        for (int p = 0; p < 2; ++p) {
            if (v.playing[p]) v.stopFade[p] = kFadeFrames;
        }
    } else {
        v.playing = {false, false};
        v.stopFade = {0, 0};
    }
    v.rewind = {0, 0};
}

void SlotSet::ResumeSlot(int i) {
    if (!IsSlotIndex(i)) return;
    std::lock_guard lock(voiceLock_);
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    const uint64_t start = SlotStartFrame(s), end = SlotEndFrame(s, v);
    if (!v.paused || s.state == SlotState::Empty || start >= end) return;
    // The end depends on the loaded samples, so the resume point is pulled into what can play.
    // Example: start 0, 10 s loaded, paused at 12 s: playback resumes at the last loaded frame.
    const uint64_t at = std::clamp(CurrentFrameLocked(v), start, end - 1);
    v.position = {at, at};
    v.playing = {true, true};
    s.state = SlotState::Playing;
    v.frac = {0, 0};
    v.stopFade = {0, 0};
    v.paused = false;
    if (!v.fullyLoaded) ClipLoadLocked(i, false);
}

void SlotSet::RewindSlot(int i, bool reverse) {
    if (!IsSlotIndex(i)) return;
    std::lock_guard lock(voiceLock_);
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    const uint64_t start = SlotStartFrame(s), end = SlotEndFrame(s, v);
    if (s.state == SlotState::Empty) return;
    // With no samples, or a trim start at or past the loaded end, the clip is loaded and plays
    // when ready.
    if (ClipSamples(v) == 0 || start >= end) {
        ClipLoadLocked(i, true);
        return;
    }
    const bool wasPlaying = PlaysOnAPath(v);
    const uint64_t at = reverse ? end - 1 : start;
    // Forward always jumps to the trim start; reverse jumps to the last frame only when the voice
    // was silent, and a sounding voice keeps its place and rewinds from there.
    if (!reverse || !wasPlaying) {
        v.position = {at, at};
        v.frac = {0, 0};
        for (FxState& st : v.fxState)
            ResetFxState(st);
    }
    if (!wasPlaying) {
        v.playing = {true, true};
        s.state = SlotState::Playing;
    }
    v.stopFade = {0, 0};
    v.paused = false;
    v.rewind = {0, 0};
    // The rewind covers kFadeFrames on each path that plays.
    if (reverse) {
        for (int p = 0; p < 2; ++p) {
            if (v.playing[p]) v.rewind[p] = kFadeFrames;
        }
    }
}

void SlotSet::SeekSlot(int i, double seconds, bool relative) {
    if (!IsSlotIndex(i) || !std::isfinite(seconds)) return;
    std::lock_guard lock(voiceLock_);
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    const uint64_t start = SlotStartFrame(s), end = SlotEndFrame(s, v);
    if (s.state == SlotState::Empty || start >= end) return;
    // Example: relative −2 s at frame 5 × kClipRate gives 3 × kClipRate; the clamp keeps the
    // result within [trim start, end − 1], so seeking past either end lands on that edge.
    double target = seconds * kClipRate;
    if (relative) target += double(CurrentFrameLocked(v));
    const uint64_t at = static_cast<uint64_t>(std::clamp(target, double(start), double(end - 1)));
    // A paused voice stays paused and its pause fade is cut, so the new position is not heard
    // until resume.
    if (v.paused) {
        v.playing = {false, false};
        v.stopFade = {0, 0};
    }
    v.position = {at, at};
    v.rewind = {0, 0};
    v.frac = {0, 0};
    for (FxState& st : v.fxState)
        ResetFxState(st);
    // Seeking toward a part not loaded yet asks for the rest of the clip without starting
    // playback.
    if (!v.fullyLoaded) ClipLoadLocked(i, false);
}

void SlotSet::SetLoop(int i, bool on, double startSeconds, double endSeconds) {
    if (!IsSlotIndex(i) || !std::isfinite(startSeconds) || !std::isfinite(endSeconds)) return;
    std::lock_guard lock(voiceLock_);
    ClipVoice& v = slots_[i].voice;
    // Within what plays: a loop reaching past the trim end would stop there instead of
    // wrapping.
    const double n = double(SlotEndFrame(slots_[i].slot, v));
    v.loopStart = static_cast<uint64_t>(std::clamp(startSeconds * kClipRate, 0.0, n));
    v.loopEnd = static_cast<uint64_t>(std::clamp(endSeconds * kClipRate, 0.0, n));
    // A loop shorter than kMinLoopFrames, or reversed, stays off even when asked for.
    v.loopOn = on && v.loopStart + kMinLoopFrames < v.loopEnd;
}

void SlotSet::SetDeckGain(int i, float gain) {
    if (!IsSlotIndex(i) || !std::isfinite(gain)) return;
    std::lock_guard lock(voiceLock_);
    slots_[i].voice.deckGain = std::clamp(gain, 0.0f, 3.0f);
}

// [SECTION] Editing

void SlotSet::SetSlotVolume(int i, float volume, bool save) {
    if (!IsSlotIndex(i) || !std::isfinite(volume)) return;
    {
        std::lock_guard lock(voiceLock_);
        slots_[i].slot.volume = std::clamp(volume, 0.0f, 5.0f);
    }
    if (save) Save();
}

void SlotSet::SetTrim(int i, float startSeconds, float endSeconds) {
    if (!IsSlotIndex(i) || !std::isfinite(startSeconds) || !std::isfinite(endSeconds)) return;
    {
        std::lock_guard lock(voiceLock_);
        SoundSlot& s = slots_[i].slot;
        ClipVoice& v = slots_[i].voice;
        const float duration = s.length;
        s.startTime = std::max(startSeconds, 0.0f);
        // An end at or before the start means "to the clip's end": the known duration, or 0 when
        // the length is unknown.
        if (endSeconds > s.startTime)
            s.endTime = duration > 0 ? std::min(endSeconds, duration) : endSeconds;
        else
            s.endTime = duration;
        // One frame of tolerance absorbs the rounding between float seconds and frame counts.
        v.fullyLoaded = ClipSamples(v) + 1 >= NeededFrames(s.endTime, duration);
        const uint64_t reach =
            static_cast<uint64_t>(std::floor((double(s.startTime) + 1.0) * kClipRate));
        // A load is needed when the buffer stops short of that reach, when the clip is sounding,
        // or when memory saver is off (clips are then kept whole).
        if (!v.fullyLoaded && (ClipSamples(v) < reach || PlaysOnAPath(v) || !memorySaver_.load()))
            ClipLoadLocked(i, false);
    }
    Save();
}

void SlotSet::SetHotkey(int i, uint32_t hotkey, bool save) {
    if (!IsSlotIndex(i)) return;
    {
        std::lock_guard lock(voiceLock_);
        slots_[i].slot.hotkey = hotkey;
    }
    if (save) Save();
}

void SlotSet::SetName(int i, const std::string& name) {
    if (!IsSlotIndex(i)) return;
    // The old name leaves the lock in `incoming` and is freed after unlocking.
    std::string incoming = name; // the copy is made before locking; only a swap inside
    {
        std::lock_guard lock(voiceLock_);
        std::swap(slots_[i].slot.name, incoming);
    }
    Save();
}

void SlotSet::SetFx(int i, const VoiceFxSet& fx, bool save) {
    if (!IsSlotIndex(i)) return;
    VoiceFxSet clamped = fx;
    for (float& a : clamped.amount)
        a = std::isfinite(a) ? std::clamp(a, 0.0f, 3.0f) : 0.0f;
    const bool echo = clamped[VoiceFx::Echo] > kFxActive;
    // The echo lines are made outside the lock and only when the slot has none: changing
    // an amount never wipes the echo that is sounding.
    std::array<std::vector<float>, 2> lines;
    if (echo) {
        bool missing;
        {
            std::lock_guard lock(voiceLock_);
            // The check and the install below are separate holds of the lock; the install tests
            // the line again, so lines made here are used only if the slot still has none.
            missing = slots_[i].voice.fxState[0].echoLine.empty() ||
                      slots_[i].voice.fxState[1].echoLine.empty();
        }
        if (missing) {
            for (auto& line : lines)
                line.assign(kEchoLineFrames, 0.0f);
        }
    }
    {
        std::lock_guard lock(voiceLock_);
        ClipVoice& v = slots_[i].voice;
        slots_[i].slot.fx = clamped;
        for (int p = 0; p < 2; ++p) {
            std::vector<float>& line = v.fxState[p].echoLine;
            // A fresh line starts at position 0; an existing line is kept, so an echo already
            // sounding goes on.
            if (echo && line.empty() && !lines[p].empty()) {
                line.swap(lines[p]);
                v.fxState[p].echoPosition = 0;
            } else if (!echo && !line.empty()) {
                // Turning echo off moves the line out, so its memory is freed after unlocking.
                line.swap(lines[p]); // the old line leaves with `lines`, after unlocking
            }
        }
    }
    if (save) Save();
}

void SlotSet::SwapSlots(int a, int b, uint32_t hotkeyA, uint32_t hotkeyB) {
    if (!IsSlotIndex(a) || !IsSlotIndex(b) || a == b) return;
    {
        std::lock_guard lock(voiceLock_);
        for (int i : {a, b}) {
            // Both voices are cut at once, without fade, before the records trade places.
            if (PlaysOnAPath(slots_[i].voice)) {
                slots_[i].voice.playing = {false, false};
                slots_[i].slot.state = SlotState::Ready;
            }
        }
        // The whole record moves, clip and load bookkeeping included, so a running load follows
        // its clip by ticket.
        std::swap(slots_[a], slots_[b]);
        // Hotkeys are assigned by position; a slot that holds no sound gets 0.
        slots_[a].slot.hotkey = slots_[a].slot.HoldsSound() ? hotkeyA : 0;
        slots_[b].slot.hotkey = slots_[b].slot.HoldsSound() ? hotkeyB : 0;
        for (int i : {a, b}) {
            ClipVoice& v = slots_[i].voice;
            for (FxState& st : v.fxState)
                ResetFxState(st);
            const uint64_t start = SlotStartFrame(slots_[i].slot);
            // Each swapped slot restarts from its own trim start.
            v.position = {start, start};
            v.frac = {0, 0};
            v.stopFade = {0, 0};
            v.rewind = {0, 0};
            v.paused = false;
        }
    }
    Save();
}

bool SlotSet::AnyVoicePlaying() const {
    std::lock_guard lock(voiceLock_);
    for (const SlotRecord& r : slots_) {
        // A voice that is still fading out counts as playing, since its playing flag stays set.
        if (PlaysOnAPath(r.voice)) return true;
    }
    return false;
}

// [SECTION] Modes

void SlotSet::SetDjMode(bool on) {
    std::lock_guard lock(voiceLock_);
    // A repeat of the current mode changes nothing, so the effect memory of sounding voices is
    // reset only on a real change.
    if (djMode_.load() == on) return;
    djMode_.store(on);
    for (SlotRecord& r : slots_) {
        if (!PlaysOnAPath(r.voice)) continue;
        for (FxState& st : r.voice.fxState)
            ResetFxState(st);
    }
}

} // namespace zuvio
