// The keyboard backend for a session without a display: it never opens, so
// BackgroundKeyboard::start reports false and no thread keeps running.

#include "platform/keyboard/keyboard_backends.h"

#include <cstdlib>

namespace zuvio {

namespace {
class NullKeyboardBackend final : public KeyboardBackend {
  public:
    bool Open() override { return false; }
    bool RawEvents() const override { return false; }
    void Wait(int, std::vector<KeyReport>*, bool*) override {}
    void Interrupt() override {}
    std::vector<KeyboardDeviceInfo> ListKeyboards() override { return {}; }
    bool QueryKeyState(std::array<uint8_t, 256>*) override { return false; }
    void Close() override {}
};
} // namespace

std::unique_ptr<KeyboardBackend> CreateNullKeyboardBackend() {
    return std::make_unique<NullKeyboardBackend>();
}

std::unique_ptr<KeyboardBackend> CreateKeyboardBackend(std::string* why) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
        if (why != nullptr) *why = std::string("X11 raw keys on ") + display;
        return CreateX11RawKeyboard(display);
    }
    if (why != nullptr) *why = "no display: background keys unavailable";
    return CreateNullKeyboardBackend();
}

} // namespace zuvio
