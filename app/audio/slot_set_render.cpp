// The voice loop both audio callbacks run under the voice lock: interpolation, the stop fade,
// the reverse rewind, A-B loops, trim, per-slot volume and deck gain; and the silent advance
// that keeps a muted headphone path in step with the cable.

#include "app/audio/slot_set.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// audio thread, voice lock held
void SlotSet::RenderVoices(int path, float* out, uint32_t frames, float gain) {
    const bool dj = djMode_.load(std::memory_order_relaxed);
    for (SlotRecord& r : slots_) {
        ClipVoice& v = r.voice;
        if (!v.playing[path]) continue;
        SoundSlot& s = r.slot;
        const int16_t* pcm = v.pcm ? v.pcm->data() : nullptr;
        const uint64_t last = SlotEndFrame(s, v); // min(samples, trim end)
        const uint64_t start = SlotStartFrame(s);
        const float level = s.volume * v.deckGain * gain;
        uint64_t& pos = v.position[path];
        double& frac = v.frac[path];
        uint64_t& fade = v.stopFade[path];
        uint64_t& rew = v.rewind[path];

        for (uint32_t k = 0; k < frames && v.playing[path];) {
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
                float* o = out + 2 * k;
                const int16_t* in = pcm + pos;
                if (dj) {
                    // The effects run over the run a block at a time (the same samples as one
                    // at a time, several times cheaper).
                    float block[kFxBlock];
                    for (uint64_t done = 0; done < run;) {
                        const auto m =
                            static_cast<uint32_t>(std::min<uint64_t>(run - done, kFxBlock));
                        for (uint32_t n = 0; n < m; ++n)
                            block[n] = float(in[done + n]) * kSampleScale;
                        ApplyVoiceFxBlock(v.fxState[path], block, m, s.fx);
                        for (uint32_t n = 0; n < m; ++n) {
                            const float x = block[n] * level;
                            o[2 * (done + n)] += x;
                            o[2 * (done + n) + 1] += x;
                        }
                        done += m;
                    }
                } else {
                    for (uint64_t n = 0; n < run; ++n) {
                        const float x = float(in[n]) * kSampleScale * level;
                        o[2 * n] += x;
                        o[2 * n + 1] += x;
                    }
                }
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
            float x = static_cast<float>(((b - a) * frac + a) * kSampleScale);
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
            if (dj) x = ApplyVoiceFx(v.fxState[path], x, s.fx);
            x *= level * static_cast<float>(g);
            out[2 * k] += x;
            out[2 * k + 1] += x;
            ++k;
            if (fade > 0 && --fade == 0) {
                frac = 0;
                EndPath(s, v, path);
            }
            if (rew > 0 && --rew == 0) {
                pos = start;
                frac = 0;
                ResetFxState(v.fxState[path]);
            }
        }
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
