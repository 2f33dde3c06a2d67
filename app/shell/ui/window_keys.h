#pragma once
// The window's own key events, for when no background keyboard runs: they come only while the
// window has the focus, and go through the same dispatch as background keys. UI thread.

#include <cstdint>

namespace zuvio {

class Session;
struct WindowEvents;

// Every turn of the frame loop: the window's key events as key event words, when they stand in
// for background keys.
void DispatchWindowKeys(Session& session, const WindowEvents& events);

// The virtual-key code of an SDL scancode (0 when not mapped), through the one table of
// physical key codes.
uint8_t SdlScancodeToVk(int scancode);

} // namespace zuvio
