// The X11 keyboard backend on a real X server (the test run starts Xvfb): a window of this
// test holds the focus, keys are typed through XTEST (and xdotool), and the background
// keyboard must still see every one of them, once, with the right virtual-key code.

#include "app/soundboard/background_keyboard.h"
#include "app/soundboard/key_event_word.h"
#include "platform/keyboard/keyboard_backends.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zuvio {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// A small window of ours with the input focus: the "game" in front.
class FocusedWindow {
  public:
    explicit FocusedWindow(Display* display) : display_(display) {
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XMapRaised(display_, window_);
        XEvent event;
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~FocusedWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    bool HasFocus() const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }
    // Key presses the window itself received so far (drains its queue).
    int KeyPressesSeen() {
        XSync(display_, False);
        XEvent event;
        while (XCheckTypedWindowEvent(display_, window_, KeyPress, &event))
            ++pressesSeen_;
        return pressesSeen_;
    }

  private:
    Display* display_;
    Window window_ = 0;
    int pressesSeen_ = 0;
};

class X11RawKeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || name[0] == '\0')
            GTEST_SKIP() << "cannot run: no DISPLAY (run under start_xvfb of scripts/services.sh)";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "cannot open DISPLAY " << name;
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor))
            << "the X server has no XTEST";
        window_ = std::make_unique<FocusedWindow>(display_);
        ASSERT_TRUE(window_->HasFocus());
        keyboard_ = std::make_unique<BackgroundKeyboard>(CreateX11RawKeyboard());
        ASSERT_TRUE(keyboard_->start([this] { wakes_.fetch_add(1); }));
    }
    void TearDown() override {
        if (keyboard_) keyboard_->stop();
        window_.reset();
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    void Key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // Waits for the next word; 0 when none came in time.
    uint32_t NextWord() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        uint32_t word = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (keyboard_->PopWord(&word)) return word;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }

    Display* display_ = nullptr;
    std::unique_ptr<FocusedWindow> window_;
    std::unique_ptr<BackgroundKeyboard> keyboard_;
    std::atomic<int> wakes_{0};
};

struct KeyCase {
    unsigned keycode; // X keycode (evdev + 8)
    uint8_t vk;
    const char* what;
};

TEST_F(X11RawKeyboardTest, KeysReachTheCoreWhileAnotherWindowHasTheFocus) {
    EXPECT_TRUE(keyboard_->rawInput());
    const KeyCase cases[] = {
        {24, 0x51, "Q"},
        {38, 0x41, "A"},
        {10, 0x31, "1"},
        {36, 0x0D, "Return"},
        {104, kNumpadEnterKey, "numeric-pad Enter"},
        {79, 0x67, "numeric-pad 7, not Home"},
        {110, 0x24, "Home"},
        {96, 0x7B, "F12"},
        {20, 0xBD, "minus"},
        {21, 0xBB, "equal"},
        {65, 0x20, "space"},
        {9, 0x1B, "Escape"},
        {105, 0xA3, "right Ctrl"},
        {50, 0xA0, "left Shift"},
        {133, 0x5B, "left Super"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Key(c.keycode, true);
        EXPECT_EQ(NextWord() & 0x1FF, kKeyWordDown | c.vk);
        Key(c.keycode, false);
        EXPECT_EQ(NextWord() & 0x1FF, uint32_t{c.vk});
    }
    EXPECT_TRUE(window_->HasFocus());
    EXPECT_EQ(window_->KeyPressesSeen(), static_cast<int>(std::size(cases)))
        << "the focused window did not get the keys: they were not typed into another window";
    EXPECT_GE(wakes_.load(), 1);
}

TEST_F(X11RawKeyboardTest, ModifierBitsComeWithTheKey) {
    Key(37, true); // left Ctrl
    EXPECT_EQ(NextWord() & 0x1FF, kKeyWordDown | 0xA2);
    Key(24, true);
    const KeyEvent q = UnpackKeyEvent(NextWord());
    EXPECT_EQ(q.vk, 0x51);
    EXPECT_TRUE(q.down);
    EXPECT_TRUE(q.ctrl);
    EXPECT_FALSE(q.shift);
    EXPECT_FALSE(q.alt);
    EXPECT_FALSE(q.front);
    Key(24, false);
    Key(37, false);
    EXPECT_EQ(NextWord() & 0x1FF, 0x51u);
    EXPECT_EQ(NextWord() & 0x1FF, 0xA2u);
}

TEST_F(X11RawKeyboardTest, RepeatedPressesGiveOneDownAndOneUp) {
    for (int i = 0; i < 5; ++i)
        Key(25, true); // W, pressed again and again as auto-repeat does
    Key(25, false);
    Key(26, true); // E: a marker that everything before it was seen
    Key(26, false);
    EXPECT_EQ(NextWord(), kKeyWordDown | 0x57);
    EXPECT_EQ(NextWord(), 0x57u);
    EXPECT_EQ(NextWord(), kKeyWordDown | 0x45);
    EXPECT_EQ(NextWord(), 0x45u);
}

TEST_F(X11RawKeyboardTest, XdotoolKeysArrive) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot run: xdotool is not installed";
    ASSERT_EQ(std::system("xdotool key --delay 0 t"), 0);
    EXPECT_EQ(NextWord() & 0x1FF, kKeyWordDown | 0x54);
    EXPECT_EQ(NextWord() & 0x1FF, 0x54u);
}

TEST_F(X11RawKeyboardTest, TheDeviceListHasTheXtestKeyboardAsSoftware) {
    const auto groups = keyboard_->devices();
    bool xtest = false;
    for (const KeyboardGroup& group : groups) {
        if (group.name.find("XTEST") == std::string::npos) continue;
        xtest = true;
        EXPECT_TRUE(group.software) << group.name;
        EXPECT_FALSE(group.devices.empty());
    }
    EXPECT_TRUE(xtest) << "no XTEST keyboard among " << groups.size() << " groups";
}

TEST_F(X11RawKeyboardTest, ChoosingTheXtestKeyboardKeepsItsKeysAndLearnFindsIt) {
    keyboard_->beginLearn();
    Key(27, true); // R: consumed, picks the keyboard
    Key(27, false);
    Key(28, true); // T: the marker
    const uint32_t word = NextWord();
    EXPECT_EQ(word, kKeyWordDown | 0x54) << "the learning press must not be posted";
    Key(28, false);
    EXPECT_EQ(NextWord(), 0x54u);
    ASSERT_GE(keyboard_->selection(), 0);
    const auto groups = keyboard_->devices();
    ASSERT_LT(static_cast<std::size_t>(keyboard_->selection()), groups.size());
    EXPECT_TRUE(groups[static_cast<std::size_t>(keyboard_->selection())].software);
}

// The backend alone, without the core's repeat removal: a key typed once is one press and
// one release report (the master devices only, never the slave again), from the XTEST device.
TEST_F(X11RawKeyboardTest, EachKeyIsReportedOnceFromItsSourceDevice) {
    keyboard_->stop();
    auto backend = CreateX11RawKeyboard();
    ASSERT_TRUE(backend->Open());
    ASSERT_TRUE(backend->RawEvents());
    uint32_t xtestDevice = 0;
    for (const KeyboardDeviceInfo& info : backend->ListKeyboards())
        if (info.software) xtestDevice = info.device;
    ASSERT_NE(xtestDevice, 0u);

    Key(24, true);
    Key(24, false);
    Key(26, true); // E: the marker
    std::vector<KeyReport> reports;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    auto sawMarker = [&] {
        for (const KeyReport& r : reports)
            if (r.vk == 0x45) return true;
        return false;
    };
    while (!sawMarker() && std::chrono::steady_clock::now() < deadline) {
        bool changed = false;
        backend->Wait(100, &reports, &changed);
    }
    ASSERT_TRUE(sawMarker());
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].vk, 0x51);
    EXPECT_TRUE(reports[0].down);
    EXPECT_EQ(reports[1].vk, 0x51);
    EXPECT_FALSE(reports[1].down);
    for (const KeyReport& r : reports)
        EXPECT_EQ(r.device, xtestDevice);

    // The key state shows E down by its virtual-key code.
    std::array<uint8_t, 256> state{};
    ASSERT_TRUE(backend->QueryKeyState(&state));
    EXPECT_EQ(state[0x45], 1);
    EXPECT_EQ(state[0x51], 0);
    Key(26, false);
    backend->Close();
}

// Interrupt wakes a Wait that would otherwise sleep for a minute, so stop() is prompt.
TEST_F(X11RawKeyboardTest, InterruptEndsAWait) {
    keyboard_->stop();
    auto backend = CreateX11RawKeyboard();
    ASSERT_TRUE(backend->Open());
    std::thread interrupter([&] { backend->Interrupt(); });
    std::vector<KeyReport> reports;
    bool changed = false;
    backend->Wait(60000, &reports, &changed); // returns at the interrupt, or the test times out
    interrupter.join();
    backend->Close();
}

TEST(X11RawKeyboardOpen, AMissingDisplayIsNotReady) {
    BackgroundKeyboard keyboard(CreateX11RawKeyboard(":987"));
    EXPECT_FALSE(keyboard.start());
    BackgroundKeyboard none(CreateNullKeyboardBackend());
    EXPECT_FALSE(none.start());
    EXPECT_FALSE(none.rawInput());
}

} // namespace
} // namespace zuvio
