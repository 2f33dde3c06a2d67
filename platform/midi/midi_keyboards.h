#pragma once
// MIDI keyboard inputs: RtMidi on the ALSA sequencer, or the null input where the sequencer
// is missing (no /dev/snd/seq, no sound modules in a container).

#include "app/piano/midi_keyboard.h"

#include <memory>

namespace zuvio {

// The ALSA sequencer input when the sequencer opens, else the null input.
std::unique_ptr<MidiKeyboardInput> CreateMidiKeyboardInput();
std::unique_ptr<MidiKeyboardInput> CreateNullMidiKeyboardInput();

// The client name our ports carry, so our own ports are never taken for a keyboard.
inline constexpr const char* kMidiClientName = "Zuvio";

} // namespace zuvio
