#pragma once
// Short MIDI input messages (packed status | data1 << 8 | data2 << 16, as MIDI input APIs
// deliver them).

#include <cstdint>

namespace zuvio {

struct MidiInMessage {
    std::uint8_t status = 0, data1 = 0, data2 = 0;
};

// False for a message that must be ignored: no status bit, or a data byte with bit 7 set
// (a corrupted or truncated message would otherwise become note 200 or velocity 255).
bool DecodeMidiInMessage(std::uint32_t packed, MidiInMessage& out);

} // namespace zuvio
