#pragma once
// The piano sound engine: a lock-free description of what should sound (32 parts, 32 × 128
// note words, bends, effect amounts) and two private SoundFont synth instances, one per audio
// path (0 the virtual microphone, 1 the headphones). Each render compares the note words
// with what its instance has played and turns the differences into note-ons and note-offs,
// so no input thread ever touches a synthesizer.
//
// Mutual exclusion notes:
// - note words, generations, part settings, bends, effect amounts, envelope and glide values,
//   mode bytes, `loaded`: atomics; any thread writes (single stores or exchanges), the audio
//   callbacks read.
// - each instance (its synth, last-seen words, effects, glide state): its own mutex, taken by
//   that path's callback for the whole render and by the bank loader for the pointer swap.
//   The loader takes both with a try-lock back-off, never blocking on the second while
//   holding the first.
// - the load thread, its result and the load flags: UI thread (ensureLoaded, loadSoundFont).
// - preset names: their own small mutex (written by the loader, read by the UI).

#include "app/piano/piano_effects.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvio {

struct SoundFontSynth;

inline constexpr int kPianoChannels = 32;
inline constexpr int kPianoKeys = 128;
inline constexpr int kPianoVoices = 256;
inline constexpr int kPianoMaxTaps = 128;
inline constexpr int kPianoBlockFrames = 256;
inline constexpr float kPianoRate = 48000.0f;
inline constexpr int kPianoDrumProgram = 128;
inline constexpr int kPianoWavMaxFrames = 1440000; // 30 s

// NoteWord: bit 0 key down; bits 1-7 velocity; bits 8-15 program override + 1 (0 = the part's
// program, 129 = drum kit); bits 16-31 serial, counted up by every new press of the key.
constexpr bool NoteWordDown(std::uint32_t w) {
    return (w & 1u) != 0;
}
constexpr int NoteWordVelocity(std::uint32_t w) {
    return static_cast<int>((w >> 1) & 0x7Fu);
}
constexpr int NoteWordOverride(std::uint32_t w) {
    return static_cast<int>((w >> 8) & 0xFFu);
}
constexpr std::uint32_t NoteWordSerial(std::uint32_t w) {
    return w >> 16;
}

// Decodes a WAV (or any audio) file to mono float at 48 kHz, at most `maxFrames` frames.
using PianoWavDecoder = std::function<bool(const std::filesystem::path& path, int maxFrames,
                                           std::vector<float>& out, std::string* error)>;

// Reads an instrument file: ".wav" through `decodeWav` as a one-sample instrument, anything
// else as a SoundFont bank. Null plus a reason on failure. Any thread.
std::unique_ptr<SoundFontSynth> LoadPianoInstrument(const std::filesystem::path& path,
                                                    const PianoWavDecoder& decodeWav,
                                                    std::string* error);

// The extension of the last path component, lower-cased, without the dot ("." and ".." have
// none).
std::string PianoFileExtension(const std::filesystem::path& path);

class PianoSynth {
  public:
    PianoSynth();
    ~PianoSynth(); // joins a running load
    PianoSynth(const PianoSynth&) = delete;
    PianoSynth& operator=(const PianoSynth&) = delete;

    // [SECTION] Shared state (any thread)
    // Channel 0-15 the live keyboard, 16-31 the song (song channel n on 16 + n).
    // programOverride -1 = the part's program, 0..127, 128 = drum kit.
    void setNote(int channel, int key, bool down, float velocity, int programOverride = -1);
    // half 0: channels 0-15, 1: 16-31. Releases every key and cuts the half's voices at the
    // next render of each path.
    void allNotesOff(int half);
    std::uint32_t NoteWord(int channel, int key) const;
    std::uint32_t Generation(int half) const { return generation_[half & 1].load(); }

    std::atomic<std::uint8_t> soloOutput{1};
    std::atomic<std::uint8_t> songLayer{0};
    std::atomic<std::uint8_t> splitParts{0}; // channels 0-15 take parts 16-31
    std::atomic<float> songBend{0};          // semitones
    std::atomic<float> songVibrato{0};       // 0..1
    std::array<std::atomic<int>, kPianoChannels> program{};
    std::array<std::atomic<float>, kPianoChannels> volume{};
    std::array<std::atomic<std::uint8_t>, kPianoChannels> sustain{};
    std::array<std::atomic<float>, kPianoEffectCount> effects{};
    std::atomic<std::uint8_t> customEnvelope{0};
    std::atomic<float> envelopeAttack{0.005f}, envelopeDecay{0.2f}, envelopeSustain{0.75f},
        envelopeRelease{0.1f};
    std::atomic<float> glideTime{0}; // seconds; 0 = off

    // [SECTION] Loading (UI thread)
    void SetWavDecoder(PianoWavDecoder decoder) { decodeWav_ = std::move(decoder); }
    // The bank ensureLoaded starts with.
    void SetDefaultInstrument(std::filesystem::path path) { defaultPath_ = std::move(path); }
    // Starts loading `path` on a background thread; false when a load is still running.
    bool loadSoundFont(const std::filesystem::path& path);
    // True when loaded. Otherwise starts the default load when none was started, and collects
    // a finished one (a failure sets LoadFailed).
    bool ensureLoaded();
    bool loaded() const { return loaded_.load(std::memory_order_acquire); }
    bool LoadFailed() const { return loadFailed_; }
    bool LoadStarted() const { return loadStarted_; }
    const std::string& LoadError() const { return loadError_; }
    // The file of the bank a finished load installed; empty before (and for banks installed
    // directly). UI thread.
    const std::filesystem::path& LoadedBank() const { return loadedPath_; }
    // The page's retry: the next ensureLoaded starts a new load.
    void ClearLoadFailure();
    // Waits for a running load (tests, shutdown). UI thread.
    void WaitForLoad();

    // Installs a loaded synth into both paths (any thread but the audio threads): a copy for
    // the second path, output set up, swapped in under both instance locks.
    bool InstallSynth(std::unique_ptr<SoundFontSynth> synth, std::string* error = nullptr);

    // Preset name of program 0..127 (bank 0) or 128 (drum kit); empty when missing. Any thread.
    std::string PresetName(int program) const;

    // [SECTION] Rendering (audio thread of that path)
    // Adds `frames` interleaved stereo frames; gain scales the channel volumes; bend in
    // semitones and vibrato 0..1 for the live side.
    void render(int instance, float* out, int frames, float gain, float bend = 0,
                float vibrato = 0);
    // Voices sounding in one instance (tests, benchmarks). Takes that instance's lock.
    int ActiveVoices(int instance);

  private:
    struct Instance;
    struct Tap {
        std::uint8_t channel, key;
    };

    void RenderLocked(Instance& in, float* out, int frames, float gain, float bend, float vibrato);
    void LockBoth(std::unique_lock<std::mutex>& a, std::unique_lock<std::mutex>& b);

    std::array<std::array<std::atomic<std::uint32_t>, kPianoKeys>, kPianoChannels> words_{};
    std::array<std::atomic<std::uint32_t>, 2> generation_{};
    std::array<std::unique_ptr<Instance>, 2> instances_;
    std::atomic<bool> loaded_{false};

    mutable std::mutex namesMutex_;
    std::array<std::string, 129> presetNames_;

    PianoWavDecoder decodeWav_;
    std::filesystem::path defaultPath_;
    std::thread loader_;
    std::atomic<bool> loadDone_{false};
    bool loadStarted_ = false;
    bool loadFailed_ = false;
    bool loadCollected_ = true;
    std::string loadError_;
    std::filesystem::path loadingPath_, loadedPath_;
    std::string threadError_; // written by the loader before loadDone_, read after
    bool threadOk_ = false;
};

} // namespace zuvio
