// The keyboard backend for a session where nothing reports keys: it never opens, so
// BackgroundKeyboard::start reports false and no thread keeps running. Also the choice of
// backend for the session.

#include "platform/keyboard/keyboard_backends.h"

#include <cstdlib>
#include <cstring>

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

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}
} // namespace

std::unique_ptr<KeyboardBackend> CreateNullKeyboardBackend() {
    return std::make_unique<NullKeyboardBackend>();
}

KeyboardSession CurrentKeyboardSession() {
    KeyboardSession session;
    if (Set("DISPLAY")) session.x11Display = std::getenv("DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    session.wayland =
        Set("WAYLAND_DISPLAY") || (type != nullptr && std::strcmp(type, "wayland") == 0);
    return session;
}

std::vector<KeyboardBackendKind> KeyboardBackendOrder(const KeyboardSession& session) {
    const bool x11 = !session.x11Display.empty();
    if (session.wayland) {
        if (x11) return {KeyboardBackendKind::Evdev, KeyboardBackendKind::X11};
        return {KeyboardBackendKind::Evdev};
    }
    if (x11) return {KeyboardBackendKind::X11, KeyboardBackendKind::Evdev};
    return {KeyboardBackendKind::Evdev};
}

const char* KeyboardBackendName(KeyboardBackendKind kind) {
    return kind == KeyboardBackendKind::X11 ? "XInput2" : "evdev";
}

std::unique_ptr<KeyboardBackend> CreateKeyboardBackend(KeyboardBackendKind kind,
                                                       const KeyboardSession& session) {
    if (kind == KeyboardBackendKind::X11) return CreateX11RawKeyboard(session.x11Display);
    return CreateEvdevKeyboard();
}

std::unique_ptr<KeyboardBackend> CreateKeyboardBackend(std::string* why) {
    const KeyboardSession session = CurrentKeyboardSession();
    const std::vector<KeyboardBackendKind> order = KeyboardBackendOrder(session);
    const KeyboardBackendKind first = order.front();
    if (first == KeyboardBackendKind::Evdev && ProbeEvdevKeyboards().readableKeyboards == 0 &&
        order.size() == 1) {
        if (why != nullptr) *why = "no display and no readable keyboard device";
        return CreateNullKeyboardBackend();
    }
    if (why != nullptr) *why = KeyboardBackendName(first);
    return CreateKeyboardBackend(first, session);
}

} // namespace zuvio
