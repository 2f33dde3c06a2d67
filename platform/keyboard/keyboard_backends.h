#pragma once
// Where the background keyboard's raw reports come from. CreateKeyboardBackend picks the X11
// backend when a display is named and otherwise the null backend, which never opens, so the
// program starts and its status card says background keys are unavailable.

#include "app/soundboard/keyboard_backend.h"

#include <memory>
#include <string>

namespace zuvio {

// UI thread. Never null. *why (optional): which backend and, for the null one, why.
std::unique_ptr<KeyboardBackend> CreateKeyboardBackend(std::string* why = nullptr);
// displayName empty: $DISPLAY. Nothing connects before Open(), which runs on the keyboard thread.
std::unique_ptr<KeyboardBackend> CreateX11RawKeyboard(std::string displayName = {});
std::unique_ptr<KeyboardBackend> CreateNullKeyboardBackend();

} // namespace zuvio
