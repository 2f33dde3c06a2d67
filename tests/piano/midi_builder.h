/*
 * Builds Standard MIDI File bytes from pieces given by hand, with no checks at all. MidiTrack
 * collects a track body through chained calls, and each event is preceded by its variable-length
 * delta. MidiFile then writes the MThd header: length 6, then format, track count and division,
 * each as 2 big-endian bytes. After it comes one MTrk chunk per track, with a 4-byte big-endian
 * length. Values wider than their field keep only their low bytes.
 */
#pragma once
// Hand-made Standard MIDI Files for tests. Bytes are written as given, so running status,
// odd lengths and broken structures are easy to express.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zuvio::test {

struct MidiTrack {
    std::vector<std::uint8_t> bytes;

    // Writes a variable-length quantity: 7 bits per byte, most significant group first, and 0x80
    // set on every byte but the last. For example, 480 = 3·128 + 96 is written as 0x83 0x60. A
    // 32-bit value needs at most 5 bytes, so tmp is large enough.
    MidiTrack& Delta(std::uint32_t ticks) {
        std::uint8_t tmp[5];
        int n = 0;
        tmp[n++] = ticks & 0x7F;
        while (ticks >>= 7)
            tmp[n++] = static_cast<std::uint8_t>((ticks & 0x7F) | 0x80);
        while (n)
            bytes.push_back(tmp[--n]);
        return *this;
    }
    MidiTrack& Raw(std::initializer_list<std::uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    MidiTrack& Event(std::uint32_t delta, std::initializer_list<std::uint8_t> b) {
        return Delta(delta).Raw(b);
    }
    // Writes a tempo meta event with the microseconds per quarter as 3 big-endian bytes; bits
    // above 24 are dropped.
    MidiTrack& Tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
        return Delta(delta).Raw({0xFF, 0x51, 3, static_cast<std::uint8_t>(usPerQuarter >> 16),
                                 static_cast<std::uint8_t>(usPerQuarter >> 8),
                                 static_cast<std::uint8_t>(usPerQuarter)});
    }
    MidiTrack& End(std::uint32_t delta = 0) { return Delta(delta).Raw({0xFF, 0x2F, 0}); }
};

inline void PutBE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> MidiFile(int format, std::uint16_t division,
                                          const std::vector<MidiTrack>& tracks) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    PutBE(out, 6, 4);
    PutBE(out, static_cast<std::uint32_t>(format), 2);
    PutBE(out, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBE(out, division, 2);
    for (const MidiTrack& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBE(out, static_cast<std::uint32_t>(t.bytes.size()), 4);
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

} // namespace zuvio::test
