// Ogg Vorbis sample decoding for compressed SoundFont samples, through stb_vorbis (compiled
// once in stb_vorbis_impl.c).

#include "app/piano/soundfont_bank.h"

#include <algorithm>
#include <climits>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

// stb_vorbis_impl.c: frees the decoder's leftovers and resets its budget on this thread.
extern "C" void zuvio_vorbis_end(void);

namespace zuvio {

namespace {
// Declared before the decoder handle so it runs after the handle is closed.
struct VorbisLedgerScope {
    VorbisLedgerScope() { zuvio_vorbis_end(); }
    ~VorbisLedgerScope() { zuvio_vorbis_end(); }
};

struct VorbisHandle {
    stb_vorbis* v = nullptr;
    ~VorbisHandle() {
        if (v) stb_vorbis_close(v);
    }
};
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// stb_vorbis trusts the vendor and comment lengths of the second header packet; when one of
// them makes an allocation fail, its clean-up walks a list that was never allocated and
// crashes. So the comment packet is rebuilt from the Ogg pages and checked here first.
bool CommentHeaderIsSane(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> packet;
    int packetIndex = 0;
    std::size_t pos = 0;
    while (pos + 27 <= size) {
        if (data[pos] != 'O' || data[pos + 1] != 'g' || data[pos + 2] != 'g' ||
            data[pos + 3] != 'S')
            return false;
        const std::size_t segments = data[pos + 26];
        if (pos + 27 + segments > size) return false;
        std::size_t body = pos + 27 + segments;
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t len = data[pos + 27 + s];
            if (body + len > size) return false;
            if (packetIndex == 1) {
                if (packet.size() + len > (16u << 20)) return false;
                packet.insert(packet.end(), data + body, data + body + len);
            }
            body += len;
            if (len == 255) continue;
            if (packetIndex++ != 1) continue;
            // Complete comment packet: type 3, "vorbis", vendor, count, comments.
            const std::size_t n = packet.size();
            if (n < 15 || packet[0] != 3 || std::memcmp(&packet[1], "vorbis", 6) != 0) return false;
            std::size_t p = 7;
            const std::uint64_t vendor = Le32(&packet[p]);
            p += 4;
            if (vendor > n - p) return false;
            p += static_cast<std::size_t>(vendor);
            if (n - p < 4) return false;
            std::uint64_t count = Le32(&packet[p]);
            p += 4;
            for (; count > 0; --count) {
                if (n - p < 4) return false;
                const std::uint64_t len32 = Le32(&packet[p]);
                p += 4;
                if (len32 > n - p) return false;
                p += static_cast<std::size_t>(len32);
            }
            return true;
        }
        pos = body;
    }
    return false;
}

} // namespace

bool DecodeOggVorbis(const std::uint8_t* data, std::size_t size, SampleVector& out,
                     std::uint64_t limit) {
    if (size > static_cast<std::size_t>(INT_MAX)) return false;
    // No caller-supplied arena: stb_vorbis checks arena space with signed sizes, so a hostile
    // header length could push its allocations outside the arena. Its heap path fails cleanly.
    if (!CommentHeaderIsSane(data, size)) return false;
    VorbisLedgerScope ledger;
    int err = 0;
    VorbisHandle h;
    h.v = stb_vorbis_open_memory(data, static_cast<int>(size), &err, nullptr);
    if (!h.v) return false;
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
