// The engine over a fake sound system whose streams run one period when asked: routing,
// gains and clamps, the microphone ring, and voices when the headphone path is down.

#include "app/audio/audio_devices.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/fake_voices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zuvio {
namespace {

using test::Endpoint;
using test::FakeFactory;
using test::FakeSoundSystem;
using test::FakeVoices;

std::vector<float> Constant(float left, float right, uint32_t frames = kPeriodFrames) {
    std::vector<float> v(frames * 2);
    for (uint32_t k = 0; k < frames; ++k) {
        v[2 * k] = left;
        v[2 * k + 1] = right;
    }
    return v;
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        system.scan.render = {Endpoint("own_cable", "Zuvio Virtual Cable Input"),
                              Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                              Endpoint("spk", "Speakers", true), Endpoint("usb", "USB Headset")};
        system.scan.capture = {Endpoint("usb_mic", "USB Mic", true),
                               Endpoint("own_mic", "Zuvio Virtual Microphone")};
    }
    // Scans, applies the selections at these list positions (cable, mic, headphones; 0 is
    // the pseudo-entry) and starts.
    void Start(int cable, int mic, int headphones) {
        ASSERT_TRUE(devices.Rescan(false));
        const EndpointCatalogue& cat = devices.catalogue;
        devices.SetSelections(IdAt(cat.renderList, cable), IdAt(cat.captureList, mic),
                              IdAt(cat.renderList, headphones));
        ASSERT_TRUE(devices.Start());
        ASSERT_NE(system.Duplex(), nullptr);
    }

    FakeSoundSystem system;
    AudioEngine engine{FakeFactory(system)};
    AudioDevices devices{engine};
};

TEST_F(EngineTest, RoutingFollowsTheCableThatActuallyPlays) {
    struct Case {
        const char* what;
        int cable;
        int mic;
        bool passThrough;
        float cableMaster;
    };
    const Case cases[] = {
        {"VB cable, real mic", 2, 1, true, 0.5f},
        {"own cable, real mic", 1, 1, true, 0.5f},
        {"own cable, own virtual mic: no loop", 1, 2, false, 0.5f},
        {"VB cable, own virtual mic", 2, 2, true, 0.5f},
        {"pseudo-entry cable: silent", 0, 1, false, 0.0f},
        {"speakers are no cable: silent", 3, 1, false, 0.0f},
    };
    for (const Case& c : cases) {
        engine.StopAudio();
        Start(c.cable, c.mic, 4);
        EXPECT_EQ(engine.MicPassThrough(), c.passThrough) << c.what;
        EXPECT_FLOAT_EQ(engine.CableMaster(), c.cableMaster) << c.what;
        // The headphones keep the user's master whatever the cable does.
        EXPECT_FLOAT_EQ(engine.HeadphoneMaster(), 0.5f) << c.what;
    }
    // The cable path goes silent as soon as its stream is gone.
    system.Duplex()->Lose();
    engine.UpdateRouting();
    EXPECT_FLOAT_EQ(engine.CableMaster(), 0.0f);
    EXPECT_FALSE(engine.IsRunning());
}

TEST_F(EngineTest, WithoutACableTheDuplexStillRunsButTheCableIsSilent) {
    Start(0, 1, 4);
    engine.SetHearMyVoice(true);
    const auto mic = Constant(0.3f, 0.3f);
    const auto cableOut = system.Duplex()->RunPeriod(mic.data());
    for (float s : cableOut)
        ASSERT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(engine.MicPeak(), 0.3f); // the meter still moves
    // and Hear my voice still reaches the headphones at the user's master
    const auto ears = system.Headphones()->RunPeriod();
    EXPECT_NEAR(ears[0], 0.3f * 0.5f, 1e-6);
}

TEST_F(EngineTest, DuplexMixesVoicesAndMicrophoneThenScalesAndClamps) {
    FakeVoices voices;
    engine.AddSource(MixStage::Voices, &voices);
    Start(2, 1, 4);
    engine.SetMasterVolumePercent(80);
    struct Case {
        float micPercent;
        float micLeft, micRight;
        float expectLeft, expectRight;
    };
    const Case cases[] = {
        {100, 0.5f, -0.25f, (0.25f + 0.5f) * 0.8f, (0.25f - 0.25f) * 0.8f},
        {200, 0.5f, -0.25f, 1.0f, (0.25f - 0.5f) * 0.8f}, // (0.25 + 1.0) × 0.8 clamps to 1
        {500, -0.9f, 0.0f, -1.0f, 0.25f * 0.8f},          // clamps at the bottom too
        {1e6f, 0.1f, 0.1f, (0.25f + 0.5f) * 0.8f, (0.25f + 0.5f) * 0.8f}, // gain ≤ 5
        {0, 0.9f, 0.9f, 0.25f * 0.8f, 0.25f * 0.8f},
    };
    for (const Case& c : cases) {
        voices.Play(1 << 20);
        engine.SetMicVolumePercent(c.micPercent);
        const auto mic = Constant(c.micLeft, c.micRight);
        const auto out = system.Duplex()->RunPeriod(mic.data());
        EXPECT_NEAR(out[0], c.expectLeft, 1e-6) << c.micPercent;
        EXPECT_NEAR(out[1], c.expectRight, 1e-6) << c.micPercent;
        EXPECT_NEAR(out[2 * (kPeriodFrames - 1)], c.expectLeft, 1e-6) << c.micPercent;
        EXPECT_NEAR(engine.CablePeak(), 0.25f * 0.8f, 1e-6);
        const float gain = std::min(c.micPercent / 100.0f, 5.0f);
        EXPECT_NEAR(engine.MicPeak(), gain * std::max(std::fabs(c.micLeft), std::fabs(c.micRight)),
                    1e-5);
    }
    // NaN and infinity leave the values as they were.
    engine.SetMicVolumePercent(std::numeric_limits<float>::quiet_NaN());
    engine.SetMasterVolumePercent(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(engine.MicGain(), 0.0f);
    EXPECT_FLOAT_EQ(engine.MasterVolumePercent(), 80.0f);
    engine.SetMasterVolumePercent(150);
    EXPECT_FLOAT_EQ(engine.CableMaster(), 1.0f);
    engine.SetHeadphoneVolumePercent(-20);
    EXPECT_FLOAT_EQ(engine.HeadphoneGain(), 0.0f);
    engine.RemoveSource(&voices);
}

TEST_F(EngineTest, HeadphonesApplyHeadphoneGainAndMasterAndHearMusic) {
    FakeVoices voices;
    engine.AddSource(MixStage::Voices, &voices);
    Start(2, 1, 4);
    engine.SetHeadphoneVolumePercent(300);
    voices.Play(10 * kPeriodFrames);
    auto out = system.Headphones()->RunPeriod();
    EXPECT_NEAR(out[0], 0.25f * 3.0f * 0.5f, 1e-6);
    EXPECT_NEAR(engine.HeadphonePeak(), 0.25f * 3.0f * 0.5f, 1e-6);

    // Hear Music off: silence, but the playhead keeps pace with the cable.
    engine.SetHearMusic(false);
    out = system.Headphones()->RunPeriod();
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(voices.position[1], 2u * kPeriodFrames);
    engine.SetHearMusic(true);
    for (int i = 0; i < 3; ++i)
        system.Duplex()->RunPeriod();
    out = system.Headphones()->RunPeriod();
    EXPECT_EQ(voices.position[0], voices.position[1]);
    EXPECT_NEAR(out[0], 0.25f * 3.0f * 0.5f, 1e-6);
    engine.SetHeadphoneVolumePercent(1000);
    engine.SetMasterVolumePercent(100);
    out = system.Headphones()->RunPeriod();
    EXPECT_EQ(out[0], 1.0f); // 0.25 × 5 clamps
    engine.RemoveSource(&voices);
}

#if defined(__SSE__) || defined(__x86_64__)
// Both callbacks switch their thread to flush-to-zero and denormals-are-zero, so decaying
// effect memories never take the slow subnormal path, whatever thread the server lends.
TEST_F(EngineTest, CallbacksFlushSubnormalsToZero) {
    Start(2, 1, 4);
    constexpr unsigned kFlushBits = 0x8040; // FTZ (bit 15) and DAZ (bit 6) of MXCSR
    for (const bool headphones : {false, true}) {
        unsigned before = 0, after = 0;
        std::thread lent([&] {
            _mm_setcsr(_mm_getcsr() & ~kFlushBits);
            before = _mm_getcsr() & kFlushBits;
            if (headphones)
                system.Headphones()->RunPeriod();
            else
                system.Duplex()->RunPeriod();
            after = _mm_getcsr() & kFlushBits;
        });
        lent.join();
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(after, kFlushBits) << (headphones ? "headphones" : "duplex");
    }
}
#endif

// A voice must end on its own even when no headphone device runs.
TEST_F(EngineTest, HeadphonePlayheadsAdvanceWhileTheHeadphonePathIsDown) {
    FakeVoices voices;
    engine.AddSource(MixStage::Voices, &voices);
    for (int headphones : {0, 4}) {
        engine.StopAudio();
        Start(2, 1, headphones);
        if (headphones) system.Headphones()->Lose(); // unplugged mid-clip
        voices.Play(3 * kPeriodFrames);
        for (int i = 0; i < 4; ++i)
            system.Duplex()->RunPeriod();
        EXPECT_FALSE(voices.AnyPlaying()) << "headphones " << headphones;
    }
    // With live headphones the duplex leaves their playhead to them.
    engine.StopAudio();
    Start(2, 1, 4);
    voices.Play(3 * kPeriodFrames);
    const int advancesBefore = voices.silentAdvances;
    system.Duplex()->RunPeriod();
    EXPECT_EQ(voices.silentAdvances, advancesBefore);
    EXPECT_EQ(voices.position[1], 0u);
    engine.RemoveSource(&voices);
}

TEST_F(EngineTest, HearMyVoiceCarriesTheMicrophoneWithoutReplayingOldAudio) {
    Start(2, 1, 4);
    engine.SetHearMyVoice(true);
    engine.SetMasterVolumePercent(100);
    const auto a = Constant(0.1f, 0.2f);
    system.Duplex()->RunPeriod(a.data());
    auto ears = system.Headphones()->RunPeriod();
    EXPECT_NEAR(ears[0], 0.1f, 1e-6);
    EXPECT_NEAR(ears[1], 0.2f, 1e-6);
    // Nothing new arrived: silence, not the same period again.
    ears = system.Headphones()->RunPeriod();
    EXPECT_EQ(ears[0], 0.0f);

    // The headphone side stalls for more than a whole lap of the ring; then it reads only
    // the newest period, never samples from an earlier lap.
    const uint32_t lap = MicMonitorRing::kCapacity / (2 * kPeriodFrames) + 3;
    for (uint32_t i = 0; i < lap; ++i) {
        const auto p = Constant(0.001f * static_cast<float>(i), 0.0f);
        system.Duplex()->RunPeriod(p.data());
    }
    ears = system.Headphones()->RunPeriod();
    EXPECT_NEAR(ears[0], 0.001f * static_cast<float>(lap - 1), 1e-6);
    EXPECT_NEAR(ears[2 * (kPeriodFrames - 1)], 0.001f * static_cast<float>(lap - 1), 1e-6);
    EXPECT_EQ(engine.Ring().ReadPosition(), engine.Ring().WritePosition());

    // Off then on: what was written before the switch is not heard.
    engine.SetHearMyVoice(false);
    system.Duplex()->RunPeriod(a.data()); // not written while off
    engine.SetHearMyVoice(true);
    const auto b = Constant(0.4f, 0.4f);
    system.Duplex()->RunPeriod(b.data());
    ears = system.Headphones()->RunPeriod();
    EXPECT_NEAR(ears[0], 0.4f, 1e-6);
}

TEST_F(EngineTest, OpeningHeadphonesSkipsTheBacklog) {
    Start(2, 1, 4);
    engine.SetHearMyVoice(true);
    const auto old = Constant(0.7f, 0.7f);
    system.Duplex()->RunPeriod(old.data());
    ASSERT_TRUE(engine.OpenHeadphones("spk"));
    auto ears = system.Headphones()->RunPeriod();
    EXPECT_EQ(ears[0], 0.0f);
    const auto fresh = Constant(0.2f, 0.2f);
    system.Duplex()->RunPeriod(fresh.data());
    ears = system.Headphones()->RunPeriod();
    EXPECT_NEAR(ears[0], 0.2f * 0.5f, 1e-6);
}

TEST(MicMonitorRing, DropsABacklogBeyondOnePeriodAndSlack) {
    MicMonitorRing ring;
    for (int i = 0; i < 10000; ++i)
        ring.Put(static_cast<float>(i));
    ring.Publish();
    std::vector<float> out(2048, 0.0f);
    ASSERT_EQ(ring.ReadAdd(out.data(), out.size()), 2048u);
    EXPECT_EQ(out.front(), 10000.0f - 2048.0f); // the newest 2048 samples, oldest first
    EXPECT_EQ(out.back(), 9999.0f);

    // A small backlog (within the slack) is kept so nothing is lost.
    for (int i = 0; i < 3000; ++i)
        ring.Put(1.0f);
    ring.Publish();
    std::fill(out.begin(), out.end(), 0.0f);
    EXPECT_EQ(ring.ReadAdd(out.data(), out.size()), 2048u);
    EXPECT_EQ(ring.WritePosition() - ring.ReadPosition(), 3000u - 2048u);
}

TEST_F(EngineTest, AFailedHeadphoneSwitchKeepsTheOldHeadphones) {
    Start(2, 1, 4);
    test::FakeStream* old = system.Headphones();
    system.failStart.insert("spk");
    EXPECT_FALSE(engine.OpenHeadphones("spk"));
    EXPECT_EQ(system.Headphones(), old);
    EXPECT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(old->starts, 2); // stopped for the attempt, started again

    system.failOpen.insert("usb_gone");
    EXPECT_FALSE(engine.OpenHeadphones("usb_gone"));
    EXPECT_EQ(old->starts, 2); // a device that cannot open does not disturb the old one
    EXPECT_FALSE(engine.OpenHeadphones(""));
}

TEST_F(EngineTest, AReplacedStreamDyingLateDoesNotTakeDownItsSuccessor) {
    FakeVoices voices;
    engine.AddSource(MixStage::Voices, &voices);
    Start(2, 1, 4);
    // The old stream reports its loss while the new one is starting.
    test::FakeStream* old = system.Headphones();
    system.onStart = [old](test::FakeStream* s) {
        if (s != old) old->Lose();
    };
    ASSERT_TRUE(engine.OpenHeadphones("spk"));
    system.onStart = nullptr;
    ASSERT_NE(system.Headphones(), old);
    voices.Play(3 * kPeriodFrames);
    system.Duplex()->RunPeriod();
    EXPECT_EQ(voices.position[1], 0u); // headphones live: the duplex leaves them alone
    engine.RemoveSource(&voices);
}

TEST_F(EngineTest, MicrophonePseudoEntryNeverOpensAMonitor) {
    struct Case {
        const char* what;
        std::string monitorOf;
        bool ownMicIsDefault;
        std::vector<AudioEndpoint> capture;
        int cable;
        bool withCapture;
        std::string captureId;
    };
    const AudioEndpoint usbMic = Endpoint("usb_mic", "USB Mic");
    const AudioEndpoint ownMicDefault = Endpoint("own_mic", "Zuvio Virtual Microphone", true);
    const Case cases[] = {
        {"default input is a real mic",
         "",
         false,
         {Endpoint("usb_mic", "USB Mic", true)},
         1,
         true,
         ""},
        {"default input is the cable's monitor", "own_cable", false, {usbMic}, 1, true, "usb_mic"},
        {"a monitor and no microphone at all", "own_cable", false, {}, 1, false, ""},
        {"own virtual mic is the default with own cable",
         "",
         true,
         {usbMic, ownMicDefault},
         1,
         true,
         "usb_mic"},
        {"own virtual mic is the default with VB cable",
         "",
         true,
         {usbMic, ownMicDefault},
         2,
         true,
         ""},
    };
    for (const Case& c : cases) {
        engine.StopAudio();
        system.scan.capture = c.capture;
        system.scan.defaultCaptureMonitorOf = c.monitorOf;
        Start(c.cable, 0, 0);
        EXPECT_EQ(system.Duplex()->request.withCapture, c.withCapture) << c.what;
        EXPECT_EQ(system.Duplex()->request.captureId, c.captureId) << c.what;
    }
}

TEST_F(EngineTest, StartFailuresAndContextRecreation) {
    ASSERT_TRUE(devices.Rescan(true));
    system.failOpen.insert("vb");
    EXPECT_FALSE(devices.Start());
    EXPECT_FALSE(engine.IsRunning());
    system.failOpen.clear();
    EXPECT_TRUE(engine.RecreateAudioContext());
    EXPECT_EQ(system.backendsCreated, 2);
    EXPECT_TRUE(devices.Start());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_TRUE(devices.Start()); // already running: no change
    EXPECT_EQ(system.live.size(), 2u);
    // A duplex that died is replaced by the next start.
    system.Duplex()->Lose();
    EXPECT_TRUE(devices.Start());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(system.live.size(), 2u);
    engine.StopAudio();
    EXPECT_TRUE(system.live.empty());
}

// A source in the instrument stage: after the microphone, and on the headphones without the
// master volume (the headphone volume still applies).
TEST_F(EngineTest, InstrumentsJoinAfterTheMicrophoneAndSkipTheMasterOnTheHeadphones) {
    test::FakeVoices voices;
    test::FakeVoices piano;
    piano.level = 0.1f;
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, &voices));
    ASSERT_TRUE(engine.AddSource(MixStage::Instruments, &piano));
    Start(2, 1, 4);
    engine.SetMasterVolumePercent(50);
    engine.SetHeadphoneVolumePercent(200);
    engine.SetPianoGain(2.0f);
    voices.Play(1 << 20);
    piano.Play(1 << 20);

    const auto mic = Constant(0.3f, 0.3f);
    const auto cable = system.Duplex()->RunPeriod(mic.data());
    // (voice 0.25 + mic 0.3 + piano 0.1 × 2) × master 0.5
    EXPECT_NEAR(cable[0], (0.25f + 0.3f + 0.2f) * 0.5f, 1e-6);
    // The meter reads the voices only.
    EXPECT_NEAR(engine.CablePeak(), 0.25f * 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(piano.lastGain[0], 2.0f);

    const auto ears = system.Headphones()->RunPeriod();
    // voice × headphone gain × master, then piano × piano gain × headphone gain
    EXPECT_NEAR(ears[0], 0.25f * 2.0f * 0.5f + 0.1f * 2.0f * 2.0f, 1e-6);
    EXPECT_FLOAT_EQ(piano.lastGain[1], 4.0f);

    // Hear Music silences the voices, not the instrument.
    engine.SetHearMusic(false);
    const auto quiet = system.Headphones()->RunPeriod();
    EXPECT_NEAR(quiet[0], 0.1f * 2.0f * 2.0f, 1e-6);
    engine.SetPianoGain(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(engine.PianoGain(), 2.0f);

    engine.RemoveSource(&piano);
    engine.RemoveSource(&voices);
    const auto empty = system.Duplex()->RunPeriod(mic.data());
    EXPECT_NEAR(empty[0], 0.3f * 0.5f, 1e-6);
}

TEST_F(EngineTest, SourceTablesHaveRoomForAFewAndRefuseMore) {
    std::vector<test::FakeVoices> many(AudioEngine::kMaxSourcesPerStage + 1);
    for (int i = 0; i < AudioEngine::kMaxSourcesPerStage; ++i)
        EXPECT_TRUE(engine.AddSource(MixStage::Instruments, &many[i]));
    EXPECT_FALSE(engine.AddSource(MixStage::Instruments, &many.back()));
    EXPECT_TRUE(engine.AddSource(MixStage::Voices, &many.back())); // the other stage has room
    EXPECT_FALSE(engine.AddSource(MixStage::Voices, nullptr));
    for (auto& v : many)
        engine.RemoveSource(&v);
    EXPECT_TRUE(engine.AddSource(MixStage::Instruments, &many[0]));
    engine.RemoveSource(&many[0]);
}

// After RemoveSource returns, a callback running on another thread never calls the source
// again, so its owner may destroy it at once.
TEST_F(EngineTest, ARemovedSourceIsNeverCalledAgain) {
    Start(2, 1, 4);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> out(kPeriodFrames * 2), in(kPeriodFrames * 2, 0.1f);
        while (!stop.load()) {
            engine.DuplexCallback(out.data(), in.data(), kPeriodFrames);
            engine.HeadphoneCallback(out.data(), kPeriodFrames);
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto voices = std::make_unique<test::FakeVoices>();
        voices->Play(1 << 30);
        ASSERT_TRUE(engine.AddSource(MixStage::Voices, voices.get()));
        auto renders = [&voices] {
            std::lock_guard<std::mutex> guard(voices->lock);
            return voices->renders[0] + voices->renders[1];
        };
        while (round % 10 == 0 && renders() == 0)
            std::this_thread::yield(); // now and then make sure it really was in use
        engine.RemoveSource(voices.get());
        const int rendersAtRemoval = renders();
        std::this_thread::yield();
        ASSERT_EQ(renders(), rendersAtRemoval) << round;
        // destroyed here; ASan reports any later use
    }
    stop.store(true);
    audio.join();
}

// Frames ask the engine for device ids every frame; the sound server is asked only when a
// stream starts.
TEST_F(EngineTest, DeviceIdsAreCachedWhenTheStreamsStart) {
    Start(1, 1, 4);
    const int queriesAfterStart = system.idQueries;
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_EQ(engine.DuplexPlaybackId(), "own_cable");
        EXPECT_EQ(engine.DuplexCaptureId(), "usb_mic");
        EXPECT_EQ(engine.HeadphonesId(), "usb");
        engine.RunningMicIsOwnVirtualMic();
        engine.UpdateRouting();
    }
    EXPECT_EQ(system.idQueries, queriesAfterStart);
    engine.StopAudio();
    EXPECT_EQ(engine.DuplexPlaybackId(), "");
    EXPECT_EQ(engine.HeadphonesId(), "");
}

TEST_F(EngineTest, WithoutASoundServerTheReasonIsKept) {
    system.soundServer = false;
    system.unreachableReason = "Connection refused";
    ASSERT_TRUE(engine.RecreateAudioContext());
    EXPECT_FALSE(engine.HasSoundServer());
    EXPECT_EQ(engine.UnreachableReason(), "Connection refused");
    system.soundServer = true;
    ASSERT_TRUE(engine.RecreateAudioContext());
    EXPECT_EQ(engine.UnreachableReason(), "");
}

} // namespace
} // namespace zuvio
