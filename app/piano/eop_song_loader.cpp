// EOP songs: a performance recorded as key presses on a computer keyboard, with the
// key-to-note maps that were active. All header arithmetic is 64-bit and every read is
// checked against the file size.
//
// Index
// [SECTION] File layout
// [SECTION] Reading the header
// [SECTION] Key maps of version 200
// [SECTION] Key maps of version 201
// [SECTION] Special-key player
// [SECTION] ParseEopSong

#include "app/piano/piano_song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace zuvio {
namespace {

//-----------------------------------------------------------------------------
// [SECTION] File layout
//-----------------------------------------------------------------------------
// After the mask, little-endian: the header, extra records (skipped), the key maps, then the
// performance records. Offsets below are from the start of the part they name.

struct EopHeaderLayout {
    static constexpr char kMagic[16] = "EveryonePiano\0\0";
    static constexpr std::uint64_t kVersion = 16;          // u32: 200 or 201
    static constexpr std::uint64_t kExtraRecordCount = 32; // u32
    static constexpr std::uint64_t kMapBytes = 40;         // u32: size of the key maps
    static constexpr std::uint64_t kRecordBytes = 44;      // u32: size of the records
    static constexpr std::uint64_t kFieldsEnd = 48;        // shortest file read at all
    static constexpr std::uint64_t kBytes = 52;
    static constexpr std::uint64_t kExtraRecordSize = 388;
};

// The head of every key map.
struct EopMapHeaderLayout {
    static constexpr std::uint64_t kTranspose = 0;         // u32: index into kTransposeSteps
    static constexpr std::uint64_t kVolume[2] = {12, 16};  // u32 per channel, 0..100
    static constexpr std::uint64_t kSustain[2] = {20, 24}; // u32 per channel, non-zero: on
    static constexpr int kTransposeSteps[15] = {-4, -3, -2, -1, -1, 0, 1, 1, 2, 3, 4, 5, 6, 6, 7};
};

// Version 200: one map of a fixed entry per scan code; its header overlaps the unused entry 0.
struct EopV200Layout {
    static constexpr std::uint64_t kMapBytes = 3072; // what the header must say
    static constexpr std::uint64_t kEntriesAt = 16;
    static constexpr std::uint64_t kEntrySize = 12;
    static constexpr std::uint64_t kTrailerBytes = 44; // between the map and the records
    // Within an entry.
    static constexpr std::uint64_t kKey = 0;     // u32: the entry's own index
    static constexpr std::uint64_t kHand = 6;    // u8
    static constexpr std::uint64_t kSpecial = 7; // u8: read when the note is out of range
    static constexpr std::uint64_t kNote = 8;    // i32
};

// Version 201: maps one after another up to the records, each a u32 size and that many bytes:
// the map header, then entries for the keys in use.
struct EopV201Layout {
    static constexpr std::uint64_t kSizeBytes = 4;
    static constexpr std::uint64_t kHeaderBytes = 28;
    static constexpr std::uint64_t kEntrySize = 42;
    // Within an entry.
    static constexpr std::uint64_t kKey = 4;      // u32: scan code, 0..255
    static constexpr std::uint64_t kHand = 8;     // u8
    static constexpr std::uint64_t kInUse = 32;   // u8: kEntryInUse, else the entry is ignored
    static constexpr std::uint64_t kSpecial = 33; // u8: non-zero makes the key a special key
    static constexpr std::uint64_t kNote = 34;    // u8
    static constexpr std::uint8_t kEntryInUse = 0x90;
};

struct EopRecordLayout {
    static constexpr std::uint64_t kTime = 0;      // f64: ms from the start
    static constexpr std::uint64_t kKind = 8;      // u8: EopRecordKind
    static constexpr std::uint64_t kKey = 9;       // u8: scan code
    static constexpr std::uint64_t kVelocity = 10; // u8: 0 takes the hand's volume
    static constexpr std::uint64_t kSize = 16;
    static constexpr double kMaxTimeMs = 86400000.0; // one day
};

enum EopRecordKind : std::uint8_t { kRecordEnd = 0, kRecordKeyUp = 0x80, kRecordKeyDown = 0x90 };

// What a special key does. Per-channel codes come for channel 0, then channel 1.
enum EopSpecialKey : std::uint8_t {
    kTransposeUp = 1,
    kTransposeDown = 2,
    kOctaveUp0 = 3,
    kOctaveDown0 = 4,
    kOctaveUp1 = 5,
    kOctaveDown1 = 6,
    kVolumeUp0 = 7,
    kVolumeDown0 = 8,
    kVolumeUp1 = 9,
    kVolumeDown1 = 10,
    kSustainToggle0 = 11,
    kSustainToggle1 = 12,
    kNextMap = 18,
    kPreviousMap = 19,
};

constexpr std::size_t kMaxEopMaps = 256;
constexpr int kMaxVolume = 100;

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
    double F64(std::uint64_t pos) const {
        double v;
        std::memcpy(&v, &b[static_cast<std::size_t>(pos)], sizeof v);
        return v;
    }
};

void ReadMapHeader(const Bytes& f, std::uint64_t at, EopMap& m) {
    using L = EopMapHeaderLayout;
    const std::uint32_t step = f.U32(at + L::kTranspose);
    m.transpose = step < std::size(L::kTransposeSteps) ? L::kTransposeSteps[step] : 0;
    for (int c = 0; c < 2; ++c) {
        m.volume[c] =
            static_cast<int>(std::min<std::uint32_t>(f.U32(at + L::kVolume[c]), kMaxVolume));
        m.sustain[c] = f.U32(at + L::kSustain[c]) != 0;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Reading the header
//-----------------------------------------------------------------------------

struct EopHeader {
    std::uint32_t version = 0;
    std::uint64_t mapsAt = 0;    // first byte of the key maps
    std::uint64_t mapBytes = 0;  // their size as the header gives it
    std::uint64_t recordsAt = 0; // first performance record
};

// Fills `h` from a file of at least EopHeaderLayout::kFieldsEnd bytes; the reason on failure.
const char* ReadHeader(const Bytes& f, EopHeader& h) {
    using L = EopHeaderLayout;
    const std::uint64_t length = f.b.size();
    if (std::memcmp(f.b.data(), L::kMagic, sizeof L::kMagic) != 0) return "not an EOP file";
    h.version = f.U32(L::kVersion);
    if (h.version != 200 && h.version != 201) return "unsupported EOP version";
    const std::uint64_t extraRecords = f.U32(L::kExtraRecordCount);
    const std::uint64_t recordBytes = f.U32(L::kRecordBytes);
    h.mapBytes = f.U32(L::kMapBytes);
    if (recordBytes < EopRecordLayout::kSize || recordBytes % EopRecordLayout::kSize != 0 ||
        L::kExtraRecordSize * extraRecords > length - L::kFieldsEnd)
        return "bad EOP header";
    h.mapsAt = L::kBytes + L::kExtraRecordSize * extraRecords;
    h.recordsAt = h.mapsAt + h.mapBytes + (h.version == 200 ? EopV200Layout::kTrailerBytes : 0);
    if (h.recordsAt >= length) return "bad EOP header";
    // Version 200 counts one record more than the file holds, of which one byte is there.
    const std::uint64_t expected =
        h.version == 201 ? length - h.recordsAt : length - h.recordsAt + EopRecordLayout::kSize - 1;
    if (recordBytes != expected) return "bad EOP event size";
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Key maps of version 200
//-----------------------------------------------------------------------------

const char* ReadV200Map(const Bytes& f, const EopHeader& h, std::vector<EopMap>& maps) {
    using L = EopV200Layout;
    if (h.mapBytes != L::kMapBytes || !f.Has(h.mapsAt, L::kEntriesAt + L::kEntrySize * 256))
        return "bad EOP key map";
    EopMap& m = maps.emplace_back();
    ReadMapHeader(f, h.mapsAt, m);
    for (std::uint32_t key = 1; key < 256; ++key) {
        const std::uint64_t at = h.mapsAt + L::kEntriesAt + L::kEntrySize * key;
        if (f.U32(at + L::kKey) != key) return "bad EOP key map";
        EopEntry& entry = m.entries[key];
        entry.hand = f.U8(at + L::kHand);
        const auto note = static_cast<std::int32_t>(f.U32(at + L::kNote));
        if (note >= 1 && note <= 127)
            entry.note = note;
        else
            entry.special = f.U8(at + L::kSpecial);
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Key maps of version 201
//-----------------------------------------------------------------------------

// Later entries for the same key overwrite earlier ones.
const char* ReadV201Maps(const Bytes& f, const EopHeader& h, std::vector<EopMap>& maps) {
    using L = EopV201Layout;
    std::uint64_t at = h.mapsAt;
    while (h.recordsAt - at >= L::kSizeBytes + L::kHeaderBytes) {
        const std::uint64_t remaining = h.recordsAt - at;
        const std::uint64_t size = f.U32(at);
        if (size < L::kHeaderBytes || (size - L::kHeaderBytes) % L::kEntrySize != 0 ||
            size > remaining - L::kSizeBytes)
            return "bad EOP key map";
        if (maps.size() >= kMaxEopMaps) return "too many EOP key maps";
        const std::uint64_t mapAt = at + L::kSizeBytes;
        EopMap& m = maps.emplace_back();
        ReadMapHeader(f, mapAt, m);
        for (std::uint64_t k = 0; k < (size - L::kHeaderBytes) / L::kEntrySize; ++k) {
            const std::uint64_t entryAt = mapAt + L::kHeaderBytes + L::kEntrySize * k;
            const std::uint32_t key = f.U32(entryAt + L::kKey);
            if (key > 255) return "bad EOP key code";
            if (f.U8(entryAt + L::kInUse) != L::kEntryInUse) continue;
            EopEntry& entry = m.entries[key];
            entry.hand = f.U8(entryAt + L::kHand);
            const std::uint8_t special = f.U8(entryAt + L::kSpecial);
            const std::uint8_t note = f.U8(entryAt + L::kNote);
            if (special != 0) {
                entry.special = special;
                entry.note = -1;
            } else if (note >= 1 && note <= 127) {
                entry.note = note;
                entry.special = 0;
            }
        }
        at = mapAt + size;
    }
    if (maps.empty()) return "no EOP key map";
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Special-key player
//-----------------------------------------------------------------------------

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

// Turns key presses into notes on two channels (hand 0 plays on channel 1, any other hand on
// channel 0) and carries out the special keys, which change the map and its values for the
// rest of the song.
class EopPlayer {
  public:
    explicit EopPlayer(std::vector<EopMap> maps) : maps_(std::move(maps)), current_(maps_[0]) {
        for (std::uint8_t c = 0; c < 2; ++c) {
            events_.push_back(Event(0, 0xC0 | c, 0, 0));
            events_.push_back(Event(0, 0xB0 | c, 7, 127));
            events_.push_back(Event(0, 0xB0 | c, 64, current_.sustain[c] ? 127 : 0));
        }
        events_.push_back(Event(0, 0xB0, 1, 0));
        events_.push_back(Event(0, 0xE0, 0, 64));
    }

    bool Started() const { return started_; }

    void KeyUp(std::uint32_t ms, std::uint8_t key) {
        Sounding& s = sounding_[key];
        if (!s.on) return;
        const bool stillHeld = --held_[s.channel][s.note] > 0;
        events_.push_back(Event(ms, 0x80 | s.channel, s.note, 0, key, stillHeld));
        s.on = false;
    }

    void KeyDown(std::uint32_t ms, std::uint8_t key, std::uint8_t velocity) {
        const EopEntry& entry = current_.entries[key];
        if (entry.note >= 1)
            PlayNote(ms, key, entry, velocity);
        else
            PressSpecial(ms, entry.special);
    }

    // Releases what still sounds and lifts both pedals.
    std::vector<PianoSongEvent> Finish(std::uint32_t ms) {
        for (std::uint8_t c = 0; c < 2; ++c)
            for (int n = 0; n < 128; ++n)
                if (held_[c][n] > 0) {
                    events_.push_back(Event(ms, 0x80 | c, static_cast<std::uint8_t>(n), 0));
                    held_[c][n] = 0;
                }
        events_.push_back(Event(ms, 0xB0, 64, 0));
        events_.push_back(Event(ms, 0xB1, 64, 0));
        ComputeSongDurations(events_);
        return std::move(events_);
    }

  private:
    struct Sounding {
        bool on = false;
        std::uint8_t channel = 0, note = 0;
    };

    void PlayNote(std::uint32_t ms, std::uint8_t key, const EopEntry& entry,
                  std::uint8_t velocity) {
        const int c = entry.hand == 0 ? 1 : 0;
        const int note = std::clamp(entry.note + current_.transpose + octave_[c] * 12, 0, 127);
        if (velocity > 127) velocity = 127;
        if (velocity == 0)
            velocity = static_cast<std::uint8_t>(
                std::clamp(static_cast<int>(std::lround(current_.volume[c] * 1.27)), 1, 127));
        const bool shared = held_[c][note]++ > 0;
        events_.push_back(Event(ms, static_cast<std::uint8_t>(0x90 | c),
                                static_cast<std::uint8_t>(note), velocity, key, shared));
        sounding_[key] = {true, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(note)};
        started_ = true;
    }

    void PressSpecial(std::uint32_t ms, std::uint8_t special) {
        switch (special) {
        case kNextMap:
            SwitchMap(ms, (mapIndex_ + 1) % maps_.size());
            break;
        case kPreviousMap:
            SwitchMap(ms, (mapIndex_ + maps_.size() - 1) % maps_.size());
            break;
        case kTransposeUp:
            Transpose(1);
            break;
        case kTransposeDown:
            Transpose(-1);
            break;
        case kOctaveUp0:
            ShiftOctave(0, 1);
            break;
        case kOctaveDown0:
            ShiftOctave(0, -1);
            break;
        case kOctaveUp1:
            ShiftOctave(1, 1);
            break;
        case kOctaveDown1:
            ShiftOctave(1, -1);
            break;
        case kVolumeUp0:
            ChangeVolume(0, kVolumeStep);
            break;
        case kVolumeDown0:
            ChangeVolume(0, -kVolumeStep);
            break;
        case kVolumeUp1:
            ChangeVolume(1, kVolumeStep);
            break;
        case kVolumeDown1:
            ChangeVolume(1, -kVolumeStep);
            break;
        case kSustainToggle0:
            ToggleSustain(ms, 0);
            break;
        case kSustainToggle1:
            ToggleSustain(ms, 1);
            break;
        default:
            break;
        }
    }

    // The map's own values return; octave shifts are dropped.
    void SwitchMap(std::uint32_t ms, std::size_t index) {
        mapIndex_ = index;
        current_ = maps_[mapIndex_];
        octave_[0] = octave_[1] = 0;
        events_.push_back(Event(ms, 0xB0, 64, current_.sustain[0] ? 127 : 0));
        events_.push_back(Event(ms, 0xB1, 64, current_.sustain[1] ? 127 : 0));
    }

    void Transpose(int step) {
        current_.transpose = std::clamp(current_.transpose + step, -kMaxTranspose, kMaxTranspose);
    }

    void ShiftOctave(int c, int step) {
        octave_[c] = std::clamp(octave_[c] + step, -kMaxOctaveShift, kMaxOctaveShift);
    }

    void ChangeVolume(int c, int step) {
        current_.volume[c] = std::clamp(current_.volume[c] + step, 0, kMaxVolume);
    }

    void ToggleSustain(std::uint32_t ms, int c) {
        current_.sustain[c] = !current_.sustain[c];
        events_.push_back(
            Event(ms, static_cast<std::uint8_t>(0xB0 | c), 64, current_.sustain[c] ? 127 : 0));
    }

    static constexpr int kMaxTranspose = 12;
    static constexpr int kMaxOctaveShift = 4;
    static constexpr int kVolumeStep = 5;

    std::vector<EopMap> maps_;
    std::size_t mapIndex_ = 0;
    EopMap current_; // the map in use, with the changes of the special keys
    int octave_[2] = {0, 0};
    std::array<Sounding, 256> sounding_{}; // by scan code
    int held_[2][128] = {};                // keys holding each note, by channel
    bool started_ = false;
    std::vector<PianoSongEvent> events_;
};

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] ParseEopSong
//-----------------------------------------------------------------------------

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
    if (length < EopHeaderLayout::kFieldsEnd || length > kMaxEopFileBytes)
        return fail("bad file size");
    try {
        std::vector<std::uint8_t> plain(input.begin(), input.end());
        ApplyEopMask(plain);
        const Bytes f{plain};
        EopHeader header;
        if (const char* why = ReadHeader(f, header)) return fail(why);
        std::vector<EopMap> maps;
        if (const char* why = header.version == 200 ? ReadV200Map(f, header, maps)
                                                    : ReadV201Maps(f, header, maps))
            return fail(why);

        // Records are read up to the first that is cut off, has a bad time or an unknown kind;
        // only an end record before that makes a song.
        using L = EopRecordLayout;
        EopPlayer player(std::move(maps));
        std::int64_t lastTime = 0;
        for (std::uint64_t at = header.recordsAt; f.Has(at, L::kSize); at += L::kSize) {
            const double when = f.F64(at + L::kTime);
            if (!std::isfinite(when) || when < 0 || when > L::kMaxTimeMs) break;
            const std::int64_t time = std::llround(when);
            if (time < lastTime) break;
            lastTime = time;
            const auto ms = static_cast<std::uint32_t>(time);
            const std::uint8_t kind = f.U8(at + L::kKind), key = f.U8(at + L::kKey);
            if (kind == kRecordEnd) {
                if (!player.Started()) return fail("EOP song has no notes");
                return player.Finish(ms);
            }
            if (kind != kRecordKeyUp && kind != kRecordKeyDown) break;
            // A key pressed again without being released ends its note first.
            player.KeyUp(ms, key);
            if (kind == kRecordKeyDown) player.KeyDown(ms, key, f.U8(at + L::kVelocity));
        }
        return fail("EOP song has no end record");
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

} // namespace zuvio
