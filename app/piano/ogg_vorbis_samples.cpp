// Ogg Vorbis sample decoding for compressed SoundFont samples, through stb_vorbis (compiled
// once in stb_vorbis_impl.c).

#include "app/piano/soundfont_bank.h"

#include <algorithm>
#include <climits>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace zuvio {

namespace {
constexpr std::size_t kMaxVorbisArena = 32u << 20;

struct VorbisHandle {
    stb_vorbis* v = nullptr;
    ~VorbisHandle() {
        if (v) stb_vorbis_close(v);
    }
};
} // namespace

bool DecodeOggVorbis(const std::uint8_t* data, std::size_t size, SampleVector& out,
                     std::uint64_t limit) {
    if (size > static_cast<std::size_t>(INT_MAX)) return false;
    // The decoder works inside an arena we own: stb_vorbis leaks some of its own mallocs when
    // a stream's headers are broken, and an arena also keeps its memory bounded.
    std::vector<char> arena(256 * 1024);
    VorbisHandle h;
    for (;;) {
        int err = 0;
        stb_vorbis_alloc alloc{arena.data(), static_cast<int>(arena.size())};
        h.v = stb_vorbis_open_memory(data, static_cast<int>(size), &err, &alloc);
        if (h.v) break;
        if (err != VORBIS_outofmem || arena.size() >= kMaxVorbisArena) return false;
        arena.resize(arena.size() * 2);
    }
    const std::size_t start = out.size();
    std::size_t capacity = std::max<std::size_t>(start + 4096, out.capacity());
    for (;;) {
        if (out.size() + 4096 > capacity) {
            // Doubling, but never by more than 1048576 samples at a time.
            std::size_t grow =
                std::min<std::size_t>(std::max<std::size_t>(out.size() - start, 4096), 1048576);
            capacity = out.size() + grow;
        }
        if (capacity > limit) capacity = static_cast<std::size_t>(limit);
        if (out.size() >= capacity) return false; // would pass the size cap
        const std::size_t old = out.size();
        out.resize(capacity);
        float* channels[1] = {out.data() + old};
        int got = stb_vorbis_get_samples_float(h.v, 1, channels, static_cast<int>(capacity - old));
        out.resize(old + static_cast<std::size_t>(std::max(got, 0)));
        if (got <= 0) break;
    }
    return stb_vorbis_get_error(h.v) == VORBIS__no_error || out.size() > start;
}

} // namespace zuvio
