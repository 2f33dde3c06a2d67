// What pages read of a slot each frame: state, playhead, loop and the 64-bin waveform around
// the playhead. The waveform is computed after the lock is released, from the immutable
// clip buffer.

#include "app/audio/slot_set.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

namespace {

// Bins of `window` seconds from `windowStart`, each 0.6 × RMS + 0.4 × peak of at most about
// 96 inspected samples; stops at the first bin that starts past the loaded samples.
void FillWave(const std::vector<int16_t>& pcm, double window, double windowStart,
              std::array<float, kWaveBins>& wave) {
    const double binLength = window * kClipRate / kWaveBins;
    const double origin = windowStart * kClipRate;
    const uint64_t loaded = pcm.size();
    for (int k = 0; k < kWaveBins; ++k) {
        const uint64_t from = static_cast<uint64_t>(origin + k * binLength);
        const uint64_t to = std::min(static_cast<uint64_t>(origin + (k + 1) * binLength), loaded);
        if (from >= to) break;
        const uint64_t n = to - from;
        const uint64_t step = n / 96 >= 2 ? n / 96 : 1;
        double sumSquares = 0, peak = 0;
        uint64_t count = 0;
        for (uint64_t at = from; at < to; at += step) {
            const double x = pcm[at] / 32768.0;
            sumSquares += x * x;
            peak = std::max(peak, std::fabs(x));
            ++count;
        }
        wave[k] = static_cast<float>(0.6 * std::sqrt(sumSquares / double(count)) + 0.4 * peak);
    }
}

} // namespace

SlotQuery SlotSet::QuerySlot(int i, bool withWave) const {
    SlotQuery q;
    if (!IsSlotIndex(i)) return q;
    ClipPcm pcm;
    {
        std::lock_guard lock(voiceLock_);
        const SoundSlot& s = slots_[i].slot;
        const ClipVoice& v = slots_[i].voice;
        q.hasClip = s.state != SlotState::Empty;
        q.playing = !v.paused && PlaysOnAPath(v);
        q.paused = v.paused;
        q.loading = v.loading || v.loadQueued;
        q.positionSeconds = double(CurrentFrameLocked(v)) / kClipRate;
        q.durationSeconds = s.length;
        q.loadedSeconds = double(ClipSamples(v)) / kClipRate;
        q.loopOn = v.loopOn;
        q.loopStartSeconds = double(v.loopStart) / kClipRate;
        q.loopEndSeconds = double(v.loopEnd) / kClipRate;
        if (withWave && s.length > 0) pcm = v.pcm; // a reference, read after unlocking
    }
    if (!withWave || q.durationSeconds <= 0) return q;
    const double duration = q.durationSeconds;
    const double window = std::min(6.0, duration);
    double windowStart = q.positionSeconds - 0.32 * window;
    if (windowStart > duration - window)
        windowStart = duration - window;
    else if (windowStart < 0)
        windowStart = 0;
    q.windowSeconds = window;
    q.windowStartSeconds = windowStart;
    if (pcm) FillWave(*pcm, window, windowStart, q.wave);
    return q;
}

// any thread: the DJ page's "most recent" slot.
int SlotSet::MostRecentSlot() const {
    std::lock_guard lock(voiceLock_);
    int best = -1;
    for (int i = 0; i < kSlotCount; ++i) {
        const ClipVoice& v = slots_[i].voice;
        if (PlaysOnAPath(v) && (best < 0 || v.lastUse > slots_[best].voice.lastUse)) best = i;
    }
    if (best >= 0) return best;
    for (int i = kSlotCount - 1; i >= 0; --i) {
        if (slots_[i].voice.playRequested) return i;
    }
    return -1;
}

} // namespace zuvio
