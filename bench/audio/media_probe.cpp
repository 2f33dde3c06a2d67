// zuvio-media-probe: the media codec from the command line, for media_codec_bench.sh.
//   zuvio-media-probe decode FILE        clip samples (s16le mono 48 kHz) to standard output
//   zuvio-media-probe mp3 INPUT OUTPUT   INPUT's audio as a clip, written as MP3
// Prints the clip's frame count to standard error.

#include "platform/media/media_codecs.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool decode = argc == 3 && std::strcmp(argv[1], "decode") == 0;
    const bool mp3 = argc == 4 && std::strcmp(argv[1], "mp3") == 0;
    if (!decode && !mp3) {
        std::fprintf(stderr, "usage: zuvio-media-probe decode FILE | mp3 INPUT OUTPUT\n");
        return 2;
    }
    auto codec = zuvio::CreateMediaCodec();
    zuvio::ClipData clip;
    zuvio::MediaResult result = codec->ReadClip(argv[2], 0, &clip);
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", argv[2], result.error.c_str());
        return 1;
    }
    std::fprintf(stderr, "frames %zu\n", clip.samples.size());
    if (decode) {
        const size_t written =
            std::fwrite(clip.samples.data(), sizeof(int16_t), clip.samples.size(), stdout);
        return written == clip.samples.size() ? 0 : 1;
    }
    result = codec->EncodeMp3(argv[3], clip.samples);
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", argv[3], result.error.c_str());
        return 1;
    }
    return 0;
}
