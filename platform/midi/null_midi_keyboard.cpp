// No MIDI: lists no port and opens nothing.

#include "platform/midi/midi_keyboards.h"

namespace zuvio {
namespace {

// Stands in when the ALSA sequencer cannot be opened, so callers need no null checks; it never
// lists a port and never reports itself open.
class NullMidiKeyboardInput final : public MidiKeyboardInput {
  public:
    std::vector<std::string> Ports() override { return {}; }
    // Every call fails: the handler is dropped unused, the port name is left as it was, and the
    // error is written only when a pointer is given.
    bool Open(Handler, std::string*, std::string* error) override {
        if (error) *error = "no MIDI sequencer on this system";
        return false;
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
};

} // namespace

std::unique_ptr<MidiKeyboardInput> CreateNullMidiKeyboardInput() {
    return std::make_unique<NullMidiKeyboardInput>();
}

} // namespace zuvio
