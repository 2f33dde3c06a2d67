// piano-dense-song OUT.mid [SECONDS]: writes the benchmark song.

#include "bench/piano/dense_song.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

// Exits with status 2 and a usage line when no output path is given.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: piano-dense-song OUT.mid [SECONDS]\n");
        return 2;
    }
    // A missing, zero, negative or non-numeric SECONDS (atoi gives 0) falls back to 120 seconds.
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const auto bytes = zuvio::bench::DenseSongMidi(seconds > 0 ? seconds : 120);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Status 1 when opening or writing the file failed.
    return out ? 0 : 1;
}
