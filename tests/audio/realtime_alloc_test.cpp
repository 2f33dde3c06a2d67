// The real-time paths allocate nothing: both engine callbacks (with voices, the microphone,
// Hear my voice and an instrument source at work) and a synth render. Every operator new on
// the calling thread is counted while a check runs.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "app/piano/soundfont_synth.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/audio/fake_voices.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace zuvio {
namespace {

using test::AllocationsDuring;

// Every other test expects zero, so this one proves the counter sees a plain new and delete on the
// calling thread.
TEST(RealtimeAllocation, TheCounterSeesAnAllocation) {
    // The check must be able to fail.
    EXPECT_GT(AllocationsDuring([] { delete new std::vector<int>(8); }), 0);
}

// An instrument source that renders through a real synth under its own lock.
struct SynthSource final : PeriodSource {
    // Owned here; the test checks it for null before rendering.
    std::unique_ptr<SoundFontSynth> synth;
    // Held for each render, so the test goes through a lock the way the real instrument source
    // does.
    std::mutex lock;
    // Sized once for kPeriodFrames stereo frames so no render has to grow it; frames passed in
    // must not exceed kPeriodFrames.
    std::vector<float> scratch = std::vector<float>(kPeriodFrames * 2);
    void RenderPeriod(VoicePath, float* out, uint32_t frames, float gain) override {
        std::lock_guard<std::mutex> guard(lock);
        // Only the part this period uses is zeroed, because renderSynth adds into its buffer.
        std::fill(scratch.begin(), scratch.begin() + frames * 2, 0.0f);
        renderSynth(*synth, scratch.data(), static_cast<int>(frames));
        // Adds into out scaled by gain, so what earlier sources wrote stays in the mix.
        for (uint32_t i = 0; i < frames * 2; ++i)
            out[i] += gain * scratch[i];
    }
    void SkipPeriod(VoicePath, uint32_t) override {}
};

// Builds a one-sample instrument from 48000 samples at 48000 Hz (one second); 0.0576 radians per
// sample gives 0.0576 × 48000 / 2π ≈ 440 Hz, at amplitude 0.5.
std::unique_ptr<SoundFontSynth> SineInstrument() {
    std::vector<float> sine(48000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * static_cast<float>(std::sin(i * 0.0576));
    auto synth = makeSingleSampleSynth(sine.data(), sine.size(), 48000, "sine");
    // setOutput runs only on a synth that was built; callers check for null themselves.
    if (synth) setOutput(*synth, kStereoInterleaved, 48000.0f, 0.0f);
    return synth;
}

TEST(RealtimeAllocation, EngineCallbacksAllocateNothing) {
    test::FakeSoundSystem system;
    system.scan.render = {test::Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                          test::Endpoint("spk", "Speakers", true)};
    system.scan.capture = {test::Endpoint("mic", "USB Mic", true)};
    AudioEngine engine(test::FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    ASSERT_TRUE(devices.Start());
    engine.SetHearMyVoice(true);

    test::FakeVoices voices;
    SynthSource piano;
    piano.synth = SineInstrument();
    ASSERT_NE(piano.synth, nullptr);
    ASSERT_TRUE(noteOn(*piano.synth, 0, 60, 0.8f));
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, &voices));
    ASSERT_TRUE(engine.AddSource(MixStage::Instruments, &piano));
    voices.Play(1 << 20);

    // The input is 0.25 everywhere so the microphone path carries signal; out is sized once before
    // counting starts.
    std::vector<float> in(kPeriodFrames * 2, 0.25f), out(kPeriodFrames * 2);
    // Each Hear Music setting is counted on its own, and the message names the one that allocated.
    for (bool hearMusic : {true, false}) {
        engine.SetHearMusic(hearMusic);
        EXPECT_EQ(AllocationsDuring([&] {
                      // Eight rounds of both callbacks, so an allocation on any later period is
                      // counted too, not just the first.
                      for (int i = 0; i < 8; ++i) {
                          engine.DuplexCallback(out.data(), in.data(), kPeriodFrames);
                          engine.HeadphoneCallback(out.data(), kPeriodFrames);
                      }
                  }),
                  0)
            << "hear music " << hearMusic;
    }
    // A nonzero peak shows the counted callbacks really mixed the sources rather than skipping
    // them.
    EXPECT_GT(engine.CablePeak(), 0.0f); // the voices and the instrument did sound
    // The sources go before piano and voices are destroyed, since those locals die before engine
    // does.
    engine.RemoveSource(&piano);
    engine.RemoveSource(&voices);
}

// The slot set's voice loop on every path it has: plain playback, DJ mode with a loop and an
// echo line, a stop fade, a reverse rewind, and the silent advance of Hear Music off.
TEST(RealtimeAllocation, SlotSetVoicesAllocateNothing) {
    test::FakeSoundSystem system;
    system.scan.render = {test::Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                          test::Endpoint("usb", "USB Headset", true)};
    system.scan.capture = {test::Endpoint("mic", "USB Mic", true)};
    AudioEngine engine(test::FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(false));
    devices.SetSelections("vb", "mic", "usb");
    ASSERT_TRUE(devices.Start());

    // The fake codec serves each clip from memory under the profile path, so no file has to exist;
    // each clip is 10 × 48000 samples of 5000.
    auto codec = std::make_shared<test::FakeMediaCodec>();
    SlotSet slots(codec);
    slots.SetProfileFolder("/nonexistent-profile");
    std::array<SoundSlot, kSlotCount> assignment;
    for (int i = 0; i < 5; ++i) {
        assignment[i].file = "clip" + std::to_string(i) + ".wav";
        codec->AddClip(std::filesystem::path("/nonexistent-profile") / assignment[i].file,
                       std::vector<int16_t>(10 * 48000, 5000));
    }
    slots.SetMemorySaver(false);
    slots.LoadProfileSlots(assignment);
    // The load finishes, with up to 10 s allowed, before any callback is counted, so its work
    // falls outside the measured span.
    ASSERT_TRUE(slots.WaitUntilIdle(std::chrono::seconds(10)));
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, &slots));
    slots.SetAutoStop(false);
    VoiceFxSet echo;
    echo[VoiceFx::Echo] = 1.0f;
    // Slot 1 gets full echo and a loop from 0.1 to 0.2, and DJ mode is on, giving the DJ path.
    slots.SetFx(1, echo, false);
    slots.SetLoop(1, true, 0.1, 0.2);
    slots.SetDjMode(true);
    for (int i = 0; i < 5; ++i)
        slots.PlaySlot(i);
    // Slot 2 is stopped with a fade and slot 3 is sought to 5.0 and then rewound in reverse, so
    // both paths are active while counting.
    slots.PlaySlotToggle(2, true); // stop fade
    slots.SeekSlot(3, 5.0, false);
    slots.RewindSlot(3, true);

    std::vector<float> in(kPeriodFrames * 2, 0.1f), out(kPeriodFrames * 2);
    for (bool hearMusic : {true, false}) {
        engine.SetHearMusic(hearMusic);
        EXPECT_EQ(AllocationsDuring([&] {
                      for (int i = 0; i < 8; ++i) {
                          engine.DuplexCallback(out.data(), in.data(), kPeriodFrames);
                          engine.HeadphoneCallback(out.data(), kPeriodFrames);
                      }
                  }),
                  0)
            << "hear music " << hearMusic;
    }
    // Slot 0 still playing shows the plain path ran through every counted period.
    EXPECT_TRUE(slots.QuerySlot(0, false).playing);
    EXPECT_GT(engine.CablePeak(), 0.0f);
    engine.RemoveSource(&slots);
}

TEST(RealtimeAllocation, SynthRenderAllocatesNothing) {
    struct Case {
        const char* what;
        std::unique_ptr<SoundFontSynth> synth;
    };
    std::vector<Case> cases;
    cases.push_back({"one-sample instrument", SineInstrument()});
    // The bank is optional: without it a note is printed and only the sine instrument is checked.
    const std::filesystem::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (std::filesystem::exists(bank)) {
        cases.push_back({"General MIDI bank", loadBankFile(bank)});
    } else {
        std::printf("note: %s is missing (make deps installs it); only the one-sample "
                    "instrument is checked\n",
                    bank.c_str());
    }
    for (Case& c : cases) {
        // Zeroed once per case and never cleared, since each render adds into it.
        std::vector<float> out(kPeriodFrames * 2, 0.0f); // renders add into it
        ASSERT_NE(c.synth, nullptr) << c.what;
        SoundFontSynth& s = *c.synth;
        setOutput(s, kStereoInterleaved, 48000.0f, 0.0f);
        // Keys 48, 51 … 69 give eight held notes on channel 0.
        for (int key = 48; key < 72; key += 3)
            ASSERT_TRUE(noteOn(s, 0, key, 0.7f)) << c.what;
        // Sixteen renders with the notes held, then noteOffAll and one more render, so the release
        // path is counted as well.
        EXPECT_EQ(AllocationsDuring([&] {
                      for (int i = 0; i < 16; ++i)
                          renderSynth(s, out.data(), static_cast<int>(kPeriodFrames));
                      noteOffAll(s);
                      renderSynth(s, out.data(), static_cast<int>(kPeriodFrames));
                  }),
                  0)
            << c.what;
        // Because out accumulates every render, any render that produced sound leaves a nonzero
        // peak.
        float peak = 0.0f;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.0f) << c.what << ": the notes sounded";
    }
}

} // namespace
} // namespace zuvio
