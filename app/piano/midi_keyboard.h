#pragma once
// MIDI keyboards for the piano page: the interface the platform implements (platform/midi:
// RtMidi on the ALSA sequencer, and a null one), and the connection that opens an input while
// the piano page shows, retries every 2 s while none is found, and closes it when the page
// hides. Messages reach the page's state on the UI thread through the mailbox.
//
// Mutual exclusion notes: PianoMidiConnection is UI-thread only. The input's handler runs on
// the MIDI library's thread; it only posts to the mailbox (and counts, for tests).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuvio {

class UiMailbox;
struct PianoPageState;

class MidiKeyboardInput {
  public:
    // Runs on the MIDI library's thread, once per short message (status | data1 << 8 |
    // data2 << 16).
    using Handler = std::function<void(std::uint32_t packed)>;
    virtual ~MidiKeyboardInput() = default;
    // The input ports a keyboard may sit on: the system's "Midi Through" and this program's
    // own ports are left out.
    virtual std::vector<std::string> Ports() = 0;
    // Opens the first of Ports(); false (and a reason) when there is none or it fails.
    virtual bool Open(Handler handler, std::string* portName, std::string* error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

inline constexpr std::uint64_t kMidiRetryMs = 2000;

class PianoMidiConnection {
  public:
    PianoMidiConnection(std::unique_ptr<MidiKeyboardInput> input, UiMailbox* mailbox,
                        PianoPageState* state);
    ~PianoMidiConnection();
    PianoMidiConnection(const PianoMidiConnection&) = delete;
    PianoMidiConnection& operator=(const PianoMidiConnection&) = delete;

    // UI thread, every frame: opens (retrying every 2 s) while the page shows, closes when it
    // hides. Keeps the state's midiOpen flag in step.
    void Update(bool pageShown, std::uint64_t now);
    bool IsOpen() const { return input_ && input_->IsOpen(); }
    const std::string& PortName() const { return portName_; }
    const std::string& LastError() const { return error_; }

  private:
    std::unique_ptr<MidiKeyboardInput> input_;
    UiMailbox* mailbox_;
    PianoPageState* state_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t nextTry_ = 0;
    std::string portName_, error_;
};

} // namespace zuvio
