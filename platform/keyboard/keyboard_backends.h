#pragma once
// Where the background keyboard's raw reports come from, and in which order the program tries
// them: in an X11 session the X server's raw keys (XInput2) first, then the kernel's event
// devices (evdev); in a Wayland session evdev first, since Xwayland reports only keys typed
// into X windows; on a console evdev alone. The null backend never opens, so the program
// starts and its status card says background keys are unavailable.

#include "app/soundboard/keyboard_backend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvio {

enum class KeyboardBackendKind { X11, Evdev };

struct KeyboardSession {
    std::string x11Display; // $DISPLAY
    bool wayland = false;   // $WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland
};
// From the environment.
KeyboardSession CurrentKeyboardSession();
// The backends worth trying, best first.
std::vector<KeyboardBackendKind> KeyboardBackendOrder(const KeyboardSession& session);
// Shown beside the status: "XInput2", "evdev".
const char* KeyboardBackendName(KeyboardBackendKind kind);
std::unique_ptr<KeyboardBackend> CreateKeyboardBackend(KeyboardBackendKind kind,
                                                       const KeyboardSession& session);

// UI thread. Never null: the first of the order, else the null backend. *why (optional):
// which backend and, for the null one, why.
std::unique_ptr<KeyboardBackend> CreateKeyboardBackend(std::string* why = nullptr);
// displayName empty: $DISPLAY. Nothing connects before Open(), which runs on the keyboard thread.
std::unique_ptr<KeyboardBackend> CreateX11RawKeyboard(std::string displayName = {});
// directory: where the event nodes are ("/dev/input").
std::unique_ptr<KeyboardBackend> CreateEvdevKeyboard(std::string directory = "/dev/input");
std::unique_ptr<KeyboardBackend> CreateNullKeyboardBackend();

// What the event devices allow this user.
struct EvdevAccess {
    int nodes = 0;             // event* nodes present
    int denied = 0;            // nodes this user may not open
    int readableKeyboards = 0; // keyboards this user can read
};
EvdevAccess ProbeEvdevKeyboards(const std::string& directory = "/dev/input");

// One evdev event as a key report: key presses and releases of mapped keys; auto-repeat
// (value 2) and everything else give nothing.
std::optional<KeyReport> DecodeEvdevEvent(uint16_t type, uint16_t code, int32_t value,
                                          uint32_t device);

} // namespace zuvio
