// Ogg Vorbis sample decoding for compressed SoundFont samples, through stb_vorbis (compiled
// once in stb_vorbis_impl.c).

#include "app/piano/soundfont_bank.h"

#include <algorithm>
#include <climits>
#include <cmath>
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

std::int16_t FloatToSample(float v) {
    const float scaled = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lrint(scaled));
}

std::uint64_t OggVorbisSampleCount(const std::uint8_t* data, std::size_t size) {
    // The last page's granule position is the stream's sample count (streams here start at 0).
    for (std::size_t pos = size >= 27 ? size - 27 + 1 : 0; pos-- > 0;) {
        if (data[pos] != 'O' || data[pos + 1] != 'g' || data[pos + 2] != 'g' ||
            data[pos + 3] != 'S' || data[pos + 4] != 0)
            continue;
        std::uint64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | data[pos + 6 + i];
        // -1 means no packet ends on that page; a claim beyond what the bytes can hold is a lie.
        if (granule == ~0ull || granule > 64ull * size) return 0;
        return granule;
    }
    return 0;
}

OggDecodeResult DecodeOggVorbisSamples(const std::uint8_t* data, std::size_t size,
                                       SampleVector& out, std::uint64_t limit) {
    if (size > static_cast<std::size_t>(INT_MAX)) return OggDecodeResult::kBroken;
    // No caller-supplied arena: stb_vorbis checks arena space with signed sizes, so a hostile
    // header length could push its allocations outside the arena. Its heap path fails cleanly.
    if (!CommentHeaderIsSane(data, size)) return OggDecodeResult::kBroken;
    VorbisLedgerScope ledger;
    int err = 0;
    VorbisHandle h;
    h.v = stb_vorbis_open_memory(data, static_cast<int>(size), &err, nullptr);
    if (!h.v) return OggDecodeResult::kBroken;
    const std::size_t start = out.size();
    // Decoded in small pieces straight into `out`, which the caller has sized once for the
    // whole bank: no growing buffer to double and copy.
    constexpr int kPiece = 4096;
    float piece[kPiece];
    for (;;) {
        float* channels[1] = {piece};
        const int got = stb_vorbis_get_samples_float(h.v, 1, channels, kPiece);
        if (got <= 0) break;
        std::size_t take = static_cast<std::size_t>(got);
        const bool over = out.size() + take > limit;
        if (over) take = out.size() < limit ? static_cast<std::size_t>(limit - out.size()) : 0;
        const std::size_t old = out.size();
        out.resize(old + take);
        std::int16_t* dst = out.data() + old;
        for (std::size_t i = 0; i < take; ++i)
            dst[i] = FloatToSample(piece[i]);
        if (over) return OggDecodeResult::kTooLarge;
    }
    return stb_vorbis_get_error(h.v) == VORBIS__no_error || out.size() > start
               ? OggDecodeResult::kOk
               : OggDecodeResult::kBroken;
}

bool DecodeOggVorbis(const std::uint8_t* data, std::size_t size, SampleVector& out,
                     std::uint64_t limit) {
    return DecodeOggVorbisSamples(data, size, out, limit) == OggDecodeResult::kOk;
}

} // namespace zuvio
