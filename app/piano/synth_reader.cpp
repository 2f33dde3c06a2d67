/*
 * Implements the two byte sources the SoundFont loader reads through, one over a span of memory
 * and one over a stdio file. Each keeps its own `pos`, and `remaining()` is the measured size
 * minus `pos`. Every read is clamped to that remainder, so a short count means the end was
 * reached.
 */
#include "app/piano/synth_reader.h"

#include <algorithm>
#include <cstring>

namespace zuvio {

std::size_t MemoryReader::read(void* out, std::size_t size) {
    std::size_t n = std::min<std::size_t>(size, data.size() - pos);
    if (n > 0) std::memcpy(out, data.data() + pos, n);
    pos += n;
    return n;
}

bool MemoryReader::skip(std::uint64_t size) {
    if (size > remaining()) {
        // An overrun parks the reader at the end, so every later read returns 0.
        pos = data.size();
        return false;
    }
    pos += static_cast<std::size_t>(size);
    return true;
}

FileReader::FileReader(const std::filesystem::path& path) {
    file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    // A large buffer matters for multi-hundred-megabyte banks read in big pieces anyway,
    // but the small table reads are many.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long end = std::ftell(file);
        // If seeking or `ftell` fails, or the file is empty, `size` stays 0. `remaining()` is then
        // 0 and every read and skip comes up empty.
        if (end > 0) size = static_cast<std::uint64_t>(end);
    }
    std::fseek(file, 0, SEEK_SET);
}

FileReader::~FileReader() {
    if (file) std::fclose(file);
}

std::size_t FileReader::read(void* out, std::size_t bytes) {
    if (!file) return 0;
    // Reads stop at the size measured on open, even if the file has grown since.
    bytes = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, remaining()));
    std::size_t n = std::fread(out, 1, bytes, file);
    pos += n;
    return n;
}

bool FileReader::skip(std::uint64_t bytes) {
    // Unlike `MemoryReader`, a failed skip leaves `pos` where it was.
    if (!file || bytes > remaining()) return false;
    if (std::fseek(file, static_cast<long>(pos + bytes), SEEK_SET) != 0) return false;
    pos += bytes;
    return true;
}

} // namespace zuvio
