// Standard MIDI files (formats 0-2) to song events: tracks are parsed separately, then merged
// by absolute tick with a heap so a file with thousands of tracks stays fast.

#include "app/piano/piano_song.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <queue>

namespace zuvio {
namespace {

struct TrackMessage {
    std::uint64_t tick = 0;
    std::uint32_t tempo = 0; // microseconds per quarter for a tempo message, else 0
    std::uint8_t status = 0; // 0 = timing only
    std::uint8_t data1 = 0, data2 = 0;
};

struct Cursor {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool Byte(std::uint8_t& out) {
        if (p >= end) return false;
        out = *p++;
        return true;
    }
    // Variable-length quantity of at most 4 bytes.
    bool Vlq(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b;
            if (!Byte(b)) return false;
            out = out << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Skip(std::uint32_t n) {
        if (static_cast<std::size_t>(end - p) < n) return false;
        p += n;
        return true;
    }
};

// Parses one track until an error, its end-of-track event or the end of its data.
void ParseTrackMessages(Cursor c, std::vector<TrackMessage>& out, std::uint64_t& tick) {
    std::uint8_t running = 0;
    while (c.p < c.end) {
        std::uint32_t delta;
        if (!c.Vlq(delta)) return;
        if (delta >= 1048576) delta = 0; // implausible gaps count as none
        tick += delta;
        std::uint8_t status;
        if (!c.Byte(status)) return;
        if (status & 0x80) {
            // Only channel messages set a running status; SysEx and meta events cancel it, so
            // a data byte after them is an error instead of being read as another meta event.
            running = status < 0xF0 ? status : 0;
        } else {
            if (!(running & 0x80)) return;
            --c.p; // the byte is data: reuse the running status
            status = running;
        }
        TrackMessage m;
        m.tick = tick;
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t len;
            if (!c.Vlq(len) || !c.Skip(len)) return;
        } else if (status == 0xFF) {
            std::uint8_t type;
            std::uint32_t len;
            if (!c.Byte(type) || !c.Vlq(len)) return;
            if (type == 0x2F) {
                if (len != 0) return;
                if (delta != 0) out.push_back(m);
                return;
            }
            if (type == 0x51) {
                if (len != 3 || static_cast<std::size_t>(c.end - c.p) < 3) return;
                m.tempo = static_cast<std::uint32_t>(c.p[0]) << 16 | c.p[1] << 8 | c.p[2];
                m.status = 0xFF;
                c.p += 3;
                out.push_back(m);
                continue;
            }
            if (!c.Skip(len)) return;
        } else if (status >= 0x80 && status < 0xF0) {
            const std::uint8_t type = status & 0xF0;
            if (!c.Byte(m.data1)) return;
            if (type != 0xC0 && type != 0xD0 && !c.Byte(m.data2)) return;
            m.status = status;
            out.push_back(m);
            continue;
        }
        // Dropped message: only its timing survives.
        if (delta != 0) out.push_back(m);
    }
}

// A track that ends (or breaks off) with notes still sounding gets their note-offs at the
// tick where it ended, so no note of a cut track hangs for the rest of the song.
void CloseOpenNotes(std::vector<TrackMessage>& out, std::uint64_t endTick) {
    std::vector<std::uint16_t> open(16 * 128, 0);
    for (const TrackMessage& m : out) {
        const std::uint8_t type = m.status & 0xF0;
        if ((type != 0x80 && type != 0x90) || m.data1 >= 128) continue;
        std::uint16_t& n = open[(m.status & 0x0F) * 128u + m.data1];
        if (type == 0x90 && m.data2 > 0)
            n = static_cast<std::uint16_t>(std::min<int>(n + 1, 0xFFFF));
        else if (n > 0)
            --n;
    }
    for (std::size_t slot = 0; slot < open.size(); ++slot)
        for (std::uint16_t i = 0; i < open[slot]; ++i) {
            TrackMessage off;
            off.tick = endTick;
            off.status = static_cast<std::uint8_t>(0x80 | slot / 128);
            off.data1 = static_cast<std::uint8_t>(slot % 128);
            out.push_back(off);
        }
}

void ParseTrack(Cursor c, std::vector<TrackMessage>& out) {
    std::uint64_t tick = 0;
    ParseTrackMessages(c, out, tick);
    CloseOpenNotes(out, tick);
}

bool KeepAsEvent(const TrackMessage& m, PianoSongEvent& e) {
    const std::uint8_t type = m.status & 0xF0;
    e.status = m.status;
    e.data1 = m.data1;
    e.data2 = m.data2;
    switch (type) {
    case 0x80:
    case 0x90:
    case 0xC0:
        return true;
    case 0xB0:
        return m.data1 == 1 || m.data1 == 7 || m.data1 == 64;
    case 0xE0: {
        const unsigned value = m.data2 * 128u + m.data1;
        e.data1 = static_cast<std::uint8_t>(value & 0x7F);
        e.data2 = static_cast<std::uint8_t>((value >> 7) & 0x7F);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::optional<std::vector<PianoSongEvent>> ParseMidiSong(std::span<const std::uint8_t> bytes,
                                                         std::string* error) {
    auto fail = [&](const char* why) -> std::optional<std::vector<PianoSongEvent>> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bytes.size() < 14 || bytes.size() > kMaxMidiFileBytes) return fail("bad file size");
    const std::uint8_t* d = bytes.data();
    if (d[0] != 'M' || d[1] != 'T' || d[2] != 'h' || d[3] != 'd' || d[7] != 6 || d[9] > 2 ||
        (d[12] & 0x80))
        return fail("not a supported MIDI header");
    const unsigned trackCount = d[10] << 8 | d[11];
    const unsigned division = d[12] << 8 | d[13];
    if (division == 0) return fail("division of 0");

    try {
        std::vector<std::vector<TrackMessage>> tracks;
        std::size_t pos = 14;
        for (unsigned t = 0; t < trackCount && pos + 8 <= bytes.size(); ++t) {
            if (d[pos] != 'M' || d[pos + 1] != 'T' || d[pos + 2] != 'r' || d[pos + 3] != 'k' ||
                (d[pos + 4] & 0x80))
                break;
            std::size_t len = static_cast<std::size_t>(d[pos + 4]) << 24 | d[pos + 5] << 16 |
                              d[pos + 6] << 8 | d[pos + 7];
            pos += 8;
            len = std::min(len, bytes.size() - pos); // a short last track is read as far as it goes
            tracks.emplace_back();
            ParseTrack(Cursor{d + pos, d + pos + len}, tracks.back());
            pos += len;
        }

        // Heap merge by (tick, track): every message of one track at one tick goes out
        // together, tracks in file order.
        using Head = std::pair<std::uint64_t, std::size_t>;
        std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heap;
        std::vector<std::size_t> next(tracks.size(), 0);
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (!tracks[t].empty()) heap.emplace(tracks[t][0].tick, t);

        std::vector<PianoSongEvent> events;
        double msPerTick = 500000.0 / (division * 1000.0);
        double msAtTempo = 0;
        std::uint64_t tickAtTempo = 0;
        while (!heap.empty()) {
            auto [tick, t] = heap.top();
            heap.pop();
            auto& track = tracks[t];
            std::size_t& i = next[t];
            for (; i < track.size() && track[i].tick == tick; ++i) {
                const TrackMessage& m = track[i];
                const double ms = msAtTempo + static_cast<double>(tick - tickAtTempo) * msPerTick;
                if (m.status == 0xFF) {
                    msAtTempo = ms;
                    tickAtTempo = tick;
                    msPerTick = m.tempo / (division * 1000.0);
                    continue;
                }
                PianoSongEvent e;
                if (!KeepAsEvent(m, e)) continue;
                e.time = static_cast<std::uint32_t>(std::min(std::floor(ms), 4294967295.0));
                events.push_back(e);
            }
            if (i < track.size()) heap.emplace(track[i].tick, t);
        }
        if (events.empty()) return fail("no playable events");
        ComputeSongDurations(events);
        return events;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

} // namespace zuvio
