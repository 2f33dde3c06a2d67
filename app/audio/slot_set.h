#pragma once
// The soundboard's 99 slots with their playback voices: the assignment of each key
// (SoundSlot) joined with its decoded clip and two playheads (ClipVoice), every operation
// that plays, stops, edits and imports clips, the voice loop both audio callbacks run, and
// the background decoding with its two memory modes.
//
// The slot set is a PeriodSource: its owner registers it with the engine
// (AddSource(MixStage::Voices, &slots)) after creating it and removes it (RemoveSource)
// before destroying it. It owns its voice lock; the engine holds no lock around it.
//
// Mutual exclusion notes:
// - voiceLock_ guards slots_, the loader queue and the loader/preload bookkeeping. The audio
//   callbacks take it once per period; slot operations take it for a few assignments;
//   loaders take it to pick a job and to install a finished buffer. Nothing is decoded,
//   read from disk, allocated in bulk, copied in bulk or freed in bulk while it is held:
//   buffers are made before locking and what they replace is released after unlocking.
// - clip buffers (ClipPcm) are immutable once installed, so a worker may read a buffer it
//   took a reference to after the lock is released (memory trim, waveform).
// - configLock_ guards the profile folder and the save handler; it is never held together
//   with voiceLock_.
// - released_ frees the records a switch replaced; preloads_ runs the PreloadWorkers (a
//   newer one cancels the older, which ends on its own: nobody waits for it).
// - memorySaver_, autoStop_, loadGeneration_: atomics, any thread. djMode_ is written under
//   voiceLock_ (its change resets effect memory) and read as an atomic elsewhere.
// Threads: the UI thread and download workers call operations; the two audio callbacks
// render; kLoaderThreads ClipLoader threads and one PreloadWorker decode. All are joined
// by the destructor, which first cancels what they decode; when one does not end within
// kDecoderExitLimit (stuck in a read no flag can stop), the process exits instead.

#include "app/audio/media_codec.h"
#include "app/audio/period_source.h"
#include "app/audio/voice_fx.h"
#include "app/slots/sound_slot.h"

#include "foundation/background_threads.h"
#include <array>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zuvio {

// [SECTION] Constants and derived frame counts

inline constexpr uint64_t kFadeFrames = 28'800;             // stop fade and reverse rewind: 0.6 s
inline constexpr uint64_t kMinLoopFrames = 2'400;           // shortest A-B loop: 50 ms
inline constexpr uint64_t kTrimThresholdBytes = 33'554'432; // clip memory that forces trims
inline constexpr uint64_t kIdleBeforeTrimMs = 4'999;
inline constexpr int kWaveBins = 64;
inline constexpr int kLoaderThreads = 2; // the machine's decode parallelism worth having
// How long the destructor waits for decoders told to stop before the process exits without
// them (a read stuck in the kernel never ends).
inline constexpr std::chrono::milliseconds kDecoderExitLimit{2000};

// Frames of the clip playback can need: up to the trim end, else the whole clip (600 s when
// its length is not known yet).
uint64_t NeededFrames(float endSeconds, float durationSeconds);
// Frames a memory-saver preview keeps: the trim start plus 3.5 s, at most to 0.5 s past the
// trim end, 2..600 s.
uint64_t PreviewFrames(float startSeconds, float endSeconds);

// Immutable once installed; see the notes above.
using ClipPcm = std::shared_ptr<const std::vector<int16_t>>;

// [SECTION] Slot record

// The playback half of one slot. Every field is guarded by the voice lock.
struct ClipVoice {
    ClipPcm pcm;              // 16-bit mono 48 kHz; may hold only a prefix (memory saver)
    bool fullyLoaded = false; // pcm holds everything playback can need
    bool loading = false;     // a loader owns this slot's next buffer
    bool playRequested = false;
    uint64_t lastUse = 0; // uptime ms of the last start of playback or load
    // The duration lives in SoundSlot::length (decoded sample count, 0 while unknown).
    std::array<FxState, 2> fxState; // [VoicePath]
    std::array<uint64_t, 2> position{};
    bool paused = false;
    bool loopOn = false;
    float deckGain = 1.0f; // 0..3, the DJ decks' own gain
    uint64_t loopStart = 0, loopEnd = 0;
    std::array<uint64_t, 2> stopFade{}; // frames left of the stop fade
    std::array<uint64_t, 2> rewind{};   // frames left of the reverse rewind
    std::array<double, 2> frac{};
    std::array<bool, 2> playing{};
    // Loader bookkeeping: a queued job, and the ticket that lets a finished load find its
    // slot again after a swap (and be dropped after a clear or a newer load).
    bool loadQueued = false;
    uint64_t loadLimit = 0;
    uint64_t loadTicket = 0;
};

struct SlotRecord {
    SoundSlot slot;
    ClipVoice voice;
};

// Derived frame counts of a record (voice lock held).
inline uint64_t ClipSamples(const ClipVoice& v) {
    return v.pcm ? v.pcm->size() : 0;
}
// Seconds (stored as float) to a frame index: floor, but a time that was made of a frame
// count comes back as that count despite the float's rounding.
inline uint64_t SecondsToFrame(float seconds) {
    return seconds > 0 ? static_cast<uint64_t>(double(seconds) * kClipRate + 1e-3) : 0;
}
inline uint64_t SlotStartFrame(const SoundSlot& s) {
    return SecondsToFrame(s.startTime);
}
// The number of samples, or the trim end when that is smaller.
inline uint64_t SlotEndFrame(const SoundSlot& s, const ClipVoice& v) {
    const uint64_t n = ClipSamples(v);
    if (s.endTime <= 0) return n;
    const uint64_t end = SecondsToFrame(s.endTime);
    return end < n ? end : n;
}
inline bool PlaysOnAPath(const ClipVoice& v) {
    return v.playing[0] || v.playing[1];
}

// What a page needs of one slot for a frame (copied, so drawing never holds the lock).
struct SlotQuery {
    bool hasClip = false;
    bool playing = false;
    bool paused = false;
    bool loading = false;
    double positionSeconds = 0;
    double durationSeconds = 0;
    double loadedSeconds = 0;
    bool loopOn = false;
    double loopStartSeconds = 0;
    double loopEndSeconds = 0;
    double windowSeconds = 0; // with the waveform only
    double windowStartSeconds = 0;
    std::array<float, kWaveBins> wave{};
};

// [SECTION] Slot set

class SlotSet final : public PeriodSource {
  public:
    explicit SlotSet(std::shared_ptr<MediaCodec> codec);
    ~SlotSet() override;
    SlotSet(const SlotSet&) = delete;
    SlotSet& operator=(const SlotSet&) = delete;

    // [SECTION] Owner set-up (any thread)
    // Where clip files live; relative file names resolve against it.
    void SetProfileFolder(const std::filesystem::path& folder);
    std::filesystem::path ProfileFolder() const;
    // Called (with no lock held) after every operation that changes what is saved.
    void SetSaveHandler(std::function<void()> save);
    // A profile switch: stops everything, drops every running load (new generation),
    // takes the new assignments (a slot with a file is Ready, its clip not decoded yet) and
    // starts a PreloadWorker. Old clip memory is freed on a short-lived thread that owns it
    // (the one of the previous switch is joined first).
    void LoadProfileSlots(const std::array<SoundSlot, kSlotCount>& slots);
    // Starts a PreloadWorker for the current generation (replacing a running one).
    void StartPreload();
    uint32_t LoadGeneration() const { return loadGeneration_.load(); }
    // Waits until no load is queued or running and no preload works; false on timeout.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

    // [SECTION] Playback (any thread)
    void PlaySlot(int i);
    void PlaySlotToggle(int i, bool fadeStop);
    void StopSlot(int i);
    void StopAll(bool fade);
    void PauseSlot(int i, bool fade);
    void ResumeSlot(int i);
    void RewindSlot(int i, bool reverse);
    // Absolute seconds, or relative to the current playhead.
    void SeekSlot(int i, double seconds, bool relative);
    void SetLoop(int i, bool on, double startSeconds, double endSeconds);
    void SetDeckGain(int i, float gain);

    // [SECTION] Editing (any thread)
    void SetSlotVolume(int i, float volume, bool save);
    void SetTrim(int i, float startSeconds, float endSeconds);
    void SetHotkey(int i, uint32_t hotkey, bool save);
    void SetName(int i, const std::string& name);
    void SetFx(int i, const VoiceFxSet& fx, bool save);
    void SwapSlots(int a, int b, uint32_t hotkeyA, uint32_t hotkeyB);
    // Empties the slot; with deleteFile its clip file goes too, but only when it lies inside
    // the profile folder (a name pointing elsewhere is only forgotten).
    void ClearSlot(int i, bool deleteFile);
    // Imports sourcePath as the slot's new clip, keeping its hotkey; volume, trim and state
    // change only when the import succeeded. The old file is then deleted (inside the
    // profile folder only).
    bool ReplaceClip(int i, const std::filesystem::path& sourcePath, const std::string& displayName,
                     std::string* error = nullptr);
    // Copies an audio file into the profile folder ("slot_<i>_<n><ext>") or converts a video
    // to "slot_<i>_<n>.mp3", decodes it and installs it. Never overwrites an existing file.
    bool ImportMediaIntoSlot(int i, const std::filesystem::path& sourcePath, uint32_t hotkey,
                             const std::string& displayName, std::string* error = nullptr);

    // [SECTION] Reading (any thread)
    SlotQuery QuerySlot(int i, bool withWave) const;
    // A copy of the assignment half, for saving and for pages.
    SoundSlot SlotAssignment(int i) const;
    // Every key's assignment, copied under one hold of the voice lock, so a save never mixes
    // the keys before and after a swap.
    void AllAssignments(std::array<SoundSlot, kSlotCount>* out) const;
    bool AnyVoicePlaying() const;
    // The slot playing on either path that started last (the lowest index on a tie); when
    // none plays, the highest slot whose play waits for its load; else -1.
    int MostRecentSlot() const;

    // [SECTION] Modes (any thread)
    void SetDjMode(bool on);
    bool DjMode() const { return djMode_.load(); }
    void SetAutoStop(bool on) { autoStop_.store(on); }
    bool AutoStop() const { return autoStop_.load(); }
    // Memory saver on trims idle clips to their previews; off preloads every clip whole.
    // Persisting the choice is the caller's (memes_data/ram_mode.txt).
    void SetMemorySaver(bool on);
    bool MemorySaver() const { return memorySaver_.load(); }
    // Shrinks idle clips to their previews (memory saver only). Tries the lock and skips
    // the round when it is busy. UI thread, every few seconds.
    void MemoryTrim(uint64_t nowMs);
    // Bytes held by clip buffers (for meters and benchmarks).
    uint64_t ClipMemoryBytes() const;

    // [SECTION] PeriodSource (audio threads)
    void RenderPeriod(VoicePath path, float* out, uint32_t frames, float gain) override;
    void SkipPeriod(VoicePath path, uint32_t frames) override;

  private:
    struct LoadJob {
        int slot = -1;
        std::string file;
        uint64_t ticket = 0;
        uint32_t generation = 0;
        uint64_t limit = 0;
    };
    struct ImportedClip;

    // All of these run with voiceLock_ held.
    void StartPlaybackLocked(int i, uint64_t now);
    void StopVoiceLocked(ClipVoice& v, SoundSlot& s);
    void ClipLoadLocked(int i, bool playWhenLoaded);
    void RenderVoices(int path, float* out, uint32_t frames, float gain);
    void RenderVoicesWithFx(int path, float* out, uint32_t frames, float gain,
                            std::span<const uint8_t> voices);
    void AdvanceVoicesSilently(int path, uint32_t frames);
    int FindTicketLocked(uint64_t ticket) const;
    void CancelLoadLocked(ClipVoice& v);
    bool FileInUseLocked(const std::string& file) const;
    uint64_t CurrentFrameLocked(const ClipVoice& v) const;

    void LoaderMain(int worker);
    // Until every ClipLoader and PreloadWorker has ended, at most `limit`; false on timeout.
    bool WaitForDecodersToEnd(std::chrono::milliseconds limit);
    void PreloadMain(uint32_t generation, const std::atomic<bool>& cancel);
    void StopPreload();
    bool ImportInto(int i, const std::filesystem::path& sourcePath, std::optional<uint32_t> hotkey,
                    const std::string& displayName, bool resetVolume, std::string* oldFile,
                    std::string* error);
    void Save();

    std::shared_ptr<MediaCodec> codec_;

    mutable std::mutex configLock_;
    std::filesystem::path profileFolder_;
    std::function<void()> save_;

    mutable std::mutex voiceLock_;
    std::array<SlotRecord, kSlotCount> slots_;
    std::condition_variable loaderWake_; // a job was queued, or the set is going
    std::condition_variable loadsIdle_;  // a job or the preload finished
    uint64_t nextTicket_ = 0;
    int runningLoads_ = 0;
    int preloadsRunning_ = 0;
    int loadersRunning_ = 0; // ClipLoader threads not yet ended
    bool stopping_ = false;

    std::atomic<bool> memorySaver_{true};
    std::atomic<bool> autoStop_{true};
    std::atomic<bool> djMode_{false};
    std::atomic<uint32_t> loadGeneration_{0};

    // Each loader's cancel flag, checked by the codec every chunk: set by a new generation,
    // by a clear or import of the slot it decodes, and by the destructor.
    std::array<std::atomic<bool>, kLoaderThreads> loaderCancel_{};
    std::array<uint64_t, kLoaderThreads> loaderTicket_{}; // guarded by voiceLock_
    std::array<std::thread, kLoaderThreads> loaders_;
    std::mutex preloadOwnerLock_;                      // guards preloadCancel_
    std::shared_ptr<std::atomic<bool>> preloadCancel_; // the newest preload's cancel flag
    BackgroundThreads preloads_;
    BackgroundThreads released_; // threads that free the records a profile switch replaced
};

} // namespace zuvio
