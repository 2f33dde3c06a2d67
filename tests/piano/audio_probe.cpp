/*
 * Measures test audio. ReadWav parses a RIFF/WAVE file into one mono track by averaging its
 * channels, and the estimators below work on raw float samples with the sample rate passed in
 * separately. ZeroCrossingFrequency suits clean periodic signals, while YinPitch handles sounds
 * rich in harmonics within a given frequency band. FindOnset is built on Rms, and CentsBetween
 * turns two frequencies into a pitch difference that tests compare against a tolerance.
 */
#include "tests/piano/audio_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace zuvio::test {

// The whole file is read into one byte vector first, so the chunk walk below only indexes memory;
// a file that cannot be opened yields nothing.
std::optional<WavData> ReadWav(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> b;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    // Little-endian readers; every call site keeps the bytes they touch inside b, or checks that
    // it does first.
    auto u16 = [&](std::size_t p) { return static_cast<unsigned>(b[p] | b[p + 1] << 8); };
    auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
    // The size check comes first, so the memcmp at offset 8 never reads past a short file.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4))
        return std::nullopt;
    WavData w;
    int format = 0, bits = 0;
    // Each chunk is an 8-byte header (four-byte id, 32-bit size) followed by its body; the walk
    // ends when too few bytes remain for another header.
    for (std::size_t p = 12; p + 8 <= b.size();) {
        std::size_t size = u32(p + 4);
        std::size_t data = p + 8;
        // A declared size is clamped to the bytes actually present, so a truncated data chunk
        // gives only its whole frames.
        size = std::min(size, b.size() - data);
        // For the extensible format tag 0xFFFE, the real format is the first field of the
        // sub-format at offset 24, read only when the chunk is long enough.
        if (!std::memcmp(&b[p], "fmt ", 4) && size >= 16) {
            format = static_cast<int>(u16(data));
            w.channels = static_cast<int>(u16(data + 2));
            w.rate = static_cast<int>(u32(data + 4));
            bits = static_cast<int>(u16(data + 14));
            if (format == 0xFFFE && size >= 26) format = static_cast<int>(u16(data + 24));
        } else if (!std::memcmp(&b[p], "data", 4) && w.channels > 0) {
            const int bytes = bits / 8;
            // Only 16-bit PCM (tag 1) and 32-bit float (tag 3) are decoded; any other format fails
            // the whole read.
            if (!((format == 1 && bits == 16) || (format == 3 && bits == 32))) return std::nullopt;
            // Example: 1000 bytes of stereo 16-bit data give 1000 / 4 = 250 frames, and any
            // leftover partial frame is dropped.
            const std::size_t frames = size / (static_cast<std::size_t>(bytes) * w.channels);
            w.mono.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < w.channels; ++c) {
                    const std::size_t at = data + (i * w.channels + c) * bytes;
                    if (format == 1) {
                        sum += static_cast<std::int16_t>(u16(at)) / 32768.0f;
                    } else {
                        float v;
                        // Copies the bytes with memcpy because the float may sit at an unaligned
                        // offset.
                        std::memcpy(&v, &b[at], 4);
                        sum += v;
                    }
                }
                w.mono[i] = sum / static_cast<float>(w.channels);
            }
            return w;
        }
        // Chunk bodies are padded to an even length, so an odd size skips one more byte; a clamped
        // size moves p to the end of the file.
        p = data + size + (size & 1);
    }
    // A file with no usable data chunk yields nothing.
    return std::nullopt;
}

// Only rising crossings count. The first one sets the start, and each later one adds a full
// period, so the result is periods divided by the time they span. Example: crossings at 0, 100 and
// 200 at rate 48000 give 2 · 48000 / 200 = 480 Hz. Fewer than two crossings give 0.
double ZeroCrossingFrequency(const float* x, std::size_t n, int rate) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Linear interpolation between the two samples: -0.2 followed by 0.6 puts the crossing
            // 0.25 of a sample after i - 1.
            double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            else
                ++count;
            last = t;
        }
    if (count < 1) return 0;
    return count * rate / (last - first);
}

double YinPitch(const float* x, std::size_t n, int rate, double lo, double hi) {
    // Example: rate 48000 searched over 200..600 Hz gives lags from 80 to 242, since the upper
    // bound gets a margin of 2.
    const std::size_t minLag = static_cast<std::size_t>(rate / hi);
    const std::size_t maxLag = static_cast<std::size_t>(rate / lo) + 2;
    // The difference sums need a window plus the largest lag; shorter input returns 0.
    if (n < 2 * maxLag + 2) return 0;
    // Every lag is compared over the same w samples, so the sums stay comparable between lags.
    const std::size_t w = n - maxLag - 1;
    std::vector<double> d(maxLag + 2, 0.0), cmnd(maxLag + 2, 1.0);
    // The lag maxLag + 1 is filled in so that best + 1 is always valid for the interpolation
    // below.
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag) {
        double s = 0;
        for (std::size_t i = 0; i < w; ++i) {
            double diff = x[i] - x[i + lag];
            s += diff * diff;
        }
        d[lag] = s;
    }
    double running = 0;
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag) {
        running += d[lag];
        // Cumulative mean normalized difference, d[lag] · lag / (d[1] + … + d[lag]); a zero
        // running sum counts as no match (1.0).
        cmnd[lag] = running > 0 ? d[lag] * lag / running : 1.0;
    }
    std::size_t best = 0;
    // Takes the first local dip below 0.15. Starting at lag 2 or more keeps best - 1 at 1 or
    // above.
    for (std::size_t lag = std::max<std::size_t>(minLag, 2); lag <= maxLag; ++lag)
        if (cmnd[lag] < 0.15 && cmnd[lag] <= cmnd[lag - 1] && cmnd[lag] <= cmnd[lag + 1]) {
            best = lag;
            break;
        }
    // When no dip goes below the threshold, the global minimum over the search range is used
    // instead.
    if (!best) {
        best = std::max<std::size_t>(minLag, 2);
        for (std::size_t lag = best; lag <= maxLag; ++lag)
            if (cmnd[lag] < cmnd[best]) best = lag;
    }
    const double a = cmnd[best - 1], b = cmnd[best], c = cmnd[best + 1];
    const double denom = a - 2 * b + c;
    // Vertex of the parabola through the three neighbouring values; a flat triple (zero
    // denominator) applies no shift.
    const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0;
    return rate / (best + shift);
}

double Rms(const std::vector<float>& x, std::size_t from, std::size_t n) {
    double s = 0;
    // The end is clamped to the vector, so a range past the end, or an empty one, yields 0.
    std::size_t end = std::min(x.size(), from + n), count = 0;
    for (std::size_t i = from; i < end; ++i, ++count)
        s += static_cast<double>(x[i]) * x[i];
    return count ? std::sqrt(s / count) : 0;
}

std::optional<std::size_t> FindOnset(const std::vector<float>& x, std::size_t from, std::size_t to,
                                     int rate, double fraction) {
    to = std::min(to, x.size());
    // The window is 2 ms, e.g. 96 samples at 48000.
    const std::size_t win = static_cast<std::size_t>(rate / 500);
    double peak = 0;
    // The peak is scanned with half-window hops; the onset search below uses quarter-window hops
    // for a finer start position.
    for (std::size_t i = from; i + win <= to; i += win / 2)
        peak = std::max(peak, Rms(x, i, win));
    // The tail of an earlier note is the floor the new note has to rise from.
    const double floor = Rms(x, from, win);
    // There is no onset when the loudest window is nearly silent or is less than twice the
    // starting level.
    if (peak < 1e-4 || peak < 2 * floor) return std::nullopt;
    // Example: floor 0.01, peak 0.5 and fraction 0.1 give a threshold of 0.059.
    const double threshold = floor + fraction * (peak - floor);
    for (std::size_t i = from; i + win <= to; i += win / 4)
        if (Rms(x, i, win) >= threshold) return i;
    return std::nullopt;
}

double CentsBetween(double a, double b) {
    // Positive when a is higher than b: 880 against 440 gives 1200.
    return 1200.0 * std::log2(a / b);
}

std::filesystem::path UniqueTempPath(const std::string& stem) {
    std::random_device random;
    // Two random_device draws are appended to the stem, and the directory itself is not created
    // here.
    return std::filesystem::temp_directory_path() /
           (stem + "_" + std::to_string(random()) + std::to_string(random()));
}

} // namespace zuvio::test
