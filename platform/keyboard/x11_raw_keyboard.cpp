// X11 keyboard backend: keys from every keyboard, whichever window has the focus.
//
// Implemented:
// - XInput2 raw key events (XI_RawKeyPress, XI_RawKeyRelease) selected on the root window
//   for the master devices, so each key arrives once; the physical device is the event's
//   source id.
// - The keyboard list from the slave keyboards; the XTEST keyboard is flagged as software.
//   Devices of one product (the "Device Product ID" property) form one group.
// - Key state for polling from XQueryKeymap.
// - X keycodes turned into virtual-key codes by the shared table of evdev codes
//   (key_code_table.h, X keycode − 8), never the desktop's keymap: numeric-pad keys stay
//   numeric-pad keys whatever Num Lock says.
// - Its own Display connection, opened and used only on the keyboard thread; Interrupt()
//   wakes the poll through an eventfd.
// - A lost X server (killed, session ended) ends the keyboard thread: libX11's default I/O
//   error handling calls exit() from whichever thread noticed, here the keyboard thread
//   while the interface thread still runs; our handlers report the loss and return instead.
// Not implemented:
// - Keyboards that share a product id (two identical keyboards) are one group.
// - X servers without XInput 2.2 (or keycodes that are not evdev's): Open() fails.
// - Wayland without Xwayland; under Xwayland only keys typed into X windows arrive.

#include "platform/keyboard/key_code_table.h"
#include "platform/keyboard/keyboard_backends.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace zuvio {

namespace {

// Process-wide, called before the display's own exit handler. Returning (instead of exiting,
// as libX11's default does) lets each connection's owner end in order.
int ReportLostXServer(Display* display) {
    std::fprintf(stderr, "Zuvio: the connection to the X server %s was lost\n",
                 DisplayString(display));
    return 0;
}

class X11RawKeyboard final : public KeyboardBackend {
  public:
    explicit X11RawKeyboard(std::string displayName)
        : displayName_(std::move(displayName)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~X11RawKeyboard() override {
        Close();
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool Open() override {
        if (wakeFd_ < 0) return false;
        display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
        if (display_ == nullptr) return false;
        lost_.store(false, std::memory_order_relaxed);
        XSetIOErrorHandler(ReportLostXServer);
        XSetIOErrorExitHandler(display_, &X11RawKeyboard::OnConnectionLost, this);
        int event = 0, error = 0;
        int major = 2, minor = 2;
        if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success) {
            Close();
            return false;
        }
        unsigned char keyBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(keyBits, XI_RawKeyPress);
        XISetMask(keyBits, XI_RawKeyRelease);
        unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchyBits, XI_HierarchyChanged);
        XIEventMask masks[2] = {
            {XIAllMasterDevices, sizeof(keyBits), keyBits},
            {XIAllDevices, sizeof(hierarchyBits), hierarchyBits},
        };
        raw_ = XISelectEvents(display_, DefaultRootWindow(display_), masks, 2) == Success;
        XSync(display_, False);
        return true;
    }

    bool RawEvents() const override { return raw_; }

    bool ConnectionLost() const override { return lost_.load(std::memory_order_relaxed); }

    void Wait(int timeoutMs, std::vector<KeyReport>* reports, bool* devicesChanged) override {
        *devicesChanged = false;
        if (display_ == nullptr || ConnectionLost()) return;
        if (XPending(display_) == 0) {
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            poll(fds, 2, timeoutMs);
            // The eventfd stays readable (Interrupt is sticky) so a stop is never missed.
        }
        while (!ConnectionLost() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
            if (!XGetEventData(display_, cookie)) continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                const uint8_t vk =
                    raw->detail >= 0 ? X11KeycodeToVk(static_cast<unsigned>(raw->detail)) : 0;
                if (vk != 0)
                    reports->push_back({static_cast<uint32_t>(raw->sourceid), vk, 0,
                                        cookie->evtype == XI_RawKeyPress});
            } else if (cookie->evtype == XI_HierarchyChanged) {
                *devicesChanged = true;
            }
            XFreeEventData(display_, cookie);
        }
    }

    void Interrupt() override {
        const uint64_t one = 1;
        if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof(one));
    }

    std::vector<KeyboardDeviceInfo> ListKeyboards() override {
        std::vector<KeyboardDeviceInfo> list;
        if (display_ == nullptr || ConnectionLost()) return list;
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            const XIDeviceInfo& device = devices[i];
            if (device.use != XISlaveKeyboard) continue;
            KeyboardDeviceInfo info;
            info.device = static_cast<uint32_t>(device.deviceid);
            info.name = device.name != nullptr ? device.name : "";
            info.software = IsXtest(device.deviceid, info.name);
            info.identifier = Identifier(device.deviceid, info.name);
            list.push_back(std::move(info));
        }
        if (devices != nullptr) XIFreeDeviceInfo(devices);
        return list;
    }

    bool QueryKeyState(std::array<uint8_t, 256>* down) override {
        down->fill(0);
        if (display_ == nullptr || ConnectionLost()) return false;
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        for (int code = 0; code < 256; ++code) {
            if ((keys[code / 8] & (1 << (code % 8))) == 0) continue;
            const uint8_t vk = X11KeycodeToVk(static_cast<unsigned>(code));
            if (vk != 0) (*down)[vk] = 1;
        }
        return true;
    }

    void Close() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        raw_ = false;
    }

  private:
    // Keyboard thread, from inside the Xlib call that found the connection gone. Xlib marks
    // the display dead, so the calls after it return at once; closing it later is safe.
    static void OnConnectionLost(Display*, void* self) {
        static_cast<X11RawKeyboard*>(self)->lost_.store(true, std::memory_order_relaxed);
    }

    // The X server marks the keyboards that XTEST types on with a property; older servers
    // only by name.
    bool IsXtest(int deviceid, const std::string& name) {
        if (name.find("XTEST") != std::string::npos) return true;
        const Atom property = XInternAtom(display_, "XTEST Device", True);
        if (property == None) return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XIGetProperty(display_, deviceid, property, 0, 1, False, AnyPropertyType,
                                         &type, &format, &items, &after, &data) == Success &&
                           type != None && items > 0 && data != nullptr && data[0] != 0;
        if (data != nullptr) XFree(data);
        return found;
    }

    // "usb:VVVV:PPPP" from the product id, so the key and media-key devices of one keyboard
    // form one group; else the device name.
    std::string Identifier(int deviceid, const std::string& name) {
        const Atom property = XInternAtom(display_, "Device Product ID", True);
        if (property != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            std::string id;
            if (XIGetProperty(display_, deviceid, property, 0, 2, False, XA_INTEGER, &type, &format,
                              &items, &after, &data) == Success &&
                type == XA_INTEGER && format == 32 && items == 2 && data != nullptr) {
                uint32_t ids[2] = {};
                std::memcpy(ids, data, sizeof(ids));
                char text[32];
                std::snprintf(text, sizeof(text), "usb:%04x:%04x", ids[0], ids[1]);
                id = text;
            }
            if (data != nullptr) XFree(data);
            if (!id.empty()) return id;
        }
        return "xi:" + name;
    }

    std::string displayName_;
    int wakeFd_ = -1;
    Display* display_ = nullptr;    // keyboard thread only
    std::atomic<bool> lost_{false}; // set on the keyboard thread, read by any
    int xiOpcode_ = 0;
    bool raw_ = false;
};

} // namespace

std::unique_ptr<KeyboardBackend> CreateX11RawKeyboard(std::string displayName) {
    return std::make_unique<X11RawKeyboard>(std::move(displayName));
}

} // namespace zuvio
