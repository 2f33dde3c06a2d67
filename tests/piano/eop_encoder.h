#pragma once
// Builds EOP song files from hand-made plaintext: header, key maps (version 200 or 201) and
// performance records, then scrambles them with the format's positional mask. The mask is
// written out here independently of the loader so a mistake in either shows.

#include <cstdint>
#include <cstring>
#include <vector>

namespace zuvio::test {

struct EopTestEntry {
    std::uint8_t key = 0; // scan code
    std::uint8_t hand = 1;
    int note = 0; // 1..127 for a note entry
    std::uint8_t special = 0;
};

struct EopTestMap {
    std::uint32_t transposeKey = 5; // index into the transpose table (5 = 0)
    std::uint32_t volume[2] = {70, 100};
    std::uint32_t sustain[2] = {0, 0};
    std::vector<EopTestEntry> entries;
};

struct EopTestRecord {
    double timeMs = 0;
    std::uint8_t kind = 0x90; // 0x90 down, 0x80 up, 0 end
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

struct EopTestSong {
    std::uint32_t version = 201;
    std::uint32_t extraRecords = 0; // the 388-byte records after the header
    std::vector<EopTestMap> maps;
    std::vector<EopTestRecord> records;
};

inline void EopPut32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> EopPlaintext(const EopTestSong& song) {
    std::vector<std::uint8_t> b(52 + 388ull * song.extraRecords, 0);
    std::memcpy(b.data(), "EveryonePiano", 13);
    EopPut32(b, 16, song.version);
    EopPut32(b, 32, song.extraRecords);
    const std::size_t mapsAt = b.size();
    auto header = [&](std::size_t at, const EopTestMap& m) {
        EopPut32(b, at, m.transposeKey);
        EopPut32(b, at + 12, m.volume[0]);
        EopPut32(b, at + 16, m.volume[1]);
        EopPut32(b, at + 20, m.sustain[0]);
        EopPut32(b, at + 24, m.sustain[1]);
    };
    if (song.version == 200) {
        b.resize(mapsAt + 3072 + 44, 0);
        const EopTestMap& m = song.maps.at(0);
        header(mapsAt, m);
        for (std::uint32_t i = 1; i < 256; ++i)
            EopPut32(b, mapsAt + 16 + 12 * i, i);
        for (const EopTestEntry& e : m.entries) {
            const std::size_t at = mapsAt + 16 + 12 * e.key;
            b[at + 6] = e.hand;
            b[at + 7] = e.special;
            EopPut32(b, at + 8, static_cast<std::uint32_t>(e.special ? 0 : e.note));
        }
        EopPut32(b, 40, 3072);
    } else {
        for (const EopTestMap& m : song.maps) {
            const std::size_t at = b.size();
            const std::uint32_t size = 28 + 42 * static_cast<std::uint32_t>(m.entries.size());
            b.resize(at + 4 + size, 0);
            EopPut32(b, at, size);
            header(at + 4, m);
            for (std::size_t k = 0; k < m.entries.size(); ++k) {
                const EopTestEntry& e = m.entries[k];
                const std::size_t ea = at + 32 + 42 * k;
                EopPut32(b, ea + 4, e.key);
                b[ea + 8] = e.hand;
                b[ea + 32] = 0x90;
                b[ea + 33] = e.special;
                b[ea + 34] = static_cast<std::uint8_t>(e.note);
            }
        }
        EopPut32(b, 40, static_cast<std::uint32_t>(b.size() - mapsAt));
    }
    const std::size_t eventsAt = b.size();
    for (const EopTestRecord& r : song.records) {
        std::uint8_t rec[16] = {};
        std::memcpy(rec, &r.timeMs, 8);
        rec[8] = r.kind;
        rec[9] = r.key;
        rec[10] = r.velocity;
        b.insert(b.end(), rec, rec + 16);
    }
    std::uint32_t e = static_cast<std::uint32_t>(b.size() - eventsAt);
    if (song.version == 200) {
        // Version 200 counts one record more than the file holds; one byte of it is there.
        b.push_back(0);
        e = static_cast<std::uint32_t>(b.size() - eventsAt + 15);
    }
    EopPut32(b, 44, e);
    return b;
}

inline void EopScramble(std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] ^= static_cast<std::uint8_t>(113 + i % 4 + (i / 4) % 8);
}

inline std::vector<std::uint8_t> EopFile(const EopTestSong& song) {
    std::vector<std::uint8_t> b = EopPlaintext(song);
    EopScramble(b);
    return b;
}

} // namespace zuvio::test
