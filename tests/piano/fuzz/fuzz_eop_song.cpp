// Fuzz target: EOP parsing. The input is taken as plaintext and scrambled here, so the
// fuzzer works on the structure rather than on the positional mask.

#include "app/piano/piano_song.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    zuvio::ApplyEopMask(bytes);
    auto events = zuvio::ParseEopSong(bytes);
    if (events) {
        for (std::size_t i = 1; i < events->size(); ++i)
            if ((*events)[i].time < (*events)[i - 1].time) __builtin_trap();
    }
    return 0;
}
