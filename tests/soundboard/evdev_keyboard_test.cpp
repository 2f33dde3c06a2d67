// The evdev backend and the one key code table. The device test makes a virtual keyboard
// through /dev/uinput where the machine allows it; elsewhere it says why it did not run.

#include "app/soundboard/background_keyboard.h"
#include "app/soundboard/key_event_word.h"
#include "platform/keyboard/key_code_table.h"
#include "platform/keyboard/keyboard_backends.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace zuvio {
namespace {

// Each evdev code must map to the virtual-key number named in `what`. Numeric-pad keys keep their
// numeric-pad values and never become the navigation keys printed on them. Codes with no entry,
// such as power or 700, give 0.
TEST(KeyCodeTable, KeysMapByPositionWhateverTheLayoutSays) {
    struct Case {
        unsigned evdev;
        uint8_t vk;
        const char* what;
    } cases[] = {
        {KEY_Q, 0x51, "Q"},
        {KEY_1, 0x31, "1"},
        {KEY_0, 0x30, "0"},
        {KEY_ENTER, 0x0D, "Enter"},
        {KEY_KPENTER, kNumpadEnterKey, "numeric-pad Enter"},
        {KEY_KP7, 0x67, "numeric-pad 7, never Home"},
        {KEY_KP0, 0x60, "numeric-pad 0, never Insert"},
        {KEY_KPDOT, 0x6E, "numeric-pad ., never Delete"},
        {KEY_KPPLUS, 0x6B, "numeric-pad +"},
        {KEY_KPMINUS, 0x6D, "numeric-pad -"},
        {KEY_HOME, 0x24, "Home"},
        {KEY_MINUS, 0xBD, "-"},
        {KEY_EQUAL, 0xBB, "="},
        {KEY_BACKSLASH, 0xDC, "\\"},
        {KEY_F12, 0x7B, "F12"},
        {KEY_F24, 0x87, "F24"},
        {KEY_LEFTCTRL, 0xA2, "left Ctrl"},
        {KEY_RIGHTALT, 0xA5, "right Alt"},
        {KEY_LEFTMETA, 0x5B, "left Super"},
        {KEY_NUMLOCK, 0x90, "Num Lock"},
        {KEY_MUTE, 0xAD, "mute"},
        {KEY_POWER, 0, "power: not a key of ours"},
        {700, 0, "beyond the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EvdevCodeToVk(c.evdev), c.vk);
        // The same table serves X11, so, for example, 700 + 8 = 708 also gives 0.
        EXPECT_EQ(X11KeycodeToVk(c.evdev + 8), c.vk) << "X keycodes are evdev codes plus 8";
    }
    // Keycode 3 lies below the offset of 8, so it has no evdev code and gives 0.
    EXPECT_EQ(X11KeycodeToVk(3), 0);
}

// Value 1 is a press and 0 a release, and both keep the device number they were given. Value 2,
// the kernel's auto-repeat, and every non-key or mouse-button event decode to nothing.
TEST(EvdevEvents, PressesAndReleasesOnlyNoRepeats) {
    const auto press = DecodeEvdevEvent(EV_KEY, KEY_KP5, 1, 7);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->vk, 0x65);
    EXPECT_TRUE(press->down);
    EXPECT_EQ(press->device, 7u);
    const auto release = DecodeEvdevEvent(EV_KEY, KEY_KP5, 0, 7);
    ASSERT_TRUE(release);
    EXPECT_FALSE(release->down);
    EXPECT_FALSE(DecodeEvdevEvent(EV_KEY, KEY_KP5, 2, 7)) << "kernel auto-repeat";
    EXPECT_FALSE(DecodeEvdevEvent(EV_MSC, MSC_SCAN, 0x70014, 7));
    EXPECT_FALSE(DecodeEvdevEvent(EV_SYN, SYN_REPORT, 0, 7));
    EXPECT_FALSE(DecodeEvdevEvent(EV_KEY, BTN_LEFT, 1, 7)) << "a mouse button";
}

// Going by the test name, the second field marks a Wayland session. An empty display string leaves
// evdev as the only backend in either case.
TEST(KeyboardBackendChoice, X11FirstUnderXEvdevFirstUnderWaylandEvdevOnAConsole) {
    using K = KeyboardBackendKind;
    EXPECT_EQ(KeyboardBackendOrder({":0", false}), (std::vector<K>{K::X11, K::Evdev}));
    EXPECT_EQ(KeyboardBackendOrder({":0", true}), (std::vector<K>{K::Evdev, K::X11}))
        << "Xwayland reports only keys typed into X windows";
    EXPECT_EQ(KeyboardBackendOrder({"", true}), (std::vector<K>{K::Evdev}));
    EXPECT_EQ(KeyboardBackendOrder({"", false}), (std::vector<K>{K::Evdev}));
}

// The plain file counts as a node but not as a readable keyboard, so starting the backend on this
// folder fails.
TEST(EvdevKeyboard, AFolderWithoutKeyboardsDoesNotOpen) {
    char dir[] = "/tmp/zuvio-evdev-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string node = std::string(dir) + "/event0"; // a plain file: not a device
    // open with O_CREAT makes an empty file, and its descriptor is closed at once.
    close(open(node.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(ProbeEvdevKeyboards(dir).readableKeyboards, 0);
    EXPECT_EQ(ProbeEvdevKeyboards(dir).nodes, 1);
    BackgroundKeyboard keyboard(CreateEvdevKeyboard(dir));
    EXPECT_FALSE(keyboard.start());
    // The EXPECTs above do not return early, so the file and folder are always removed once
    // mkdtemp has succeeded.
    unlink(node.c_str());
    rmdir(dir);
}

// A virtual keyboard made through uinput; its events come back through /dev/input.
class VirtualKeyboard {
  public:
    // Opens uinput, enables key events for six keys, names the device and creates it. On a failure
    // it writes the reason into `why` and returns false. An open descriptor is then released only
    // by the destructor.
    bool Create(std::string* why) {
        fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            *why = std::string("/dev/uinput: ") + std::strerror(errno);
            return false;
        }
        // Only keys enabled here can be emitted; the test presses Q, numeric-pad 7 and numeric-pad
        // Enter.
        ioctl(fd_, UI_SET_EVBIT, EV_KEY);
        for (int key : {KEY_Q, KEY_A, KEY_1, KEY_KP7, KEY_KPENTER, KEY_LEFTCTRL})
            ioctl(fd_, UI_SET_KEYBIT, key);
        uinput_setup setup{};
        setup.id.bustype = BUS_USB;
        setup.id.vendor = 0x1234;
        setup.id.product = 0x5678;
        std::strcpy(setup.name, "Zuvio test keyboard");
        // UI_DEV_SETUP must come before UI_DEV_CREATE, because the device is created with the
        // identity set up here.
        if (ioctl(fd_, UI_DEV_SETUP, &setup) < 0 || ioctl(fd_, UI_DEV_CREATE) < 0) {
            *why = std::string("cannot create a uinput device: ") + std::strerror(errno);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // udev makes the node
        return true;
    }
    // fd_ stays -1 when open failed, so there is nothing to destroy or close.
    ~VirtualKeyboard() {
        if (fd_ >= 0) {
            ioctl(fd_, UI_DEV_DESTROY);
            close(fd_);
        }
    }
    // Every key event is followed by a SYN_REPORT, which ends the report so readers get the key.
    void Key(int code, int value) {
        Emit(EV_KEY, code, value);
        Emit(EV_SYN, SYN_REPORT, 0);
    }

  private:
    void Emit(int type, int code, int value) {
        input_event e{};
        e.type = static_cast<uint16_t>(type);
        e.code = static_cast<uint16_t>(code);
        e.value = value;
        // The write's result is ignored; a lost event shows up as a timeout in `next`.
        [[maybe_unused]] const ssize_t n = write(fd_, &e, sizeof(e));
    }
    int fd_ = -1;
};

// The test is skipped, with the reason, when uinput cannot be used or when no keyboard under
// /dev/input is readable by this user.
TEST(EvdevKeyboard, AVirtualKeyboardsKeysArriveOnceEach) {
    VirtualKeyboard device;
    std::string why;
    if (!device.Create(&why))
        GTEST_SKIP() << "cannot run here: " << why << " (needs the uinput module and access to it)";
    if (ProbeEvdevKeyboards().readableKeyboards == 0)
        GTEST_SKIP() << "cannot run here: /dev/input has no keyboard this user can read";
    BackgroundKeyboard keyboard(CreateEvdevKeyboard());
    ASSERT_TRUE(keyboard.start());
    EXPECT_TRUE(keyboard.rawInput());
    bool listed = false;
    for (const KeyboardGroup& g : keyboard.devices())
        listed = listed || g.name == "Zuvio test keyboard";
    EXPECT_TRUE(listed);

    // Polls PopWord every 2 ms for up to 5 s. It returns 0 on timeout, which matches none of the
    // expected words.
    auto next = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        uint32_t word = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (keyboard.PopWord(&word)) return word;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0u;
    };
    // A press, two repeats and a release must give exactly two words, down and then up, because
    // value 2 is dropped in decoding.
    device.Key(KEY_Q, 1);
    device.Key(KEY_Q, 2); // kernel repeats
    device.Key(KEY_Q, 2);
    device.Key(KEY_Q, 0);
    // The mask keeps only the low nine bits, the part of the word holding the key number and the
    // down flag that the expectation compares.
    EXPECT_EQ(next() & 0x1FF, kKeyWordDown | 0x51);
    EXPECT_EQ(next() & 0x1FF, 0x51u);
    device.Key(KEY_KP7, 1);
    device.Key(KEY_KP7, 0);
    EXPECT_EQ(next() & 0x1FF, kKeyWordDown | 0x67);
    EXPECT_EQ(next() & 0x1FF, 0x67u);
    device.Key(KEY_KPENTER, 1);
    device.Key(KEY_KPENTER, 0);
    EXPECT_EQ(next() & 0x1FF, kKeyWordDown | kNumpadEnterKey);
    EXPECT_EQ(next() & 0x1FF, uint32_t{kNumpadEnterKey});
    keyboard.stop();
}

} // namespace
} // namespace zuvio
