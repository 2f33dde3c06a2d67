// zuvio-synth-render: renders a MIDI or EOP song with a SoundFont bank to a 16-bit stereo
// WAV file, offline and as fast as possible, using the program's own synth and song code.
//
//   zuvio-synth-render --bank FILE.sf2 --song FILE.mid|FILE.eop [--rate 48000]
//                      [--polyphony N] [--gain DB] -o OUT.wav

#include "app/piano/piano_song.h"
#include "app/piano/song_synth_player.h"
#include "app/piano/soundfont_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr, "usage: zuvio-synth-render --bank FILE.sf2 --song FILE.mid|FILE.eop "
                         "[--rate 48000] [--polyphony N] [--gain DB] -o OUT.wav\n");
}

// Writes `v` little-endian: 44100 (0xAC44) becomes the bytes 44 AC 00 00.
void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void WriteWavHeader(std::FILE* f, std::uint32_t rate, std::uint64_t frames) {
    // Each frame is two channels of 16-bit samples, so it takes 4 bytes. Counts above the cap are
    // written as the cap, because the size fields hold only 32 bits.
    const std::uint64_t dataBytes64 = frames * 4;
    const std::uint32_t dataBytes =
        dataBytes64 > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<std::uint32_t>(dataBytes64);
    // The preset bytes are the fmt chunk length 16, format 1 (integer PCM) and channel count 2.
    // The zeros are filled in below.
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                           'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
    PutU32(h + 4, 36 + dataBytes);
    PutU32(h + 24, rate);
    // Byte rate is the rate times 4 bytes per frame, so 48000 gives 192000.
    PutU32(h + 28, rate * 4);
    h[32] = 4;  // block align
    h[34] = 16; // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, dataBytes);
    // Rewinding makes the final call overwrite the placeholder header instead of appending a
    // second one.
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
}

bool ParseNumber(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // Trailing characters are rejected. A NaN fails both comparisons and is rejected as well.
    if (!end || *end || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* bankPath = nullptr;
    const char* songPath = nullptr;
    const char* outPath = nullptr;
    zuvio::SongRenderOptions options;
    // A repeated option keeps its last value. An unknown option, a missing value or an
    // out-of-range number ends the program with status 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (arg == "--bank" && hasValue) {
            bankPath = argv[++i];
        } else if (arg == "--song" && hasValue) {
            songPath = argv[++i];
        } else if (arg == "-o" && hasValue) {
            outPath = argv[++i];
        } else if (arg == "--rate" && hasValue && ParseNumber(argv[++i], 8000, 192000, number)) {
            options.sampleRate = static_cast<float>(number);
        } else if (arg == "--polyphony" && hasValue && ParseNumber(argv[++i], 1, 65535, number)) {
            // Fractions are truncated, so 2.7 gives a polyphony of 2.
            options.polyphony = static_cast<int>(number);
        } else if (arg == "--gain" && hasValue && ParseNumber(argv[++i], -100, 40, number)) {
            options.gainDB = static_cast<float>(number);
        } else {
            Usage();
            return 2;
        }
    }
    // Status 2 marks usage errors; status 1 marks load and write failures.
    if (!bankPath || !songPath || !outPath) {
        Usage();
        return 2;
    }

    std::string error;
    auto song = zuvio::LoadPianoSong(songPath, &error);
    if (!song) {
        std::fprintf(stderr, "zuvio-synth-render: cannot load song %s: %s\n", songPath,
                     error.c_str());
        return 1;
    }
    auto synth = zuvio::loadBankFile(bankPath, &error);
    if (!synth) {
        std::fprintf(stderr, "zuvio-synth-render: cannot load bank %s: %s\n", bankPath,
                     error.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(outPath, "wb");
    if (!out) {
        std::fprintf(stderr, "zuvio-synth-render: cannot write %s\n", outPath);
        return 1;
    }
    // The data length is unknown until rendering ends, so a header with 0 frames holds the place
    // and is rewritten at the end.
    WriteWavHeader(out, static_cast<std::uint32_t>(options.sampleRate), 0);
    std::uint64_t frames = 0;
    bool writeOk = true;
    // Sized for one chunk, so the callback must never pass more than `kSongRenderChunkFrames`
    // frames.
    std::int16_t pcm[2 * zuvio::kSongRenderChunkFrames];
    zuvio::RenderSongTo(*synth, song->events, options, [&](const float* buffer, int count) {
        for (int i = 0; i < 2 * count; ++i) {
            float v = std::clamp(buffer[i], -1.0f, 1.0f);
            // The product is rounded to nearest, so 0.5 becomes 16384. -1 maps to -32767, which
            // means -32768 is never produced.
            pcm[i] = static_cast<std::int16_t>(std::lrint(v * 32767.0f));
        }
        // The element size 4 is one stereo frame. After the first short write, the `&&` skips
        // every later `fwrite`, while `frames` keeps counting.
        writeOk = writeOk && std::fwrite(pcm, 4, static_cast<std::size_t>(count), out) ==
                                 static_cast<std::size_t>(count);
        frames += static_cast<std::uint64_t>(count);
    });
    WriteWavHeader(out, static_cast<std::uint32_t>(options.sampleRate), frames);
    // `fclose` runs before `writeOk` is tested, so the file is closed in every case. A flush error
    // at close is reported too.
    writeOk = std::fclose(out) == 0 && writeOk;
    if (!writeOk) {
        std::fprintf(stderr, "zuvio-synth-render: write error on %s\n", outPath);
        return 1;
    }
    return 0;
}
