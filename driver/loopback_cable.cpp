#include "driver/loopback_cable.h"

#include <cstring>

namespace zuvio {

void CableWrite(LoopbackCable& cable, const void* writer, const int16_t* samples,
                uint32_t byteCount, const WaveFormat& format) {
    const uint32_t block = format.blockAlign;
    if (block == 0) return;
    uint32_t frames = byteCount / block;
    if (frames == 0) return;

    // 64-bit: rate × 80 fits 32 bits today, but the product rules stay uniform.
    const uint32_t maxFrames =
        static_cast<uint32_t>(uint64_t{format.samplesPerSec} * kCableMaxWriteMs / 1000);
    if (frames > maxFrames) {
        if (samples != nullptr) samples += (frames - maxFrames) * format.channels;
        frames = maxFrames;
    }

    SpinLockGuard guard(cable.lock);
    if (cable.owner == nullptr) {
        cable.owner = writer;
        cable.sourceRate = format.samplesPerSec;
    }
    if (cable.owner != writer) return;

    uint64_t position = cable.writePosition;
    if (samples == nullptr) {
        for (uint32_t i = 0; i < frames; ++i)
            cable.ring[position++ % kCableRingSamples] = 0;
    } else if (format.channels == 2) {
        for (uint32_t i = 0; i < frames; ++i) {
            // Integer division truncates toward zero: (-3 + 0) / 2 == -1.
            const int32_t mono = (int32_t{samples[0]} + int32_t{samples[1]}) / 2;
            cable.ring[position++ % kCableRingSamples] = static_cast<int16_t>(mono);
            samples += 2;
        }
    } else {
        for (uint32_t i = 0; i < frames; ++i) {
            cable.ring[position++ % kCableRingSamples] = samples[i];
        }
    }
    cable.writePosition = position;
}

void CableRead(LoopbackCable& cable, int16_t* destination, uint32_t byteCount,
               const WaveFormat& format, LoopbackReader& reader, uint32_t framesAfter) {
    std::memset(destination, 0, byteCount);
    const uint32_t block = format.blockAlign;
    const uint32_t channels = format.channels;
    if (block == 0 || channels == 0 || format.samplesPerSec == 0) return;
    const uint32_t frames = byteCount / block;

    SpinLockGuard guard(cable.lock);
    if (reader.generation != cable.generation) {
        reader.position = 0;
        reader.primed = false;
        reader.generation = cable.generation;
    }
    if (cable.owner == nullptr || cable.sourceRate == 0) return;

    const uint64_t rate = cable.sourceRate;
    const uint64_t written = cable.writePosition;
    const uint64_t target = rate * kCableTargetMs / 1000;
    const uint64_t readIndex = reader.position >> 16;
    const uint64_t backlog = written > readIndex ? written - readIndex : 0;

    // 64-bit: 96000 × 65536 does not fit 32 bits.
    const uint64_t step = (rate << 16) / format.samplesPerSec;
    if ((!reader.primed && backlog >= target) || backlog > rate * kCableOverrunMs / 1000) {
        if (reader.primed) ++reader.overrunJumps;
        // Jump back by the target plus what this update reads, so the reader
        // is 30 ms behind once the read is done (after a stall the update reads
        // a whole buffer at once). Never behind the data the ring still holds.
        const uint64_t consumed = ((uint64_t{frames} + framesAfter) * step + 0xFFFF) >> 16;
        uint64_t back = target + consumed;
        if (back > backlog) back = backlog;
        if (back > kCableRingSamples) back = kCableRingSamples;
        reader.position = (written - back) << 16;
        reader.primed = true;
    } else if (!reader.primed) {
        return;
    }

    uint64_t position = reader.position;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t index = position >> 16;
        if (index >= written) {
            // Caught up with the writer: silence until 30 ms are buffered again.
            position = written << 16;
            reader.primed = false;
            ++reader.underruns;
            break;
        }
        const int32_t s0 = cable.ring[index % kCableRingSamples];
        const int32_t s1 = index + 1 < written ? cable.ring[(index + 1) % kCableRingSamples] : s0;
        const int64_t fraction = static_cast<int64_t>(position & 0xFFFF);
        // 64-bit product: a full-scale difference times a fraction overflows 32 bits.
        // The shift rounds toward minus infinity.
        const int64_t delta = (int64_t{s1 - s0} * fraction) >> 16;
        const int16_t sample = static_cast<int16_t>(s0 + delta);
        for (uint32_t c = 0; c < channels; ++c)
            destination[i * channels + c] = sample;
        position += step;
    }
    reader.position = position;
}

void CableRelease(LoopbackCable& cable, const void* writer) {
    SpinLockGuard guard(cable.lock);
    if (cable.owner != writer || writer == nullptr) return;
    ++cable.generation;
    cable.owner = nullptr;
    cable.sourceRate = 0;
    cable.writePosition = 0;
}

} // namespace zuvio
