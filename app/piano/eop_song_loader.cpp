// EOP songs: a performance recorded as key presses on a computer keyboard, with the
// key-to-note maps that were active. All header arithmetic is 64-bit and every read is
// checked against the file size.

#include "app/piano/piano_song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace zuvio {
namespace {

constexpr std::size_t kMaxEopMaps = 256;

struct EopEntry {
    int note = -1; // 1..127, or -1 when the entry is a special code or empty
    std::uint8_t hand = 0;
    std::uint8_t special = 0;
};

struct EopMap {
    int transpose = 0;
    int volume[2] = {70, 100};
    bool sustain[2] = {false, false};
    std::array<EopEntry, 256> entries{};
};

struct Bytes {
    std::span<const std::uint8_t> b;
    bool Has(std::uint64_t pos, std::uint64_t n) const {
        return pos <= b.size() && n <= b.size() - pos;
    }
    std::uint32_t U32(std::uint64_t pos) const {
        const std::uint8_t* p = &b[static_cast<std::size_t>(pos)];
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint8_t U8(std::uint64_t pos) const { return b[static_cast<std::size_t>(pos)]; }
};

void ReadMapHeader(const Bytes& f, std::uint64_t at, EopMap& m) {
    static constexpr int kTranspose[15] = {-4, -3, -2, -1, -1, 0, 1, 1, 2, 3, 4, 5, 6, 6, 7};
    const std::uint32_t k = f.U32(at);
    m.transpose = k <= 14 ? kTranspose[k] : 0;
    m.volume[0] = static_cast<int>(std::min<std::uint32_t>(f.U32(at + 12), 100));
    m.volume[1] = static_cast<int>(std::min<std::uint32_t>(f.U32(at + 16), 100));
    m.sustain[0] = f.U32(at + 20) != 0;
    m.sustain[1] = f.U32(at + 24) != 0;
}

PianoSongEvent Event(std::uint32_t time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
                     std::uint8_t key = 0, bool shared = false) {
    PianoSongEvent e;
    e.time = time;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    e.sourceKey = key;
    e.shared = shared ? 1 : 0;
    return e;
}

} // namespace

std::uint8_t EopMaskByte(std::uint64_t i) {
    return static_cast<std::uint8_t>(113 + (i % 4) + ((i / 4) % 8));
}

void ApplyEopMask(std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= EopMaskByte(i);
}

std::optional<std::vector<PianoSongEvent>> ParseEopSong(std::span<const std::uint8_t> input,
                                                        std::string* error) {
    using Result = std::optional<std::vector<PianoSongEvent>>;
    auto fail = [&](const char* why) -> Result {
        if (error) *error = why;
        return std::nullopt;
    };
    const std::uint64_t length = input.size();
    if (length < 48 || length > kMaxEopFileBytes) return fail("bad file size");
    try {
        std::vector<std::uint8_t> plain(input.begin(), input.end());
        ApplyEopMask(plain);
        const Bytes f{plain};
        static constexpr char kMagic[16] = "EveryonePiano\0\0";
        if (std::memcmp(plain.data(), kMagic, 16) != 0) return fail("not an EOP file");
        const std::uint32_t version = f.U32(16);
        if (version != 200 && version != 201) return fail("unsupported EOP version");
        const std::uint64_t t = f.U32(32), o = f.U32(40), e = f.U32(44);
        if (e < 16 || e % 16 != 0 || 388 * t > length - 48) return fail("bad EOP header");
        const std::uint64_t mapsAt = 52 + 388 * t;
        const std::uint64_t eventsAt = mapsAt + o + (version == 200 ? 44 : 0);
        if (eventsAt >= length) return fail("bad EOP header");
        if (e != (version == 201 ? length - eventsAt : length - eventsAt + 15))
            return fail("bad EOP event size");

        std::vector<EopMap> maps;
        if (version == 200) {
            if (o != 3072 || !f.Has(mapsAt, 16 + 12 * 256)) return fail("bad EOP key map");
            EopMap& m = maps.emplace_back();
            ReadMapHeader(f, mapsAt, m);
            for (std::uint32_t i = 1; i < 256; ++i) {
                const std::uint64_t at = mapsAt + 16 + 12ull * i;
                if (f.U32(at) != i) return fail("bad EOP key map");
                EopEntry& entry = m.entries[i];
                entry.hand = f.U8(at + 6);
                const auto note = static_cast<std::int32_t>(f.U32(at + 8));
                if (note >= 1 && note <= 127)
                    entry.note = note;
                else
                    entry.special = f.U8(at + 7);
            }
        } else {
            std::uint64_t at = mapsAt;
            while (eventsAt - at >= 32) {
                const std::uint64_t remaining = eventsAt - at;
                const std::uint64_t s = f.U32(at);
                if (s < 28 || (s - 28) % 42 != 0 || s > remaining - 4)
                    return fail("bad EOP key map");
                if (maps.size() >= kMaxEopMaps) return fail("too many EOP key maps");
                EopMap& m = maps.emplace_back();
                ReadMapHeader(f, at + 4, m);
                for (std::uint64_t k = 0; k < (s - 28) / 42; ++k) {
                    const std::uint64_t entryAt = at + 4 + 28 + 42 * k;
                    const std::uint32_t key = f.U32(entryAt + 4);
                    if (key > 255) return fail("bad EOP key code");
                    if (f.U8(entryAt + 32) != 0x90) continue;
                    EopEntry& entry = m.entries[key];
                    entry.hand = f.U8(entryAt + 8);
                    const std::uint8_t special = f.U8(entryAt + 33), note = f.U8(entryAt + 34);
                    if (special != 0) {
                        entry.special = special;
                        entry.note = -1;
                    } else if (note >= 1 && note <= 127) {
                        entry.note = note;
                        entry.special = 0;
                    }
                }
                at += 4 + s;
            }
            if (maps.empty()) return fail("no EOP key map");
        }

        std::vector<PianoSongEvent> events;
        const EopMap& first = maps[0];
        for (int c = 0; c < 2; ++c) {
            const auto ch = static_cast<std::uint8_t>(c);
            events.push_back(Event(0, 0xC0 | ch, 0, 0));
            events.push_back(Event(0, 0xB0 | ch, 7, 127));
            events.push_back(Event(0, 0xB0 | ch, 64, first.sustain[c] ? 127 : 0));
        }
        events.push_back(Event(0, 0xB0, 1, 0));
        events.push_back(Event(0, 0xE0, 0, 64));

        std::size_t mapIndex = 0;
        EopMap current = first;
        int octave[2] = {0, 0};
        struct Sounding {
            bool on = false;
            std::uint8_t channel = 0, note = 0;
        };
        std::array<Sounding, 256> sounding{};
        int held[2][128] = {};
        bool started = false;
        std::int64_t lastTime = 0;

        for (std::uint64_t at = eventsAt; f.Has(at, 16); at += 16) {
            double when;
            std::memcpy(&when, &plain[static_cast<std::size_t>(at)], 8);
            if (!std::isfinite(when) || when < 0 || when > 86400000.0) break;
            const std::int64_t time = std::llround(when);
            if (time < lastTime) break;
            lastTime = time;
            const auto ms = static_cast<std::uint32_t>(time);
            const std::uint8_t kind = f.U8(at + 8), key = f.U8(at + 9);
            std::uint8_t velocity = f.U8(at + 10);

            if (kind == 0) {
                if (!started) return fail("EOP song has no notes");
                for (std::uint8_t c = 0; c < 2; ++c)
                    for (int n = 0; n < 128; ++n)
                        if (held[c][n] > 0) {
                            events.push_back(Event(ms, 0x80 | c, static_cast<std::uint8_t>(n), 0));
                            held[c][n] = 0;
                        }
                events.push_back(Event(ms, 0xB0, 64, 0));
                events.push_back(Event(ms, 0xB1, 64, 0));
                ComputeSongDurations(events);
                return events;
            }
            if (kind != 0x80 && kind != 0x90) break;

            if (sounding[key].on) {
                Sounding& s = sounding[key];
                const bool stillHeld = --held[s.channel][s.note] > 0;
                events.push_back(Event(ms, 0x80 | s.channel, s.note, 0, key, stillHeld));
                s.on = false;
            }
            if (kind != 0x90) continue;

            const EopEntry& entry = current.entries[key];
            if (entry.note >= 1) {
                const int c = entry.hand == 0 ? 1 : 0;
                const int note =
                    std::clamp(entry.note + current.transpose + octave[c] * 12, 0, 127);
                if (velocity > 127) velocity = 127;
                if (velocity == 0)
                    velocity = static_cast<std::uint8_t>(std::clamp(
                        static_cast<int>(std::lround(current.volume[c] * 1.27)), 1, 127));
                const bool shared = held[c][note]++ > 0;
                events.push_back(Event(ms, static_cast<std::uint8_t>(0x90 | c),
                                       static_cast<std::uint8_t>(note), velocity, key, shared));
                sounding[key] = {true, static_cast<std::uint8_t>(c),
                                 static_cast<std::uint8_t>(note)};
                started = true;
                continue;
            }
            switch (entry.special) {
            case 18:
            case 19:
                mapIndex = entry.special == 18 ? (mapIndex + 1) % maps.size()
                                               : (mapIndex + maps.size() - 1) % maps.size();
                current = maps[mapIndex];
                octave[0] = octave[1] = 0;
                events.push_back(Event(ms, 0xB0, 64, current.sustain[0] ? 127 : 0));
                events.push_back(Event(ms, 0xB1, 64, current.sustain[1] ? 127 : 0));
                break;
            case 1:
            case 2:
                current.transpose =
                    std::clamp(current.transpose + (entry.special == 1 ? 1 : -1), -12, 12);
                break;
            case 3:
            case 4:
            case 5:
            case 6: {
                const int c = entry.special <= 4 ? 0 : 1;
                const int step = (entry.special % 2 == 1) ? 1 : -1;
                octave[c] = std::clamp(octave[c] + step, -4, 4);
                break;
            }
            case 7:
            case 8:
            case 9:
            case 10: {
                const int c = entry.special <= 8 ? 0 : 1;
                const int step = (entry.special % 2 == 1) ? 5 : -5;
                current.volume[c] = std::clamp(current.volume[c] + step, 0, 100);
                break;
            }
            case 11:
            case 12: {
                const int c = entry.special == 11 ? 0 : 1;
                current.sustain[c] = !current.sustain[c];
                events.push_back(Event(ms, static_cast<std::uint8_t>(0xB0 | c), 64,
                                       current.sustain[c] ? 127 : 0));
                break;
            }
            default:
                break;
            }
        }
        return fail("EOP song has no end record");
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

} // namespace zuvio
