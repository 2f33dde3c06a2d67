/*
 * Reads whole song files under a size cap and hands the bytes to the MIDI or EOP parser chosen by
 * extension, then wraps the events in a PianoSong named after the file stem. ComputeSongDurations
 * pairs each note-on with the note-off that ends it, first on with first off for each channel and
 * key.
 */
#include "app/piano/piano_song.h"

#include "foundation/ascii_lower.h"

#include <algorithm>
#include <cstdio>

namespace zuvio {

// Compared case-insensitively, so "SONG.MID" counts.
bool isPianoSongFile(const std::filesystem::path& path) {
    const std::string ext = AsciiLower(path.extension().string());
    return ext == ".eop" || ext == ".mid" || ext == ".midi";
}

void ComputeSongDurations(std::vector<PianoSongEvent>& events) {
    // Open note-ons per (channel, key), oldest first.
    std::vector<std::vector<std::size_t>> open(16 * 128);
    std::vector<std::size_t> head(16 * 128, 0);
    // head marks the oldest still-open note-on in each queue, so closing a note advances it
    // instead of erasing it. A note-on with velocity 0 counts as a note-off. An off with nothing
    // open is ignored, and a note-on that is never closed keeps duration 0.
    for (std::size_t i = 0; i < events.size(); ++i) {
        PianoSongEvent& e = events[i];
        const std::uint8_t type = e.status & 0xF0;
        if ((type != 0x80 && type != 0x90) || e.data1 >= 128) continue;
        const std::size_t slot = (e.status & 0x0F) * 128u + e.data1;
        auto& queue = open[slot];
        if (type == 0x90 && e.data2 > 0) {
            e.duration = 0;
            queue.push_back(i);
        } else if (head[slot] < queue.size()) {
            PianoSongEvent& on = events[queue[head[slot]++]];
            // At least 1 ms: an on at 500 and an off at 800 give 300, an off at 500 gives 1, and
            // an off earlier than the on also gives 1.
            on.duration = std::max<std::uint32_t>(1, e.time - std::min(e.time, on.time));
        }
    }
}

std::optional<std::vector<std::uint8_t>> ReadSongFile(const std::filesystem::path& path,
                                                      std::uint64_t maxBytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    bool ok = true;
    // Reads 64 KiB chunks. A zero-length read ends the loop, and ferror tells a read error from
    // end of file. A file of exactly maxBytes is accepted; one byte more is refused.
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n == 0) {
            ok = !std::ferror(f);
            break;
        }
        if (bytes.size() + n > maxBytes) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    if (!ok) return std::nullopt;
    return bytes;
}

std::optional<std::vector<PianoSongEvent>> loadMidiSong(const std::filesystem::path& path,
                                                        std::string* error) {
    auto bytes = ReadSongFile(path, kMaxMidiFileBytes);
    if (!bytes) {
        if (error) *error = "cannot read the file or it is too large";
        return std::nullopt;
    }
    return ParseMidiSong(*bytes, error);
}

std::optional<std::vector<PianoSongEvent>> loadEopSong(const std::filesystem::path& path,
                                                       std::string* error) {
    auto bytes = ReadSongFile(path, kMaxEopFileBytes);
    if (!bytes) {
        if (error) *error = "cannot read the file or it is too large";
        return std::nullopt;
    }
    return ParseEopSong(*bytes, error);
}

std::optional<PianoSong> LoadPianoSong(const std::filesystem::path& path, std::string* error) {
    const std::string ext = AsciiLower(path.extension().string());
    PianoSong song;
    song.fromEop = ext == ".eop";
    // Any extension other than .eop, recognized or not, goes to the MIDI parser.
    auto events = song.fromEop ? loadEopSong(path, error) : loadMidiSong(path, error);
    if (!events) return std::nullopt;
    song.events = std::move(*events);
    song.name = path.stem().string();
    return song;
}

} // namespace zuvio
