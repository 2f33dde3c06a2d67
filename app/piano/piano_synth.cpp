// The piano sound engine.
//
// Index:
//   [SECTION] Shared state
//   [SECTION] Loading and installing
//   [SECTION] Rendering

#include "app/piano/piano_synth.h"

#include "app/piano/soundfont_synth.h"
#include "foundation/ascii_lower.h"
#include "foundation/background_priority.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zuvio {
namespace {
// A full turn in radians; the vibrato phase wraps at this value.
constexpr double kTwoPi = 6.283185307179586;
} // namespace

// State owned by one rendering output and guarded by its mutex. It holds its own synth copy, the
// last note word applied per channel and key, and the generations it last acted on. It also keeps
// the previous key per channel, the last wheel sent, a decaying glide offset per voice, and notes
// tapped between renders.
struct PianoSynth::Instance {
    std::mutex mutex;
    std::unique_ptr<SoundFontSynth> synth;
    std::array<std::array<std::uint32_t, kPianoKeys>, kPianoChannels> seen{};
    std::array<std::uint32_t, 2> seenGeneration{};
    std::array<int, kPianoChannels> lastKey{};
    std::array<int, kPianoChannels> lastWheel{};
    std::array<float, kPianoVoices> glide{};
    std::array<Tap, kPianoMaxTaps> taps{};
    double vibratoPhase = 0;
    PianoEffects effects;

    void ClearState(const std::array<std::uint32_t, 2>& generations) {
        for (auto& row : seen)
            row.fill(0);
        lastKey.fill(-1);
        lastWheel.fill(-1);
        glide.fill(0.0f);
        effects.Reset();
        // One behind the current ones: the first render cuts every channel.
        seenGeneration = {generations[0] - 1, generations[1] - 1};
    }
};

// [SECTION] Shared state

PianoSynth::PianoSynth() {
    for (int p = 0; p < kPianoChannels; ++p) {
        // Channels 9 and 25, the tenth of each 16-channel half, default to the drum kit. Sustain
        // starts on only for channels 0 and 1.
        program[p].store(p == 9 || p == 25 ? kPianoDrumProgram : 0);
        volume[p].store(1.0f);
        sustain[p].store(p < 2 ? 1 : 0);
    }
    for (auto& in : instances_) {
        in = std::make_unique<Instance>();
        // For lastKey, -1 means there is no glide source yet. For lastWheel, it forces the first
        // render to send the pitch wheel.
        in->lastKey.fill(-1);
        in->lastWheel.fill(-1);
    }
}

PianoSynth::~PianoSynth() {
    // Joining here keeps the loader thread, which uses this object, from outliving it.
    if (loader_.joinable()) loader_.join();
}

void PianoSynth::setNote(int channel, int key, bool down, float velocity, int programOverride) {
    if (channel < 0 || channel >= kPianoChannels || key < 0 || key >= kPianoKeys) return;
    if (!(velocity >= 0)) velocity = 0; // NaN counts as 0
    // Velocity is clamped to 0..1 and scaled to 7 bits, so 0.5 becomes 64. A press that rounds to
    // 0 counts as a release.
    const auto vel7 = static_cast<std::uint32_t>(std::lround(std::min(velocity, 1.0f) * 127.0f));
    const bool press = down && vel7 > 0;
    std::atomic<std::uint32_t>& word = words_[channel][key];
    const std::uint32_t old = word.load();
    // Repeating the current state changes nothing, so holding a key never restrikes it.
    if (press == NoteWordDown(old)) return;
    if (press) {
        // The word holds the down flag in bit 0, velocity in bits 1-7, the override plus 1 in bits
        // 8-15 (0 means none), and in bits 16-31 a serial bumped on every press. The serial lets
        // the renderer see a press and a release that both came between two renders.
        const int over = std::clamp(programOverride, -1, kPianoDrumProgram) + 1;
        const std::uint32_t serial = (NoteWordSerial(old) + 1) & 0xFFFFu;
        word.exchange((serial << 16) | (static_cast<std::uint32_t>(over) << 8) | (vel7 << 1) | 1u);
    } else {
        // A release clears only the down bit, keeping serial, velocity and override for the
        // renderer to compare.
        word.exchange(old & ~1u);
    }
}

void PianoSynth::allNotesOff(int half) {
    // Half 0 covers channels 0-15 and half 1 channels 16-31. Bumping the generation makes each
    // instance's next render cut that half and skip notes pressed and released before it.
    half &= 1;
    for (int c = half * 16; c < half * 16 + 16; ++c)
        for (auto& word : words_[c])
            word.fetch_and(~1u);
    generation_[half].fetch_add(1);
}

std::uint32_t PianoSynth::NoteWord(int channel, int key) const {
    if (channel < 0 || channel >= kPianoChannels || key < 0 || key >= kPianoKeys) return 0;
    return words_[channel][key].load();
}

std::string PianoSynth::PresetName(int prog) const {
    // Entries 0-127 hold melodic programs and entry 128 the drum kit, as InstallSynth fills them.
    // The lock is needed because the loader thread replaces the names.
    if (prog < 0 || prog > 128) return {};
    std::lock_guard lock(namesMutex_);
    return presetNames_[prog];
}

// [SECTION] Loading and installing

std::string PianoFileExtension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Returns the lowercased text after the last dot: "a.WAV" gives "wav", and a name without a
    // dot gives an empty string.
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return AsciiLower(name.substr(dot + 1));
}

std::unique_ptr<SoundFontSynth> LoadPianoInstrument(const std::filesystem::path& path,
                                                    const PianoWavDecoder& decodeWav,
                                                    std::string* error) {
    // Anything other than a .wav file is loaded as a bank. A WAV needs the decoder callback, is
    // cut to kPianoWavMaxFrames, must hold at least 2 frames, and becomes a single-sample
    // instrument at 48000 Hz.
    if (PianoFileExtension(path) != "wav") return loadBankFile(path, error);
    if (!decodeWav) {
        if (error) *error = "no audio decoder for WAV instruments";
        return nullptr;
    }
    std::vector<float> samples;
    if (!decodeWav(path, kPianoWavMaxFrames, samples, error)) return nullptr;
    if (samples.size() > static_cast<std::size_t>(kPianoWavMaxFrames))
        samples.resize(kPianoWavMaxFrames);
    if (samples.size() < 2) {
        if (error) *error = "the WAV file holds fewer than 2 frames";
        return nullptr;
    }
    auto synth = makeSingleSampleSynth(samples.data(), samples.size(), 48000, "WAV Sample");
    if (!synth && error) *error = "out of memory";
    return synth;
}

void PianoSynth::LockBoth(std::unique_lock<std::mutex>& a, std::unique_lock<std::mutex>& b) {
    // Never wait for the second lock while holding the first: an audio callback may hold
    // the second, and it must not find its path blocked behind the loader for long.
    for (;;) {
        // Alternates which mutex it waits for, holding that one while only trying the other, and
        // returns with both locked. Both locks must come in unlocked and deferred.
        a.lock();
        if (b.try_lock()) return;
        a.unlock();
        std::this_thread::yield();
        b.lock();
        if (a.try_lock()) return;
        b.unlock();
        std::this_thread::yield();
    }
}

bool PianoSynth::InstallSynth(std::unique_ptr<SoundFontSynth> first, std::string* error) {
    if (!first) return false;
    // Each instance renders from its own copy, so the two outputs never share voice state. A
    // failed copy fails the install.
    std::unique_ptr<SoundFontSynth> second = copySynth(*first);
    std::array<SoundFontSynth*, 2> both{first.get(), second.get()};
    bool ok = second != nullptr;
    for (SoundFontSynth* s : both) {
        if (!ok) break;
        setOutput(*s, kStereoInterleaved, kPianoRate, -12.0f);
        // Every channel starts on preset index 0. Only the results of setMaxVoices and of setting
        // the last channel decide success.
        ok = setMaxVoices(*s, kPianoVoices) && channelSetPresetIndex(*s, kPianoChannels - 1, 0);
        for (int c = 0; ok && c < kPianoChannels; ++c)
            channelSetPresetIndex(*s, c, 0);
    }
    if (!ok) {
        if (error) *error = "cannot set up the synthesizer (out of memory or an empty bank)";
        return false;
    }
    {
        std::array<std::string, 129> names;
        // Names are taken from the first copy before the swap. Programs 0-127 come from bank 0 and
        // entry 128 from bank 128 preset 0; a missing preset gives an empty name.
        for (int p = 0; p <= 128; ++p) {
            const int index =
                p < 128 ? findPresetIndex(*first, 0, p) : findPresetIndex(*first, 128, 0);
            const char* name = index >= 0 ? presetName(*first, index) : nullptr;
            names[p] = name ? name : "";
        }
        std::lock_guard lock(namesMutex_);
        presetNames_ = std::move(names);
    }
    std::array<std::unique_ptr<SoundFontSynth>, 2> fresh{std::move(first), std::move(second)};
    std::unique_lock<std::mutex> a(instances_[0]->mutex, std::defer_lock);
    std::unique_lock<std::mutex> b(instances_[1]->mutex, std::defer_lock);
    LockBoth(a, b);
    // The generations are read under both locks, so ClearState leaves each instance one behind and
    // its next render cuts every channel of the new synth.
    const std::array<std::uint32_t, 2> generations{generation_[0].load(), generation_[1].load()};
    for (int i = 0; i < 2; ++i) {
        std::swap(instances_[i]->synth, fresh[i]);
        instances_[i]->ClearState(generations);
    }
    // A release store, so a reader that loads the flag with acquire also sees the installed
    // synths.
    loaded_.store(true, std::memory_order_release);
    b.unlock();
    a.unlock();
    // The old instances (now in `fresh`) are freed here, outside both locks.
    return true;
}

bool PianoSynth::loadSoundFont(const std::filesystem::path& path) {
    // Only one loader runs at a time. This returns false while one is unfinished; otherwise the
    // finished thread is joined before a new one starts.
    if (loader_.joinable()) {
        if (!loadDone_.load(std::memory_order_acquire)) return false;
        loader_.join();
    }
    loadStarted_ = true;
    loadCollected_ = false;
    loadingPath_ = path;
    loadDone_.store(false);
    // The thread captures the path and a copy of the decoder. Its result and error are written
    // before the release store of loadDone_, so a thread that acquires loadDone_ reads them
    // complete.
    loader_ = std::thread([this, path, decode = decodeWav_] {
        EnterBackgroundPriority();
        std::string error;
        bool ok = false;
        try {
            std::unique_ptr<SoundFontSynth> synth = LoadPianoInstrument(path, decode, &error);
            ok = synth && InstallSynth(std::move(synth), &error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        threadError_ = ok ? std::string() : (error.empty() ? "cannot load the bank" : error);
        threadOk_ = ok;
        loadDone_.store(true, std::memory_order_release);
    });
    return true;
}

bool PianoSynth::ensureLoaded() {
    // Collects a finished load once: a failure sets loadFailed_ and its error, and a success
    // records the path. When no load has started, it loads the default path or records a failure
    // if none is set. It returns false while a load is running, so callers poll it.
    if (!loadCollected_ && loadDone_.load(std::memory_order_acquire)) {
        loader_.join();
        loadCollected_ = true;
        if (!threadOk_) {
            loadFailed_ = true;
            loadError_ = threadError_;
        } else {
            loadedPath_ = loadingPath_;
        }
    }
    if (loaded()) return true;
    if (!loadStarted_) {
        if (defaultPath_.empty()) {
            loadStarted_ = true;
            loadFailed_ = true;
            loadError_ = "no SoundFont bank found";
        } else {
            loadSoundFont(defaultPath_);
        }
    }
    return loaded();
}

void PianoSynth::ClearLoadFailure() {
    // Resetting loadStarted_ lets the next ensureLoaded try the default path again.
    if (loader_.joinable() && !loadDone_.load()) return; // one is running: let it finish
    loadFailed_ = false;
    loadStarted_ = false;
    loadError_.clear();
}

void PianoSynth::WaitForLoad() {
    // The blocking form of ensureLoaded's collection step; it starts no load.
    if (loader_.joinable()) loader_.join();
    if (!loadCollected_) {
        loadCollected_ = true;
        if (!threadOk_) {
            loadFailed_ = true;
            loadError_ = threadError_;
        } else {
            loadedPath_ = loadingPath_;
        }
    }
}

// [SECTION] Rendering

int PianoSynth::ActiveVoices(int instance) {
    Instance& in = *instances_[instance & 1];
    std::lock_guard lock(in.mutex);
    return in.synth ? activeVoiceCount(*in.synth) : 0;
}

void PianoSynth::render(int instance, float* out, int frames, float gain, float bend,
                        float vibrato) {
    // out takes 2 * frames interleaved stereo floats. With no synth installed it is left
    // untouched.
    if (frames <= 0 || !out) return;
    Instance& in = *instances_[instance & 1];
    std::lock_guard lock(in.mutex);
    if (!in.synth) return;
    RenderLocked(in, out, frames, gain, bend, vibrato);
}

// audio thread, the instance's lock held
void PianoSynth::RenderLocked(Instance& in, float* out, int frames, float gain, float bend,
                              float vibrato) {
    SoundFontSynth& s = *in.synth;
    // Non-finite controls become 0, so NaN never reaches the pitch wheel or the volume.
    if (!std::isfinite(gain)) gain = 0;
    if (!std::isfinite(bend)) bend = 0;
    if (!std::isfinite(vibrato)) vibrato = 0;
    const std::array<std::uint32_t, 2> gen{generation_[0].load(), generation_[1].load()};
    // A half is cut when its generation has moved since this instance last rendered. The
    // instance's effects reset only when both halves are cut.
    const std::array<bool, 2> cut{gen[0] != in.seenGeneration[0], gen[1] != in.seenGeneration[1]};
    if (cut[0] && cut[1]) in.effects.Reset();

    // The LFO value is computed once per call, and its phase advances at 5 Hz for 48000 frames per
    // second, so 480 frames move it 0.314 radians. Vibrato therefore changes only between calls.
    const float lfo = 0.14f * static_cast<float>(std::sin(in.vibratoPhase));
    const float liveBend = bend + vibrato * lfo;
    const float songBendNow = songBend.load() + songVibrato.load() * lfo;
    const bool split = splitParts.load() != 0;
    const float glideSeconds = glideTime.load();
    const bool custom = customEnvelope.load() != 0;
    SynthEnvelopeParams env;
    if (custom) {
        env.attack = envelopeAttack.load();
        env.decay = envelopeDecay.load();
        env.sustain = envelopeSustain.load();
        env.release = envelopeRelease.load();
    }
    int tapCount = 0;

    for (int c = 0; c < kPianoChannels; ++c) {
        const int half = c >= 16 ? 1 : 0;
        // With split on, channels 0-15 take program, volume and sustain from channels 16-31 and
        // follow the song bend instead of the live bend.
        const int part = (split && c < 16) ? c + 16 : c;
        // A cut silences the channel, forgets its last key so the next note does not glide, and
        // stops the glides of its voices.
        if (cut[half]) {
            channelSoundsOff(s, c);
            in.lastKey[c] = -1;
            for (std::size_t v = 0; v < s.voices.size() && v < kPianoVoices; ++v)
                if (s.voices[v].playingChannel == c) in.glide[v] = 0;
        }
        const int prog = program[part].load();
        // The drum program selects drum preset 0, and other programs are clamped to 0-127. A
        // preset the bank lacks falls back to index 0.
        if (!channelSetPreset(s, c, prog == kPianoDrumProgram ? 0 : std::clamp(prog, 0, 127),
                              prog == kPianoDrumProgram))
            channelSetPresetIndex(s, c, 0);
        float vol = volume[part].load() * gain;
        if (!std::isfinite(vol)) vol = 0;
        channelSetVolume(s, c, std::clamp(vol, 0.0f, 3.0f));
        const float b = (c < 16 && !split) ? liveBend : songBendNow;
        // A bend of ±2 spans the full 14-bit wheel: 0.5 gives 10240, and 2 would give 16384, which
        // is clamped to 16383. The wheel is sent only when it changed.
        const int wheel = std::clamp(static_cast<int>(b * 4096.0f + 8192.0f), 0, 16383);
        if (wheel != in.lastWheel[c]) {
            channelSetPitchWheel(s, c, wheel);
            in.lastWheel[c] = wheel;
        }
        channelSetSustain(s, c, sustain[part].load() != 0);

        for (int k = 0; k < kPianoKeys; ++k) {
            const std::uint32_t w = words_[c][k].load(std::memory_order_acquire);
            std::uint32_t& seen = in.seen[c][k];
            if (w == seen) continue;
            // A changed serial means a new strike, and a held note is released before it is struck
            // again. A note pressed and released since the last render is still played as a tap,
            // unless this half was cut or the tap list is full.
            const bool newStrike = NoteWordSerial(w) != NoteWordSerial(seen);
            if (NoteWordDown(seen) && (newStrike || !NoteWordDown(w))) channelNoteOff(s, c, k);
            if (newStrike && (NoteWordDown(w) || (!cut[half] && tapCount < kPianoMaxTaps))) {
                const int vel7 = NoteWordVelocity(w);
                if (vel7 == 0) {
                    channelNoteOff(s, c, k);
                } else {
                    const int over = NoteWordOverride(w);
                    // An override swaps the preset for this note-on only. 129 plays the drum kit,
                    // other values play their program minus 1, and the saved preset index is
                    // restored afterwards.
                    const std::uint16_t saved = s.channels[static_cast<std::size_t>(c)].presetIndex;
                    if (over > 0) channelSetPreset(s, c, over == 129 ? 0 : over - 1, over == 129);
                    // Voices started by this note-on carry the play index read just before it,
                    // which is how the loop below finds them.
                    const std::uint32_t playIndex = s.voicePlayIndex;
                    channelNoteOn(s, c, k, static_cast<float>(vel7) / 127.0f);
                    if (over > 0) channelSetPresetIndex(s, c, saved);
                    if (!NoteWordDown(w))
                        in.taps[static_cast<std::size_t>(tapCount++)] = {
                            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(k)};
                    // Glide starts the voice offset by the distance from the previous key: going
                    // from 60 to 64 gives -4, which then decays toward 0.
                    const float offset = (glideSeconds > 0 && in.lastKey[c] >= 0)
                                             ? static_cast<float>(in.lastKey[c] - k)
                                             : 0.0f;
                    for (std::size_t v = 0; v < s.voices.size() && v < kPianoVoices; ++v) {
                        SynthVoice& voice = s.voices[v];
                        if (voice.playingPreset < 0 || voice.playIndex != playIndex ||
                            voice.playingChannel != c)
                            continue;
                        in.glide[v] = offset;
                        if (custom)
                            voiceEnvelopeSetup(voice.ampEnv, env, -12000, -12000, k, vel7, true,
                                               kPianoRate);
                    }
                    in.lastKey[c] = k;
                }
            }
            seen = w;
        }
    }
    in.seenGeneration = gen;
    in.vibratoPhase = std::fmod(in.vibratoPhase + frames * kTwoPi * 5.0 / 48000.0, kTwoPi);

    std::array<float, kPianoEffectCount> amounts{};
    for (int i = 0; i < kPianoEffectCount; ++i) {
        const float a = effects[i].load();
        amounts[i] = std::isfinite(a) ? a : 0.0f;
    }
    // Rendering runs in blocks of at most kPianoBlockFrames. Each block multiplies the glide
    // offset by exp(-4.6 n / (glideSeconds * rate)). Since e^-4.6 is about 0.01, an offset of -4
    // is near -0.04 after glideSeconds, and it is zeroed once its size drops under 0.01.
    float mix[2 * kPianoBlockFrames];
    for (int done = 0; done < frames;) {
        const int n = std::min(kPianoBlockFrames, frames - done);
        const float factor =
            glideSeconds > 0 ? std::exp(n * -4.6f / (glideSeconds * kPianoRate)) : 0.0f;
        for (std::size_t v = 0; v < s.voices.size() && v < kPianoVoices; ++v) {
            float& g = in.glide[v];
            SynthVoice& voice = s.voices[v];
            if (g == 0) continue;
            if (voice.playingPreset < 0) {
                g = 0;
                continue;
            }
            const float b = (voice.playingChannel < 16 && !split) ? liveBend : songBendNow;
            // Only gliding voices get a pitch shift: the offset plus their part's bend, clamped to
            // ±2.
            setVoicePitchShift(voice, g + std::clamp(b, -2.0f, 2.0f), kPianoRate);
            g *= factor;
            if (std::fabs(g) < 0.01f) g = 0;
        }
        std::fill(mix, mix + 2 * n, 0.0f);
        renderSynth(s, mix, n);
        // Taps are released after the first block, so they sound for one block and then for their
        // release.
        if (done == 0) {
            for (int t = 0; t < tapCount; ++t)
                channelNoteOff(s, in.taps[static_cast<std::size_t>(t)].channel,
                               in.taps[static_cast<std::size_t>(t)].key);
        }
        // Effects take the dry block and write the finished frames into out.
        in.effects.Process(mix, out + 2 * done, n, amounts);
        done += n;
    }
}

} // namespace zuvio
