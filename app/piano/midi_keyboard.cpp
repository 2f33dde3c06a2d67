#include "app/piano/midi_keyboard.h"

#include "app/piano/piano_page_state.h"
#include "foundation/ui_mailbox.h"

#include <algorithm>

namespace zuvio {

PianoMidiConnection::PianoMidiConnection(std::unique_ptr<MidiKeyboardInput> input,
                                         UiMailbox* mailbox, PianoPageState* state)
    : input_(std::move(input)), mailbox_(mailbox), state_(state) {}

PianoMidiConnection::~PianoMidiConnection() {
    if (input_) input_->Close(); // no handler runs after this
}

void PianoMidiConnection::Update(bool pageShown, std::uint64_t now) {
    if (!input_) return;
    if (!pageShown) {
        if (input_->IsOpen()) {
            input_->Close();
            portName_.clear();
        }
        nextTry_ = 0;
    } else if (input_->IsOpen() && now >= nextTry_) {
        // An unplugged keyboard leaves its port open and silent: look for it every 2 s and
        // close it when it is gone, so the retries find it when it comes back.
        nextTry_ = now + kMidiRetryMs;
        const std::vector<std::string> ports = input_->Ports();
        if (std::find(ports.begin(), ports.end(), portName_) == ports.end()) {
            input_->Close();
            portName_.clear();
            nextTry_ = now;
            if (state_) releaseMidiNotes(*state_); // its note-offs will never come
        }
    }
    if (pageShown && !input_->IsOpen() && now >= nextTry_) {
        nextTry_ = now + kMidiRetryMs;
        std::weak_ptr<int> alive = alive_;
        UiMailbox* mailbox = mailbox_;
        PianoPageState* state = state_;
        const bool opened = input_->Open(
            [mailbox, state, alive](std::uint32_t packed) {
                mailbox->Post([state, alive, packed] {
                    if (!alive.expired()) onMidiInMessage(*state, packed);
                });
            },
            &portName_, &error_);
        if (opened) error_.clear();
    }
    if (state_) state_->midiOpen = input_->IsOpen();
}

} // namespace zuvio
