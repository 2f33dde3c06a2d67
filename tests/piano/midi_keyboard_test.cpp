// MIDI keyboards: the connection's open, retry and close rules on a fake input, and a real
// keyboard through a virtual port of the ALSA sequencer where the machine has one.

#include "app/piano/midi_keyboard.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"
#include "foundation/ui_mailbox.h"
#include "platform/midi/midi_keyboards.h"

#include <RtMidi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace zuvio {
namespace {

// Fake input: Ports lists "Keys" only while available is true, and Open succeeds only then. The
// shared counter counts every Open call, failed ones included. Close drops the handler so later
// calls reach nothing.
struct FakeMidiInput final : MidiKeyboardInput {
    int* opens;
    bool available = false;
    bool open = false;
    Handler handler;
    explicit FakeMidiInput(int* counter) : opens(counter) {}
    std::vector<std::string> Ports() override {
        return available ? std::vector<std::string>{"Keys"} : std::vector<std::string>{};
    }
    bool Open(Handler h, std::string* name, std::string*) override {
        ++*opens;
        if (!available) return false;
        handler = std::move(h);
        open = true;
        *name = "Keys";
        return true;
    }
    void Close() override {
        open = false;
        handler = nullptr;
    }
    bool IsOpen() const override { return open; }
};

TEST(PianoMidiConnection, OpensWhileThePageShowsRetriesEveryTwoSecondsAndClosesOnHide) {
    PianoEngine engine;
    PianoPageState state;
    state.engine = &engine;
    state.pageShown = true;
    UiMailbox mailbox;
    int opens = 0;
    auto owned = std::make_unique<FakeMidiInput>(&opens);
    FakeMidiInput* input = owned.get();
    PianoMidiConnection midi(std::move(owned), &mailbox, &state);

    // Update takes the page's visibility and a clock in milliseconds; the 2 s gaps below are
    // measured on that clock.
    midi.Update(false, 0);
    EXPECT_EQ(opens, 0) << "nothing opens while the page is hidden";
    midi.Update(true, 10'000);
    EXPECT_EQ(opens, 1);
    // 11'999 is 1999 ms after the failed attempt at 10'000, one short of the gap. 12'000 reaches
    // exactly 2000 ms and retries.
    midi.Update(true, 11'999);
    EXPECT_EQ(opens, 1) << "no retry before 2 s";
    input->available = true;
    midi.Update(true, 12'000);
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(state.midiOpen);
    EXPECT_EQ(midi.PortName(), "Keys");

    // A note from the library's thread reaches the built-in synth once the UI thread drains.
    std::thread([&] { input->handler(0x90 | (64 << 8) | (100 << 16)); }).join();
    EXPECT_EQ(engine.keys.word[64].load() & 1u, 0u);
    mailbox.Drain([](const UiMessage&) {});
    EXPECT_EQ(engine.keys.word[64].load() & 1u, 1u);

    // Unplugged: the port leaves the list; the next look closes it and retries.
    input->available = false;
    // The port is still open here, so this note still arrives and key 70 is held.
    std::thread([&] { input->handler(0x90 | (70 << 8) | (100 << 16)); }).join();
    mailbox.Drain([](const UiMessage&) {});
    EXPECT_EQ(engine.keys.word[70].load() & 1u, 1u);
    // 13'000 is only 1000 ms after the look at 12'000, so nothing is checked. At 14'000 the
    // missing port is seen: the input closes, the retry fails, and held key 70 is released.
    midi.Update(true, 13'000);
    EXPECT_TRUE(input->IsOpen()) << "looked at only every 2 s";
    midi.Update(true, 14'000);
    EXPECT_FALSE(input->IsOpen());
    EXPECT_FALSE(state.midiOpen);
    EXPECT_EQ(opens, 3) << "a retry right away";
    EXPECT_EQ(engine.keys.word[70].load() & 1u, 0u) << "the unplugged keyboard's notes end";
    input->available = true;
    // 2 s after the failed retry at 14'000, the port is back and opens again.
    midi.Update(true, 16'000);
    EXPECT_TRUE(input->IsOpen());

    // Hiding the page closes the port regardless of the retry timing.
    midi.Update(false, 17'000);
    EXPECT_FALSE(input->IsOpen());
    EXPECT_FALSE(state.midiOpen);
}

// Needs the ALSA sequencer device and skips without it. One virtual port plays the keyboard. The
// other uses our own client name, and Ports must leave it out along with Midi Through. The 100 ms
// pauses give the sequencer time to show new ports and connect.
TEST(MidiKeyboardOnAlsa, AKeyboardOnAVirtualSequencerPortReachesTheHandler) {
    if (!std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq): the RtMidi input "
                        "cannot be tested against a virtual port here";
    std::unique_ptr<MidiKeyboardInput> input = CreateMidiKeyboardInput();
    RtMidiOut keyboard(RtMidi::LINUX_ALSA, "Test Piano");
    keyboard.openVirtualPort("Test Keys");
    RtMidiOut ours(RtMidi::LINUX_ALSA, kMidiClientName);
    ours.openVirtualPort("Own Out");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> ports = input->Ports();
    ASSERT_EQ(ports.size(), 1u) << "only the test keyboard; Midi Through and our port skipped";
    EXPECT_NE(ports[0].find("Test Keys"), std::string::npos);

    std::atomic<std::uint32_t> received{0};
    std::string name, error;
    ASSERT_TRUE(input->Open([&](std::uint32_t packed) { received.store(packed); }, &name, &error))
        << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<unsigned char> noteOn = {0x90, 60, 100};
    keyboard.sendMessage(&noteOn);
    // Polls for up to 200 × 5 ms, about one second, before checking what arrived.
    for (int i = 0; i < 200 && received.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Expects the same packing the handler receives: status in the low byte, key above it, then
    // velocity.
    EXPECT_EQ(received.load(), 0x90u | (60u << 8) | (100u << 16));
    input->Close();
    EXPECT_FALSE(input->IsOpen());
}

// Here the input is created before the skip check, and the test runs only where no sequencer
// exists. Open must fail with an error text, and Ports must come back empty.
TEST(MidiKeyboardOnAlsa, WithoutASequencerTheInputIsNullAndSaysWhy) {
    std::unique_ptr<MidiKeyboardInput> input = CreateMidiKeyboardInput();
    if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "the sequencer exists here";
    std::string name, error;
    EXPECT_FALSE(input->Open([](std::uint32_t) {}, &name, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(input->Ports().empty());
}

} // namespace
} // namespace zuvio
