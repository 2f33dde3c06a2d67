// Fuzz target: Standard MIDI File parsing.

#include "app/piano/piano_song.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto events = zuvio::ParseMidiSong({data, size});
    if (events) {
        // The parser must return events in time order, so an event earlier than the one before it
        // aborts the run as a crash.
        for (std::size_t i = 1; i < events->size(); ++i)
            if ((*events)[i].time < (*events)[i - 1].time) __builtin_trap();
    }
    return 0;
}
