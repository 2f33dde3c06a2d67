#pragma once
// A song event for tests: time in ms, status and the two data bytes.

#include "app/piano/piano_song.h"

#include <cstdint>

namespace zuvio::test {

inline PianoSongEvent Ev(std::uint32_t time, std::uint8_t status, std::uint8_t d1,
                         std::uint8_t d2) {
    PianoSongEvent e;
    e.time = time;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    return e;
}

} // namespace zuvio::test
