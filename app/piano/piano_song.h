#pragma once
// Songs for the piano page: MIDI and EOP files turned into one list of 16-byte events with
// millisecond times.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuvio {

// 16 bytes, little-endian, in this field order (the layout is relied on when events are
// stored or compared as raw records).
struct PianoSongEvent {
    std::uint32_t time = 0;     // ms from the start of the song
    std::uint8_t status = 0;    // 0x80, 0x90, 0xB0, 0xC0 or 0xE0 plus the channel
    std::uint8_t data1 = 0;     // key, controller, program or pitch-bend low 7 bits
    std::uint8_t data2 = 0;     // velocity, value or pitch-bend high 7 bits
    std::uint8_t sourceKey = 0; // EOP: the keyboard scan code that played the note
    std::uint8_t shared = 0;    // 1: the same note is still held by another key
    std::uint8_t reserved[3] = {};
    std::uint32_t duration = 0; // note-on: ms until its note-off (>= 1), else 0

    bool operator==(const PianoSongEvent&) const = default;
};
static_assert(sizeof(PianoSongEvent) == 16);

struct PianoSong {
    std::vector<PianoSongEvent> events;
    bool fromEop = false;
    std::string name; // file name without extension, UTF-8
};

inline constexpr std::uint64_t kMaxMidiFileBytes = 16777216;
inline constexpr std::uint64_t kMaxEopFileBytes = 48 + 16777168ull;

bool isPianoSongFile(const std::filesystem::path& path);

// Each returns the events (durations already computed) or nothing; `error` gets a reason.
std::optional<std::vector<PianoSongEvent>> loadMidiSong(const std::filesystem::path& path,
                                                        std::string* error = nullptr);
std::optional<std::vector<PianoSongEvent>> loadEopSong(const std::filesystem::path& path,
                                                       std::string* error = nullptr);
std::optional<std::vector<PianoSongEvent>> ParseMidiSong(std::span<const std::uint8_t> bytes,
                                                         std::string* error = nullptr);
std::optional<std::vector<PianoSongEvent>> ParseEopSong(std::span<const std::uint8_t> bytes,
                                                        std::string* error = nullptr);

// Loads either kind by extension and fills name and EOP flag.
std::optional<PianoSong> LoadPianoSong(const std::filesystem::path& path,
                                       std::string* error = nullptr);

// The positional exclusive-or mask of EOP files (its own inverse).
std::uint8_t EopMaskByte(std::uint64_t position);
void ApplyEopMask(std::span<std::uint8_t> bytes);

// Sets every note-on's duration to the time until the note-off that closes it.
void ComputeSongDurations(std::vector<PianoSongEvent>& events);

// Reads a whole file of at most `maxBytes`; nothing when unreadable or too large.
std::optional<std::vector<std::uint8_t>> ReadSongFile(const std::filesystem::path& path,
                                                      std::uint64_t maxBytes);

} // namespace zuvio
