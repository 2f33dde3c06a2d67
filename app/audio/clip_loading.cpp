// Background decoding: ClipLoad queues a job for the ClipLoader threads, the PreloadWorker
// fills every slot after a profile switch (previews first, then, in Normal mode, the rest),
// and MemoryTrim shrinks idle clips back to their previews in memory-saver mode.
//
// Decoding and file access run unlocked; a result is installed under the voice lock only when
// its load generation and ticket still match, and the buffer it replaces is released after
// unlocking. Every decode gets a cancel flag the codec checks each chunk.
//
// Index
// [SECTION] Installing a decoded clip
// [SECTION] ClipLoad and the ClipLoader threads
// [SECTION] PreloadWorker
// [SECTION] Memory modes and MemoryTrim

#include "app/audio/slot_set.h"

#include "foundation/background_priority.h"
#include "foundation/uptime.h"

#include <algorithm>
#include <numeric>

namespace zuvio {

namespace {

ClipPcm ToPcm(std::vector<int16_t>&& samples) {
    return std::make_shared<const std::vector<int16_t>>(std::move(samples));
}

// Duration and trim end after a decode: only a complete decode tells the length; a preview
// keeps what was known (0 = unknown) unless that is plainly too short.
void TakeDecodedLength(SoundSlot& s, uint64_t samples, bool complete) {
    const float decoded = static_cast<float>(double(samples) / kClipRate);
    if (complete)
        s.length = decoded;
    else if (s.length > 0 && s.length < decoded)
        s.length = 0;
    if (s.endTime <= 0 || (s.length > 0 && s.length < s.endTime)) s.endTime = s.length;
}

} // namespace

// [SECTION] Installing a decoded clip

// voice lock held: a loader decoding this voice's clip stops at its next chunk.
void SlotSet::CancelLoadLocked(ClipVoice& v) {
    for (int w = 0; w < kLoaderThreads; ++w) {
        if (v.loading && loaderTicket_[w] == v.loadTicket) loaderCancel_[w].store(true);
    }
    v.loading = false;
    v.loadQueued = false;
    v.playRequested = false;
}

int SlotSet::FindTicketLocked(uint64_t ticket) const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (slots_[i].voice.loading && slots_[i].voice.loadTicket == ticket) return i;
    }
    return -1;
}

// [SECTION] ClipLoad and the ClipLoader threads

// voice lock held
void SlotSet::ClipLoadLocked(int i, bool playWhenLoaded) {
    SoundSlot& s = slots_[i].slot;
    ClipVoice& v = slots_[i].voice;
    if (playWhenLoaded) v.playRequested = true;
    if (v.loading || v.loadQueued || s.file.empty() || stopping_) return;
    v.loading = true;
    v.loadQueued = true;
    v.loadTicket = ++nextTicket_;
    v.loadLimit = memorySaver_.load() ? NeededFrames(s.endTime, s.length) : 0;
    loaderWake_.notify_one();
}

// loader thread
void SlotSet::LoaderMain(int worker) {
    EnterBackgroundPriority();
    std::unique_lock lock(voiceLock_);
    for (;;) {
        int i = -1;
        loaderWake_.wait(lock, [&] {
            if (stopping_) return true;
            for (int k = 0; k < kSlotCount && i < 0; ++k) {
                if (slots_[k].voice.loadQueued) i = k;
            }
            return i >= 0;
        });
        if (stopping_) return;
        ClipVoice& queued = slots_[i].voice;
        queued.loadQueued = false;
        LoadJob job{i, slots_[i].slot.file, queued.loadTicket, loadGeneration_.load(),
                    queued.loadLimit};
        loaderTicket_[worker] = job.ticket;
        loaderCancel_[worker].store(false);
        ++runningLoads_;
        lock.unlock();

        const std::filesystem::path path = ProfileFolder() / job.file;
        ClipData clip;
        const MediaResult result = codec_->ReadClip(path, job.limit, &clip, &loaderCancel_[worker]);
        const bool complete = !clip.truncated;
        const uint64_t decoded = clip.samples.size();
        ClipPcm fresh = result.ok ? ToPcm(std::move(clip.samples)) : nullptr;

        lock.lock();
        loaderTicket_[worker] = 0;
        const int at = loadGeneration_.load() == job.generation ? FindTicketLocked(job.ticket) : -1;
        if (at >= 0 && slots_[at].slot.file == job.file) {
            SoundSlot& s = slots_[at].slot;
            ClipVoice& v = slots_[at].voice;
            v.loading = false;
            if (result.ok) {
                std::swap(v.pcm, fresh); // the old buffer leaves with `fresh`
                TakeDecodedLength(s, decoded, complete);
                v.fullyLoaded = complete || decoded + 1 >= NeededFrames(s.endTime, s.length);
                v.lastUse = UptimeMs();
                if (v.playRequested && s.state == SlotState::Ready)
                    StartPlaybackLocked(at, v.lastUse);
                v.playRequested = false;
                if (!v.fullyLoaded && (PlaysOnAPath(v) || !memorySaver_.load()))
                    ClipLoadLocked(at, false);
            } else {
                v.playRequested = false;
            }
        }
        --runningLoads_;
        lock.unlock();
        fresh.reset();
        loadsIdle_.notify_all();
        lock.lock();
    }
}

// [SECTION] PreloadWorker

void SlotSet::StopPreload() {
    {
        std::lock_guard owner(preloadOwnerLock_);
        if (preloadCancel_) preloadCancel_->store(true);
    }
    preloads_.JoinAll();
}

// The running preload is cancelled, not waited for: it stops at its next chunk and leaves
// the slots of a newer generation alone, so a profile switch never blocks on it.
void SlotSet::StartPreload() {
    std::lock_guard owner(preloadOwnerLock_);
    if (preloadCancel_) preloadCancel_->store(true);
    {
        std::lock_guard lock(voiceLock_);
        if (stopping_) return;
        ++preloadsRunning_;
    }
    preloadCancel_ = std::make_shared<std::atomic<bool>>(false);
    const uint32_t generation = loadGeneration_.load();
    preloads_.Start(
        [this, generation, cancel = preloadCancel_] { PreloadMain(generation, *cancel); });
}

// preload thread
void SlotSet::PreloadMain(uint32_t generation, const std::atomic<bool>& cancel) {
    EnterBackgroundPriority();
    const auto current = [&] { return loadGeneration_.load() == generation && !cancel.load(); };
    const std::filesystem::path folder = ProfileFolder();

    // Phase 1: a preview of every clip, so each key sounds at once.
    for (int i = 0; i < kSlotCount && current(); ++i) {
        std::string file;
        uint64_t limit = 0;
        {
            std::lock_guard lock(voiceLock_);
            const SoundSlot& s = slots_[i].slot;
            const ClipVoice& v = slots_[i].voice;
            if (s.state == SlotState::Empty || v.fullyLoaded || v.loading || v.pcm) continue;
            file = s.file;
            limit = PreviewFrames(s.startTime, s.endTime);
        }
        ClipData clip;
        if (!codec_->ReadClip(folder / file, limit, &clip, &cancel).ok) continue;
        const uint64_t decoded = clip.samples.size();
        const bool complete = !clip.truncated;
        ClipPcm fresh = ToPcm(std::move(clip.samples));
        std::lock_guard lock(voiceLock_);
        SoundSlot& s = slots_[i].slot;
        ClipVoice& v = slots_[i].voice;
        if (!current() || s.file != file || v.pcm || v.fullyLoaded) continue;
        std::swap(v.pcm, fresh); // `fresh` was empty: nothing large leaves under the lock
        TakeDecodedLength(s, decoded, complete);
        v.fullyLoaded = complete || decoded + 1 >= NeededFrames(s.endTime, s.length);
        v.lastUse = UptimeMs();
    }

    // Phase 2 (Normal mode): the rest of every clip, one after another.
    for (int i = 0; i < kSlotCount && current() && !memorySaver_.load(); ++i) {
        std::string file;
        uint64_t ticket = 0;
        {
            std::lock_guard lock(voiceLock_);
            SoundSlot& s = slots_[i].slot;
            ClipVoice& v = slots_[i].voice;
            if (s.state == SlotState::Empty || v.fullyLoaded || v.loading || v.loadQueued || !v.pcm)
                continue;
            v.loading = true;
            v.loadTicket = ticket = ++nextTicket_;
            file = s.file;
        }
        ClipData clip;
        const MediaResult result = codec_->ReadClip(folder / file, 0, &clip, &cancel);
        const uint64_t decoded = clip.samples.size();
        const bool complete = !clip.truncated;
        ClipPcm fresh = result.ok ? ToPcm(std::move(clip.samples)) : nullptr;
        {
            std::lock_guard lock(voiceLock_);
            const int at = loadGeneration_.load() == generation ? FindTicketLocked(ticket) : -1;
            if (at >= 0 && slots_[at].slot.file == file) {
                SoundSlot& s = slots_[at].slot;
                ClipVoice& v = slots_[at].voice;
                v.loading = false;
                if (result.ok) {
                    std::swap(v.pcm, fresh);
                    TakeDecodedLength(s, decoded, complete);
                    v.fullyLoaded = true;
                    v.lastUse = UptimeMs();
                    if (v.playRequested && s.state == SlotState::Ready)
                        StartPlaybackLocked(at, v.lastUse);
                    v.playRequested = false;
                } else if (v.playRequested && cancel.load()) {
                    ClipLoadLocked(at, true); // the press waits for a loader instead
                } else {
                    v.playRequested = false;
                }
            }
        }
        fresh.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }

    {
        std::lock_guard lock(voiceLock_);
        --preloadsRunning_;
    }
    loadsIdle_.notify_all();
}

// [SECTION] Memory modes and MemoryTrim

void SlotSet::SetMemorySaver(bool on) {
    memorySaver_.store(on);
    if (on)
        MemoryTrim(UptimeMs());
    else
        StartPreload();
}

uint64_t SlotSet::ClipMemoryBytes() const {
    std::lock_guard lock(voiceLock_);
    uint64_t total = 0;
    for (const SlotRecord& r : slots_) {
        if (r.voice.pcm) total += r.voice.pcm->capacity() * sizeof(int16_t);
    }
    return total;
}

// UI thread
void SlotSet::MemoryTrim(uint64_t nowMs) {
    if (!memorySaver_.load()) return;
    struct Cut {
        int slot = -1;
        ClipPcm from; // the buffer the cut was made of; installed only if still in place
        uint64_t keep = 0;
    };
    std::array<Cut, kSlotCount> cuts;
    int count = 0;
    {
        std::unique_lock lock(voiceLock_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        uint64_t total = 0;
        for (const SlotRecord& r : slots_) {
            if (r.voice.pcm) total += r.voice.pcm->capacity() * sizeof(int16_t);
        }
        std::array<int, kSlotCount> order;
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return slots_[a].voice.lastUse < slots_[b].voice.lastUse; });
        for (int i : order) {
            const SoundSlot& s = slots_[i].slot;
            const ClipVoice& v = slots_[i].voice;
            if (s.state != SlotState::Ready || v.loading || v.loadQueued || v.playRequested ||
                PlaysOnAPath(v) || v.paused)
                continue;
            const uint64_t keep = PreviewFrames(s.startTime, s.endTime);
            const uint64_t samples = ClipSamples(v);
            if (samples <= keep + kClipRate) continue;
            // A use stamped after nowMs (a loader just finished) counts as recent.
            const bool idle = nowMs > v.lastUse && nowMs - v.lastUse > kIdleBeforeTrimMs;
            if (!idle && total <= kTrimThresholdBytes) continue;
            cuts[count++] = Cut{i, v.pcm, keep}; // a reference, no copy
            total -= (v.pcm->capacity() - keep) * sizeof(int16_t);
        }
    }
    if (count == 0) return;
    // The copies are made unlocked from the immutable buffers.
    std::array<ClipPcm, kSlotCount> made;
    for (int c = 0; c < count; ++c) {
        const auto& from = *cuts[c].from;
        made[c] = ToPcm(std::vector<int16_t>(from.begin(), from.begin() + cuts[c].keep));
    }
    {
        std::unique_lock lock(voiceLock_, std::try_to_lock);
        if (lock.owns_lock()) {
            for (int c = 0; c < count; ++c) {
                SoundSlot& s = slots_[cuts[c].slot].slot;
                ClipVoice& v = slots_[cuts[c].slot].voice;
                // Still the same buffer and still idle: nothing played or loaded meanwhile.
                if (v.pcm != cuts[c].from || s.state != SlotState::Ready || v.loading ||
                    v.loadQueued || v.playRequested || PlaysOnAPath(v) || v.paused)
                    continue;
                std::swap(v.pcm, made[c]); // the whole clip leaves with `made`
                v.fullyLoaded = cuts[c].keep + 1 >= NeededFrames(s.endTime, s.length);
            }
        }
    }
    // cuts and made release the old buffers here, unlocked.
}

} // namespace zuvio
