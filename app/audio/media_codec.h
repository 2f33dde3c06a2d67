#pragma once
// What the audio area asks of a media library: read any audio or video file into a clip
// (16-bit mono at 48 kHz, the channels averaged) and write a clip as an MP3 file.
// platform/media implements it on FFmpeg; tests/audio/fake_media_codec.h keeps clips in
// memory for the engine's unit tests.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zuvio {

inline constexpr uint32_t kClipRate = 48000;           // clips: 16-bit mono 48 kHz
inline constexpr uint64_t kMaxClipFrames = 28'800'000; // 600 s, the longest clip kept
inline constexpr uint32_t kDecodeChunkFrames = 16'384; // the most converted at once
inline constexpr uint32_t kMp3BitRate = 128'000;       // about 16,000 bytes a second

struct ClipData {
    std::vector<int16_t> samples;
    // What was decoded: samples.size() / kClipRate, never the container's figure.
    double durationSeconds = 0;
    // True when reading stopped at the limit (or the 600 s cap) with audio left over.
    bool truncated = false;
    // The container's own estimate of the whole file, 0 when it has none. Only a hint for
    // a preview cut short by a limit: counting the rest would mean decoding it.
    double estimatedSeconds = 0;
};

struct MediaResult {
    bool ok = false;
    std::string error; // short, for the user; empty when ok
};

// Any thread; keeps no state between calls, so calls may run in parallel.
class MediaCodec {
  public:
    virtual ~MediaCodec() = default;
    // Decodes the first (best) audio track of `path`. limitFrames 1..kMaxClipFrames stops
    // early (a preview); 0 or more than the cap means the cap. `cancel`, when it turns true,
    // ends the read soon with the error "cancelled". On failure *out is left untouched.
    // A file that stops early (a cut-off download) gives the audio before the cut.
    virtual MediaResult ReadClip(const std::filesystem::path& path, uint64_t limitFrames,
                                 ClipData* out, const std::atomic<bool>* cancel = nullptr) = 0;
    // Writes mono 48 kHz samples as a 128 kbit/s MP3, through a temporary file in the same
    // folder renamed over `path`; on failure neither file is left. Empty input fails.
    virtual MediaResult EncodeMp3(const std::filesystem::path& path,
                                  std::span<const int16_t> samples) = 0;
};

} // namespace zuvio
