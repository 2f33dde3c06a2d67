// MIDI keyboard input through RtMidi on the ALSA sequencer.
// Implemented: listing input ports (the system's "Midi Through" and our own client's ports
// left out), opening the first one, short messages (1-3 bytes) packed for the piano page.
// Not implemented: port removal events (RtMidi's ALSA back end reports none; the caller looks
// at the port list every 2 s instead), system exclusive, timing and active-sensing messages
// (ignored at the source).

#include "platform/midi/midi_keyboards.h"

#include <RtMidi.h>

namespace zuvio {
namespace {

bool IsKeyboardPort(const std::string& name) {
    if (name.find("Midi Through") != std::string::npos) return false;
    // ALSA names a port "client:port client:port"; ours all belong to our client.
    return name.rfind(kMidiClientName, 0) != 0;
}

class RtMidiKeyboardInput final : public MidiKeyboardInput {
  public:
    explicit RtMidiKeyboardInput(std::unique_ptr<RtMidiIn> in) : in_(std::move(in)) {
        in_->ignoreTypes(true, true, true);
    }
    ~RtMidiKeyboardInput() override { Close(); }

    std::vector<std::string> Ports() override {
        std::vector<std::string> ports;
        try {
            const unsigned count = in_->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string name = in_->getPortName(i);
                if (IsKeyboardPort(name)) ports.push_back(name);
            }
        } catch (const RtMidiError&) {
        }
        return ports;
    }

    bool Open(Handler handler, std::string* portName, std::string* error) override {
        Close();
        try {
            const unsigned count = in_->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                const std::string name = in_->getPortName(i);
                if (!IsKeyboardPort(name)) continue;
                handler_ = std::move(handler);
                in_->setCallback(&RtMidiKeyboardInput::OnMessage, this);
                in_->openPort(i, "Piano In");
                if (portName) *portName = name;
                return true;
            }
            if (error) *error = "no MIDI keyboard connected";
        } catch (const RtMidiError& e) {
            if (error) *error = e.getMessage();
            Close();
        }
        return false;
    }

    void Close() override {
        try {
            if (in_->isPortOpen()) in_->closePort();
            in_->cancelCallback();
        } catch (const RtMidiError&) {
        }
        handler_ = nullptr;
    }

    bool IsOpen() const override { return in_->isPortOpen(); }

  private:
    // RtMidi's input thread.
    static void OnMessage(double, std::vector<unsigned char>* message, void* self) {
        if (!message || message->empty() || message->size() > 3) return;
        std::uint32_t packed = 0;
        for (std::size_t i = 0; i < message->size(); ++i)
            packed |= std::uint32_t{(*message)[i]} << (8 * i);
        auto* input = static_cast<RtMidiKeyboardInput*>(self);
        if (input->handler_) input->handler_(packed);
    }

    std::unique_ptr<RtMidiIn> in_;
    Handler handler_;
};

} // namespace

std::unique_ptr<MidiKeyboardInput> CreateMidiKeyboardInput() {
    try {
        auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kMidiClientName);
        return std::make_unique<RtMidiKeyboardInput>(std::move(in));
    } catch (const RtMidiError&) {
        return CreateNullMidiKeyboardInput();
    }
}

} // namespace zuvio
