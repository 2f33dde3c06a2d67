#pragma once
// What the background keyboard needs of the system: raw key reports from every keyboard
// (also while another program has the focus), the list of keyboards, and the key state for
// polling. The core owns this interface; platform/keyboard implements it.
//
// Every call except Interrupt() runs on the keyboard thread that BackgroundKeyboard starts,
// so an implementation keeps its own connection to the system and needs no lock of its own.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zuvio {

// One key change as the system reported it, already turned into the program's virtual-key
// code by a fixed table (never the desktop's keymap).
struct KeyReport {
    uint32_t device = 0; // the physical device that sent it (backend's id)
    uint8_t vk = 0;      // the program's virtual-key code
    // The code that the key state query shows for this key when it differs from vk (a
    // translated key); 0 when the same.
    uint8_t systemVk = 0;
    bool down = false;
};

// One keyboard device as the system lists it.
struct KeyboardDeviceInfo {
    uint32_t device = 0;
    // Devices with the same identifier are one physical keyboard (e.g. keys plus media keys).
    std::string identifier;
    std::string name;
    bool software = false; // a keyboard that programs type on (e.g. the XTEST keyboard)
};

class KeyboardBackend {
  public:
    virtual ~KeyboardBackend() = default;

    // Connects to the system. False: no input source at all (the thread then ends).
    virtual bool Open() = 0;
    // True while raw reports are delivered; false means polling alone supplies events.
    virtual bool RawEvents() const = 0;
    // Waits up to timeoutMs for reports or Interrupt(); appends what arrived. Sets
    // *devicesChanged when keyboards came or went.
    virtual void Wait(int timeoutMs, std::vector<KeyReport>* reports, bool* devicesChanged) = 0;
    // any thread: makes a running or the next Wait return at once.
    virtual void Interrupt() = 0;
    virtual std::vector<KeyboardDeviceInfo> ListKeyboards() = 0;
    // The system's key state by virtual-key code (1 = down). False when it cannot be read.
    virtual bool QueryKeyState(std::array<uint8_t, 256>* down) = 0;
    virtual void Close() = 0;
    // True once the connection to the system is gone for good (the X server went away): the
    // keyboard thread then ends instead of waiting on it.
    virtual bool ConnectionLost() const { return false; }
};

} // namespace zuvio
