/*
 * Splits a packed short MIDI message into its status and data bytes, rejecting malformed ones and
 * zeroing any data byte the status does not use.
 */
#include "app/piano/midi_in_message.h"

namespace zuvio {

bool DecodeMidiInMessage(std::uint32_t packed, MidiInMessage& out) {
    const auto status = static_cast<std::uint8_t>(packed & 0xFF);
    const auto data1 = static_cast<std::uint8_t>((packed >> 8) & 0xFF);
    const auto data2 = static_cast<std::uint8_t>((packed >> 16) & 0xFF);
    if (!(status & 0x80)) return false;
    // Channel messages with one data byte: program change and channel pressure.
    const std::uint8_t type = status & 0xF0;
    // Status 0xF0 and above counts no data bytes, so packed 0x000000F8 decodes to {0xF8, 0, 0}.
    const int dataBytes = status >= 0xF0 ? 0 : (type == 0xC0 || type == 0xD0) ? 1 : 2;
    if (dataBytes >= 1 && (data1 & 0x80)) return false;
    if (dataBytes >= 2 && (data2 & 0x80)) return false;
    out = {status, dataBytes >= 1 ? data1 : std::uint8_t{0},
           dataBytes >= 2 ? data2 : std::uint8_t{0}};
    return true;
}

} // namespace zuvio
