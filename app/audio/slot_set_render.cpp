// The voice loop both audio callbacks run under the voice lock: interpolation, the stop fade,
// the reverse rewind, A-B loops, trim, per-slot volume and deck gain; and the silent advance
// that keeps a muted headphone path in step with the cable.

#include "app/audio/slot_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace zuvio {

namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;
constexpr double kPerFadeFrame = 1.0 / kFadeFrames;
constexpr uint32_t kFxBlock = 256; // samples through the effects at a time (on the stack)

// The stop fade's gain (remaining / 28,800) ^ 1.35 by frames remaining: a pow per sample
// and voice would cost more than the rest of the voice loop. Built before main().
const std::array<float, kFadeFrames + 1> kFadeGain = [] {
    std::array<float, kFadeFrames + 1> table{};
    for (uint64_t s = 0; s <= kFadeFrames; ++s)
        table[s] = static_cast<float>(std::pow(double(s) / kFadeFrames, 1.35));
    return table;
}();

void EndPath(SoundSlot& s, ClipVoice& v, int path) {
    v.playing[path] = false;
    if (!v.playing[1 - path] && s.state != SlotState::Empty) s.state = SlotState::Ready;
}

} // namespace

// audio thread
void SlotSet::RenderPeriod(VoicePath path, float* out, uint32_t frames, float gain) {
    std::lock_guard lock(voiceLock_);
    RenderVoices(static_cast<int>(path), out, frames, gain);
}

// audio thread
void SlotSet::SkipPeriod(VoicePath path, uint32_t frames) {
    std::lock_guard lock(voiceLock_);
    AdvanceVoicesSilently(static_cast<int>(path), frames);
}

namespace {

// Walks frames [0, frames) of one voice's path: resampling, the stop fade, the reverse
// rewind, A-B loops and the clip's end. Runs at speed 1 go to sink.Run(k, samples, n) as they
// are; every other frame to sink.One(k, x, g) with its fade gain; a finished rewind calls
// sink.Rewound(k) after frame k. Returns the frames played (fewer when the voice ended).
template <typename Sink>
uint32_t PlayVoice(SoundSlot& s, ClipVoice& v, int path, bool dj, uint32_t frames, Sink& sink) {
    const int16_t* pcm = v.pcm ? v.pcm->data() : nullptr;
    const uint64_t last = SlotEndFrame(s, v); // min(samples, trim end)
    const uint64_t start = SlotStartFrame(s);
    uint64_t& pos = v.position[path];
    double& frac = v.frac[path];
    uint64_t& fade = v.stopFade[path];
    uint64_t& rew = v.rewind[path];

    uint32_t k = 0;
    while (k < frames && v.playing[path]) {
        if (dj && v.loopOn && rew == 0 && fade == 0 && pos >= v.loopEnd) {
            pos = v.loopStart;
            frac = 0;
        }
        if (pos >= last) {
            EndPath(s, v, path);
            break;
        }
        // Playback at speed 1 reads the samples as they are: a straight run up to the
        // period's end, the clip's end or the loop's end.
        if (rew == 0 && fade == 0 && frac == 0) {
            uint64_t run = std::min<uint64_t>(frames - k, last - pos);
            if (dj && v.loopOn && pos < v.loopEnd) run = std::min(run, v.loopEnd - pos);
            sink.Run(k, pcm + pos, static_cast<uint32_t>(run));
            pos += run;
            k += static_cast<uint32_t>(run);
            continue;
        }

        double m = 1.0, g = 1.0;
        uint64_t j = std::min(pos + 1, last - 1);
        if (rew > 0) {
            const double c = 1.0 - double(rew) * kPerFadeFrame;
            m = 1.5 + 1.2 * c;
            g = 1.0 - 0.35 * c;
            j = pos > start ? pos - 1 : pos;
        } else if (fade > 0) {
            const double d = 1.0 - double(fade) * kPerFadeFrame;
            m = 1.0 - 0.82 * d;
            g = kFadeGain[fade];
        }
        const double a = pcm[pos], b = pcm[j];
        const auto x = static_cast<float>(((b - a) * frac + a) * kSampleScale);
        if (rew > 0) {
            frac -= m;
            while (frac < 0) {
                if (pos > start) --pos;
                frac += 1.0;
            }
        } else {
            frac += m;
            if (frac >= 1.0) {
                const uint64_t whole = static_cast<uint64_t>(frac); // floor: frac > 0
                pos += whole;
                frac -= double(whole);
            }
        }
        sink.One(k, x, static_cast<float>(g));
        ++k;
        if (fade > 0 && --fade == 0) {
            frac = 0;
            EndPath(s, v, path);
        }
        if (rew > 0 && --rew == 0) {
            pos = start;
            frac = 0;
            sink.Rewound(k - 1);
        }
    }
    return k;
}

// Mixes a voice without effects straight into the output, both channels alike.
struct MixSink {
    float* out;
    float level;
    FxState& fx;

    void Run(uint32_t k, const int16_t* in, uint32_t n) {
        float* o = out + 2 * k;
        for (uint32_t i = 0; i < n; ++i) {
            const float x = float(in[i]) * kSampleScale * level;
            o[2 * i] += x;
            o[2 * i + 1] += x;
        }
    }
    void One(uint32_t k, float x, float g) {
        x *= level * g;
        out[2 * k] += x;
        out[2 * k + 1] += x;
    }
    void Rewound(uint32_t) { ResetFxState(fx); }
};

// Collects a voice's dry samples and gains for its effects. The effects restart after a
// finished rewind, so the frames up to it are run through the chain at once and the reset
// follows; `from` is where the frames not yet run begin.
struct DrySink {
    float* dry;
    float* gain;
    FxState& state;
    const VoiceFxSet& fx;
    uint32_t from = 0;

    void Run(uint32_t k, const int16_t* in, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            dry[k + i] = float(in[i]) * kSampleScale;
            gain[k + i] = 1.0f;
        }
    }
    void One(uint32_t k, float x, float g) {
        dry[k] = x;
        gain[k] = g;
    }
    void Rewound(uint32_t k) {
        ApplyVoiceFxBlock(state, dry + from, k + 1 - from, fx);
        ResetFxState(state);
        from = k + 1;
    }
};

// y · (level · g): the fade gain joins the level first, as for a voice without effects.
void MixWet(float* out, const float* wet, const float* gain, std::size_t stride, uint32_t n,
            float level) {
    for (uint32_t k = 0; k < n; ++k) {
        const float x = wet[k * stride] * (level * gain[k * stride]);
        out[2 * k] += x;
        out[2 * k + 1] += x;
    }
}

} // namespace

// audio thread, voice lock held
void SlotSet::RenderVoices(int path, float* out, uint32_t frames, float gain) {
    const bool dj = djMode_.load(std::memory_order_relaxed);
    std::array<uint8_t, kSlotCount> withFx;
    std::size_t fxVoices = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        SlotRecord& r = slots_[i];
        if (!r.voice.playing[path]) continue;
        if (dj && AnyVoiceFxOn(r.slot.fx)) {
            withFx[fxVoices++] = static_cast<uint8_t>(i);
            continue;
        }
        MixSink sink{out, r.slot.volume * r.voice.deckGain * gain, r.voice.fxState[path]};
        PlayVoice(r.slot, r.voice, path, dj, frames, sink);
    }
    if (fxVoices > 0) RenderVoicesWithFx(path, out, frames, gain, {withFx.data(), fxVoices});
}

// audio thread, voice lock held. Voices with effects go through their chains kFxLanes at a
// time, a block of kFxBlock frames each: a voice that ends or restarts its effects inside a
// block runs through its chain alone.
void SlotSet::RenderVoicesWithFx(int path, float* out, uint32_t frames, float gain,
                                 std::span<const uint8_t> voices) {
    float dry[kFxBlock], dryGain[kFxBlock];
    // Lanes left empty hold zeros, not whatever the stack held.
    float lanes[kFxBlock * kFxLanes] = {}, laneGain[kFxBlock * kFxLanes];
    std::array<FxState*, kFxLanes> states{};
    std::array<const VoiceFxSet*, kFxLanes> sets{};
    std::array<float, kFxLanes> levels{};
    uint32_t used = 0;
    for (uint32_t c = 0; c < frames; c += kFxBlock) {
        const uint32_t n = std::min(kFxBlock, frames - c);
        const auto runGroup = [&] {
            ApplyVoiceFxLanes(states.data(), sets.data(), lanes, n);
            for (uint32_t l = 0; l < used; ++l)
                MixWet(out + 2 * c, lanes + l, laneGain + l, kFxLanes, n, levels[l]);
            states.fill(nullptr);
            used = 0;
        };
        for (uint8_t i : voices) {
            SlotRecord& r = slots_[i];
            ClipVoice& v = r.voice;
            if (!v.playing[path]) continue;
            FxState& state = v.fxState[path];
            DrySink sink{dry, dryGain, state, r.slot.fx};
            const uint32_t played = PlayVoice(r.slot, v, path, true, n, sink);
            const float level = r.slot.volume * v.deckGain * gain;
            if (played < n || sink.from > 0) {
                ApplyVoiceFxBlock(state, dry + sink.from, played - sink.from, r.slot.fx);
                MixWet(out + 2 * c, dry, dryGain, 1, played, level);
                continue;
            }
            for (uint32_t k = 0; k < n; ++k) {
                lanes[k * kFxLanes + used] = dry[k];
                laneGain[k * kFxLanes + used] = dryGain[k];
            }
            states[used] = &state;
            sets[used] = &r.slot.fx;
            levels[used] = level;
            if (++used == kFxLanes) runGroup();
        }
        if (used > 0) runGroup();
    }
}

// audio thread, voice lock held
void SlotSet::AdvanceVoicesSilently(int path, uint32_t frames) {
    const bool dj = djMode_.load(std::memory_order_relaxed);
    for (SlotRecord& r : slots_) {
        ClipVoice& v = r.voice;
        if (!v.playing[path]) continue;
        SoundSlot& s = r.slot;
        const uint64_t last = SlotEndFrame(s, v);
        const uint64_t start = SlotStartFrame(s);
        uint64_t& pos = v.position[path];
        uint64_t& fade = v.stopFade[path];
        uint64_t& rew = v.rewind[path];
        if (rew > 0) {
            const uint64_t t = std::min<uint64_t>(rew, frames);
            pos = pos > start + 2 * t ? pos - 2 * t : start;
            rew -= t;
            if (rew == 0) {
                pos = start;
                v.frac[path] = 0;
                ResetFxState(v.fxState[path]);
            }
        } else if (fade > 0) {
            const uint64_t t = std::min<uint64_t>(fade, frames);
            const double remaining = double(fade - t);
            const double speed = 1.0 - 0.82 * (1.0 - remaining / kFadeFrames);
            pos = std::min(last, pos + static_cast<uint64_t>(std::floor(double(t) * speed)));
            fade -= t;
            if (fade == 0) {
                v.playing[path] = false;
                v.frac[path] = 0;
            }
        } else {
            pos = std::min(last, pos + frames);
        }
        if (dj && v.loopOn && rew == 0 && fade == 0 && pos >= v.loopEnd &&
            v.loopEnd > v.loopStart) {
            pos = v.loopStart + (pos - v.loopStart) % (v.loopEnd - v.loopStart);
        }
        if (pos >= last || !v.playing[path]) EndPath(s, v, path);
    }
}

} // namespace zuvio
