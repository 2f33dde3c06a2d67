// The slot set's voices period by period on the fake sound system: toggles, the stop fade,
// pause and resume, seeking, loops, trim, Auto, both playheads in step (also across Hear
// Music off and on), swapping, clearing and the waveform query.

#include "foundation/background_priority.h"
#include "platform/threads/background_priority_linux.h"
#include "tests/audio/slot_set_fixture.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace zuvio {
namespace {

using test::PlayheadOf;
using test::Ramp;
using test::SlotSetTest;

constexpr uint32_t P = kPeriodFrames;

TEST_F(SlotSetTest, ToggleStartsOnBothPathsStopsAtOnceAndRestartsFromTheTrimStart) {
    Assign({{27, Ramp(48000)}});
    EXPECT_TRUE(Silent(Cable()));
    slots->PlaySlotToggle(27, false);
    EXPECT_TRUE(slots->QuerySlot(27, false).playing);
    for (int period = 0; period < 3; ++period) {
        const auto cable = Cable();
        const auto ears = Ears();
        EXPECT_EQ(PlayheadOf(cable[0]), period * long(P));
        EXPECT_EQ(PlayheadOf(cable[P - 1]), period * long(P) + P - 1);
        EXPECT_EQ(PlayheadOf(ears[0]), period * long(P)) << "headphones in step";
    }
    slots->PlaySlotToggle(27, false); // a second press stops at once, no fade
    EXPECT_FALSE(slots->AnyVoicePlaying());
    EXPECT_TRUE(Silent(Cable()));
    EXPECT_TRUE(Silent(Ears()));
    EXPECT_EQ(slots->SlotAssignment(27).state, SlotState::Ready);
    slots->PlaySlotToggle(27, false);
    EXPECT_EQ(PlayheadOf(Cable()[0]), 0);

    // Empty keys and indices outside 0..98 do nothing.
    for (int i : {-1, 0, 99, 1000}) {
        slots->PlaySlotToggle(i, false);
        slots->PlaySlot(i);
    }
    EXPECT_FALSE(slots->QuerySlot(0, false).playing);
}

TEST_F(SlotSetTest, AClipEndsOnItsOwnAtItsLastSample) {
    Assign({{1, Ramp(P + 100)}});
    slots->PlaySlot(1);
    Cable();
    Ears();
    const auto cable = Cable();
    EXPECT_EQ(PlayheadOf(cable[99]), long(P) + 99);
    EXPECT_EQ(cable[100], 0.0f);
    EXPECT_TRUE(slots->QuerySlot(1, false).playing) << "the headphone path still plays";
    Ears();
    EXPECT_FALSE(slots->QuerySlot(1, false).playing);
    EXPECT_EQ(slots->SlotAssignment(1).state, SlotState::Ready);
}

TEST_F(SlotSetTest, FadeStopFallsSilentOverPointSixSecondsAndASecondPressKeepsPlaying) {
    Assign({{5, test::Constant(10 * 48000, 16384)}});
    slots->PlaySlotToggle(5, true);
    EXPECT_NEAR(Cable()[0], 0.5f, 1e-6);
    slots->PlaySlotToggle(5, true); // starts the fade
    EXPECT_TRUE(slots->QuerySlot(5, false).playing);
    float previous = 1.0f;
    int periods = 0;
    while (slots->QuerySlot(5, false).playing && periods < 40) {
        const auto cable = Cable();
        Ears();
        EXPECT_LE(cable[0], previous);
        previous = cable[P - 1];
        ++periods;
    }
    EXPECT_EQ(periods, int((kFadeFrames + P - 1) / P)); // 28,800 frames
    EXPECT_TRUE(Silent(Cable()));

    // Pressing again during the fade keeps the clip playing at full level.
    slots->PlaySlotToggle(5, true);
    Cable();
    slots->PlaySlotToggle(5, true);
    Cable();
    Cable();
    slots->PlaySlotToggle(5, true);
    EXPECT_TRUE(slots->QuerySlot(5, false).playing);
    for (int i = 0; i < 40; ++i) {
        Cable();
        Ears();
    }
    EXPECT_NEAR(Cable()[0], 0.5f, 1e-6) << "no fade left running";
}

TEST_F(SlotSetTest, PauseKeepsThePlayheadAndResumeContinuesThere) {
    Assign({{3, Ramp(28000)}}); // longer than the fade's way
    slots->PlaySlot(3);
    Cable();
    Ears();
    slots->PauseSlot(3, false);
    SlotQuery q = slots->QuerySlot(3, false);
    EXPECT_TRUE(q.paused);
    EXPECT_FALSE(q.playing);
    EXPECT_TRUE(Silent(Cable()));
    EXPECT_DOUBLE_EQ(q.positionSeconds, double(P) / kClipRate);
    slots->ResumeSlot(3);
    EXPECT_EQ(PlayheadOf(Cable()[0]), long(P));
    EXPECT_EQ(PlayheadOf(Ears()[0]), long(P));

    // Paused with a fade: sound fades out, the key shows paused, resume goes on from there.
    slots->PauseSlot(3, true);
    for (int i = 0; i < 30; ++i) {
        Cable();
        Ears();
    }
    EXPECT_FALSE(slots->AnyVoicePlaying());
    EXPECT_TRUE(slots->QuerySlot(3, false).paused);
    const long at = long(std::lround(slots->QuerySlot(3, false).positionSeconds * kClipRate));
    slots->ResumeSlot(3);
    EXPECT_EQ(PlayheadOf(Cable()[0]), at);
}

TEST_F(SlotSetTest, SeekIsClampedToTheTrimAndIgnoresNonFiniteValues) {
    Assign({{4, Ramp(4 * 48000)}});
    slots->SetTrim(4, 0.5f, 3.0f);
    slots->PlaySlot(4);
    struct Case {
        double seconds;
        bool relative;
        long expect; // from a playhead at 1 s
    };
    const Case cases[] = {
        {1.0, false, 48000},
        {0.25, true, 48000 + 12000},
        {-5.0, true, 24000}, // before the trim start: the trim start
        {0.0, false, 24000},
        {99.0, false, 144000 - 1}, // past the trim end: its last frame
        {std::numeric_limits<double>::quiet_NaN(), false, 48000},
        {std::numeric_limits<double>::infinity(), true, 48000},
    };
    for (const Case& c : cases) {
        slots->PlaySlot(4);
        slots->SeekSlot(4, 1.0, false);
        slots->SeekSlot(4, c.seconds, c.relative);
        EXPECT_EQ(PlayheadOf(Cable()[0]), c.expect % 30000) << c.seconds;
        EXPECT_EQ(PlayheadOf(Ears()[0]), c.expect % 30000) << c.seconds;
    }
}

TEST_F(SlotSetTest, LoopsWrapInDjModeAndShortLoopsAreRefused) {
    Assign({{8, Ramp(48000)}});
    struct Case {
        double start, end;
        bool on;
    };
    const Case cases[] = {
        {0.1, 0.2, true},
        {0.1, 0.1 + 2400.0 / kClipRate, false}, // exactly 2400 frames: too short
        {0.1, 0.1 + 2401.0 / kClipRate, true},
        {0.2, 0.1, false},
        {0.5, 5.0, true}, // the end is clamped to the clip
    };
    for (const Case& c : cases) {
        slots->SetLoop(8, true, c.start, c.end);
        EXPECT_EQ(slots->QuerySlot(8, false).loopOn, c.on) << c.start << "-" << c.end;
    }
    slots->SetLoop(8, true, std::numeric_limits<double>::infinity(), 1.0);
    EXPECT_TRUE(slots->QuerySlot(8, false).loopOn) << "non-finite bounds are ignored";

    slots->SetLoop(8, true, 0.1, 0.16); // frames 4800..7680
    slots->SetDjMode(true);
    slots->PlaySlot(8);
    std::vector<long> heard;
    for (int i = 0; i < 12; ++i) {
        for (float x : Cable())
            heard.push_back(PlayheadOf(x));
        Ears();
    }
    EXPECT_EQ(heard[7679], 7679);
    EXPECT_EQ(heard[7680], 4800) << "wraps at the loop end";
    EXPECT_EQ(heard[7680 + 2880], 4800);
    // Without DJ mode the loop is inert.
    slots->SetDjMode(false);
    slots->PlaySlot(8);
    heard.clear();
    for (int i = 0; i < 8; ++i)
        for (float x : Cable())
            heard.push_back(PlayheadOf(x));
    EXPECT_EQ(heard[7680], 7680);
}

// A loop set within the last seconds before the trim end (the DJ page's "Loop 4 s" asks for
// four seconds from the playhead) ends at the trim end and wraps there instead of stopping.
TEST_F(SlotSetTest, ALoopReachingPastTheTrimEndWrapsAtTheTrimEnd) {
    Assign({{8, Ramp(2 * 48000)}});
    slots->SetTrim(8, 0.0f, 0.5f); // frames 0..24000
    slots->SetDjMode(true);
    slots->PlaySlot(8);
    slots->SeekSlot(8, 0.4, false);
    slots->SetLoop(8, true, 0.4, 0.4 + 4.0);
    const SlotQuery q = slots->QuerySlot(8, false);
    EXPECT_TRUE(q.loopOn);
    EXPECT_NEAR(q.loopEndSeconds, 0.5, 1e-6);
    std::vector<long> heard;
    for (int i = 0; i < 12; ++i) {
        for (float x : Cable())
            heard.push_back(PlayheadOf(x));
        Ears();
    }
    const std::size_t wrap = 24000 - 19200;
    EXPECT_EQ(heard[wrap - 1], 23999);
    EXPECT_EQ(heard[wrap], 19200) << "wraps at the trim end";
    EXPECT_EQ(heard[wrap + 4800], 19200) << "and keeps looping";
    EXPECT_TRUE(slots->QuerySlot(8, false).playing);
}

TEST_F(SlotSetTest, TrimPlaysOnlyTheChosenPartAndClampsTheEndToTheDuration) {
    Assign({{6, Ramp(2 * 48000)}});
    slots->SetTrim(6, 0.5f, 0.55f); // frames 24000..26400
    slots->PlaySlot(6);
    auto cable = Cable();
    EXPECT_EQ(PlayheadOf(cable[0]), 24000);
    Cable();
    cable = Cable();
    EXPECT_EQ(PlayheadOf(cable[2400 - 2 * P - 1]), 26399);
    EXPECT_EQ(cable[2400 - 2 * P], 0.0f);

    slots->SetTrim(6, 1.0f, 50.0f); // end beyond the duration
    EXPECT_FLOAT_EQ(slots->SlotAssignment(6).endTime, 2.0f);
    slots->SetTrim(6, -3.0f, -1.0f); // end before start: the whole clip
    EXPECT_FLOAT_EQ(slots->SlotAssignment(6).startTime, 0.0f);
    EXPECT_FLOAT_EQ(slots->SlotAssignment(6).endTime, 2.0f);
    EXPECT_GE(saves, 3);
}

TEST_F(SlotSetTest, AutoStopLetsOnlyTheNewestClipSound) {
    Assign({{1, test::Constant(48000, 8192)}, {2, test::Constant(48000, 4096)}});
    struct Case {
        bool autoStop;
        float expect; // both clips start, level of the cable afterwards
    };
    for (const Case c : {Case{true, 0.125f}, Case{false, 0.25f + 0.125f}}) {
        slots->StopAll(false);
        slots->SetAutoStop(c.autoStop);
        slots->PlaySlot(1);
        slots->PlaySlot(2);
        EXPECT_NEAR(Cable()[0], c.expect, 1e-6) << "auto " << c.autoStop;
        EXPECT_EQ(slots->QuerySlot(1, false).playing, !c.autoStop);
    }
}

TEST_F(SlotSetTest, VolumeAndDeckGainScaleTheVoiceWithinTheirRanges) {
    Assign({{9, test::Constant(48000, 3277)}}); // about 0.1
    const float base = 3277.0f / 32768.0f;
    struct Case {
        float volume, deck, expectVolume, expectDeck;
    };
    const Case cases[] = {
        {1, 1, 1, 1}, {2, 1, 2, 1}, {9, 1, 5, 1},  {-1, 1, 0, 1},
        {1, 2, 1, 2}, {1, 7, 1, 3}, {1, -2, 1, 0},
    };
    slots->SetAutoStop(false);
    for (const Case& c : cases) {
        slots->SetSlotVolume(9, c.volume, false);
        slots->SetDeckGain(9, c.deck);
        slots->PlaySlot(9);
        EXPECT_NEAR(Cable()[0], std::min(1.0f, base * c.expectVolume * c.expectDeck), 1e-5)
            << c.volume << " " << c.deck;
        slots->SetDeckGain(9, 1.0f);
    }
    EXPECT_FLOAT_EQ(slots->SlotAssignment(9).volume, 1.0f);
}

TEST_F(SlotSetTest, PlayheadsStayInStepWhenHearMusicGoesOffAndOn) {
    Assign({{11, Ramp(20 * P)}});
    slots->PlaySlot(11);
    Cable();
    Ears();
    engine.SetHearMusic(false);
    for (int i = 0; i < 3; ++i) {
        Cable();
        EXPECT_TRUE(Silent(Ears()));
    }
    engine.SetHearMusic(true);
    EXPECT_EQ(PlayheadOf(Cable()[0]), 4 * long(P));
    EXPECT_EQ(PlayheadOf(Ears()[0]), 4 * long(P));

    // Unplugged headphones: the duplex moves their playhead, so the clip still ends.
    system.Headphones()->Lose();
    for (int i = 0; i < 20; ++i)
        Cable();
    EXPECT_FALSE(slots->AnyVoicePlaying());
}

TEST_F(SlotSetTest, ReverseRewindRunsBackwardsThenPlaysFromTheStart) {
    Assign({{12, Ramp(48000)}});
    slots->PlaySlot(12);
    for (int i = 0; i < 10; ++i) {
        Cable();
        Ears();
    }
    slots->RewindSlot(12, true);
    const long before = PlayheadOf(Cable()[0]);
    Ears();
    const long later = PlayheadOf(Cable()[P - 1]);
    EXPECT_LT(later, before) << "moving backwards";
    for (int i = 0; i < 30; ++i) {
        Cable();
        Ears();
    }
    EXPECT_TRUE(slots->QuerySlot(12, false).playing) << "the rewind ends in playback";
    // Forward rewind: straight back to the start.
    slots->RewindSlot(12, false);
    EXPECT_EQ(PlayheadOf(Cable()[0]), 0);
}

TEST_F(SlotSetTest, SwapMovesEverythingButTheHotkeysAndStopsPlayback) {
    Assign({{3, Ramp(48000)}});
    slots->SetSlotVolume(3, 2.0f, false);
    slots->PlaySlot(3);
    slots->SwapSlots(3, 7, 0x51, 0x57);
    EXPECT_FALSE(slots->AnyVoicePlaying());
    const SoundSlot seven = slots->SlotAssignment(7);
    EXPECT_EQ(seven.file, "key3.wav");
    EXPECT_FLOAT_EQ(seven.volume, 2.0f);
    EXPECT_EQ(seven.hotkey, 0x57u);
    EXPECT_EQ(slots->SlotAssignment(3).state, SlotState::Empty);
    EXPECT_EQ(slots->SlotAssignment(3).hotkey, 0u) << "an empty key gets no hotkey";
    slots->PlaySlot(7);
    EXPECT_NEAR(Cable()[1], 2.0f * 1 / 32768.0f, 1e-7);
    slots->SwapSlots(7, 7, 1, 1); // a slot with itself: nothing
    EXPECT_EQ(slots->SlotAssignment(7).file, "key3.wav");
}

TEST_F(SlotSetTest, ClearSlotEmptiesTheRecordAndSilencesIt) {
    Assign({{2, Ramp(48000)}});
    slots->SetFx(2, VoiceFxSet{{0, 0, 0, 0, 0, 0, 0, 0, 0, 2.0f, 0, 0}}, false);
    slots->PlaySlot(2);
    slots->ClearSlot(2, false);
    EXPECT_TRUE(Silent(Cable()));
    const SoundSlot s = slots->SlotAssignment(2);
    EXPECT_EQ(s.state, SlotState::Empty);
    EXPECT_TRUE(s.file.empty() && s.name.empty());
    EXPECT_FLOAT_EQ(s.fx[VoiceFx::Echo], 0.0f);
    const SlotQuery q = slots->QuerySlot(2, true);
    EXPECT_FALSE(q.hasClip);
    EXPECT_EQ(q.loadedSeconds, 0.0);
    slots->PlaySlotToggle(2, false);
    EXPECT_FALSE(slots->AnyVoicePlaying());
}

TEST_F(SlotSetTest, SetFxClampsAmounts) {
    Assign({{2, Ramp(1'500)}}); // ends inside the second period
    VoiceFxSet fx;
    fx.amount = {-1, 0.5f, 4, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, 3, 0, 0};
    slots->SetFx(2, fx, true);
    const SoundSlot s = slots->SlotAssignment(2);
    EXPECT_FLOAT_EQ(s.fx.amount[0], 0.0f);
    EXPECT_FLOAT_EQ(s.fx.amount[1], 0.5f);
    EXPECT_FLOAT_EQ(s.fx.amount[2], 3.0f);
    EXPECT_FLOAT_EQ(s.fx.amount[3], 0.0f);
    EXPECT_FLOAT_EQ(s.fx.amount[9], 3.0f);
    // In DJ mode the cable carries the clamped amounts' effect chain, from a fresh state with
    // the echo line that SetFx made, up to the clip's end inside the second period.
    slots->SetDjMode(true);
    slots->PlaySlot(2);
    FxState expected;
    expected.echoLine.assign(kEchoLineFrames, 0.0f);
    auto cable = Cable();
    const auto second = Cable();
    cable.insert(cable.end(), second.begin(), second.end());
    for (size_t k = 0; k < cable.size(); ++k) {
        const float want = k < 1'500 ? ApplyVoiceFx(expected, float(k) / 32768.0f, s.fx) : 0.0f;
        ASSERT_NEAR(cable[k], want, 1e-6f) << k;
    }
}

// Voices with effects run through their chains several at a time. Eleven voices, each with
// its own clip, volume and mix of amounts (one ends inside a period, one rewinds back to its start,
// one fades out), sound together as the sum of each played alone.
TEST_F(SlotSetTest, VoicesWithEffectsTogetherSoundAsTheSumOfEachAlone) {
    constexpr int kVoices = 11, kShort = 3, kRewinds = 5, kFades = 7;
    std::vector<std::pair<int, std::vector<int16_t>>> clips;
    for (int i = 0; i < kVoices; ++i) {
        std::vector<int16_t> clip(i == kShort ? 1'500 : 3 * kClipRate);
        for (size_t k = 0; k < clip.size(); ++k)
            clip[k] = int16_t(12'000 * std::sin(0.01 * (i + 1) * double(k)));
        clips.push_back({i, clip});
    }
    Assign(clips);
    for (int i = 0; i < kVoices; ++i) {
        VoiceFxSet fx;
        for (size_t e = 0; e < kVoiceFxCount; ++e) // 0..3 in quarters, another mix per voice
            fx.amount[e] = float((size_t(i) * 7 + e * 5) % 13) / 4.0f;
        slots->SetFx(i, fx, false);
        slots->SetSlotVolume(i, 0.4f + 0.1f * float(i), false);
    }
    slots->SetAutoStop(false);
    slots->SetDjMode(true);
    engine.SetMasterVolumePercent(5); // the sum stays below full scale
    // 40 periods: the rewind (0.6 s) and the fade both end inside them.
    const auto run = [&](int only) {
        const auto mine = [only](int i) { return only < 0 || only == i; };
        for (int i = 0; i < kVoices; ++i)
            if (mine(i)) slots->PlaySlot(i);
        std::vector<float> out;
        for (int period = 0; period < 40; ++period) {
            if (period == 2 && mine(kRewinds)) slots->RewindSlot(kRewinds, true);
            if (period == 2 && mine(kFades)) slots->PlaySlotToggle(kFades, true);
            const auto cable = Cable();
            out.insert(out.end(), cable.begin(), cable.end());
        }
        slots->StopAll(false);
        return out;
    };
    std::vector<float> sum(40 * P, 0.0f);
    for (int i = 0; i < kVoices; ++i) {
        const auto alone = run(i);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += alone[k];
    }
    const auto together = run(-1);
    double peak = 0.0;
    for (size_t k = 0; k < sum.size(); ++k) {
        ASSERT_NEAR(together[k], sum[k], 1e-6f) << "frame " << k;
        peak = std::max(peak, double(std::fabs(sum[k])));
    }
    EXPECT_GT(peak, 0.05) << "the voices are heard";
}

// Turning the echo up while it sounds keeps what the line holds: the burst still comes back
// 0.3 s later, at the new amount's level.
TEST_F(SlotSetTest, ChangingTheEchoAmountKeepsTheEchoSounding) {
    std::vector<int16_t> clip(48000, 0);
    std::fill(clip.begin(), clip.begin() + 480, int16_t(8192)); // 0.25 for 10 ms
    Assign({{4, clip}});
    VoiceFxSet fx;
    fx[VoiceFx::Echo] = 1.0f;
    slots->SetFx(4, fx, false);
    slots->SetDjMode(true);
    slots->PlaySlot(4);
    std::vector<float> cable;
    while (cable.size() < kEchoLineFrames + P) {
        const auto period = Cable();
        cable.insert(cable.end(), period.begin(), period.end());
        if (cable.size() == 2 * P) {
            fx[VoiceFx::Echo] = 2.0f; // louder feedback, same wet mix
            slots->SetFx(4, fx, false);
        }
    }
    for (uint32_t k = 0; k < 480; ++k)
        ASSERT_NEAR(cable[kEchoLineFrames + k], 0.55f * 0.25f, 1e-6f) << k;
}

// Clips decode below the UI thread: the loaders lower themselves before their first read.
TEST_F(SlotSetTest, ClipsDecodeOnThreadsBelowTheUiThread) {
    struct NiceRecorder final : MediaCodec {
        std::shared_ptr<MediaCodec> inner;
        std::atomic<int> nice{-100};
        MediaResult ReadClip(const std::filesystem::path& path, uint64_t limitFrames, ClipData* out,
                             const std::atomic<bool>* cancel) override {
            errno = 0;
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            return inner->ReadClip(path, limitFrames, out, cancel);
        }
        MediaResult EncodeMp3(const std::filesystem::path& path,
                              std::span<const int16_t> samples) override {
            return inner->EncodeMp3(path, samples);
        }
    };
    errno = 0;
    if (getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) >= kBackgroundNice)
        GTEST_SKIP() << "the tests run at or below the background level already";
    SetBackgroundPriorityLowering(&LowerThisThreadForBackgroundWork);
    auto recorder = std::make_shared<NiceRecorder>();
    recorder->inner = codec;
    UseCodec(recorder); // its loaders start with the lowering installed
    Assign({{1, Ramp(4'800)}});
    SetBackgroundPriorityLowering(nullptr);
    EXPECT_EQ(recorder->nice, kBackgroundNice);
}

// Windows of the query around the playhead (duration 10 s unless said otherwise).
TEST_F(SlotSetTest, QueryWaveformFollowsThePlayhead) {
    std::vector<int16_t> clip(10 * 48000);
    for (size_t k = 0; k < clip.size(); ++k)
        clip[k] = k < 5 * 48000 ? 16384 : 0; // 0.5 for 5 s, then silence
    Assign({{20, clip}, {21, Ramp(2 * 48000)}});
    struct Case {
        int slot;
        double seek;
        double window, windowStart;
        int loudBins; // bins wholly in the loud part: 0.6 × RMS + 0.4 × peak of 0.5 = 0.5
    };
    // A bin covers 6 s / 64 = 0.09375 s.
    const Case cases[] = {
        {20, 0.0, 6.0, 0.0, 53},            // a negative start becomes 0; 5 s loud
        {20, 3.0, 6.0, 3.0 - 0.32 * 6, 41}, // (5 − 1.08) s loud
        {20, 9.5, 6.0, 4.0, 10},            // pinned to the clip's end; 1 s loud
        {21, 1.0, 2.0, 0.0, -1},            // a 2 s clip is its own window
    };
    for (const Case& c : cases) {
        slots->SeekSlot(c.slot, c.seek, false);
        const SlotQuery q = slots->QuerySlot(c.slot, true);
        EXPECT_DOUBLE_EQ(q.windowSeconds, c.window) << c.slot << "@" << c.seek;
        EXPECT_NEAR(q.windowStartSeconds, c.windowStart, 1e-9) << c.slot << "@" << c.seek;
        if (c.loudBins >= 0) {
            int loud = 0;
            for (float b : q.wave)
                loud += std::fabs(b - 0.5f) < 1e-6;
            EXPECT_EQ(loud, c.loudBins) << c.slot << "@" << c.seek;
        }
        EXPECT_TRUE(slots->QuerySlot(c.slot, false).wave == (std::array<float, kWaveBins>{}))
            << "no waveform unless asked";
    }
    // A ramp's bins grow with the samples they cover.
    const SlotQuery ramp = slots->QuerySlot(21, true);
    for (int k = 1; k < 20; ++k)
        EXPECT_GT(ramp.wave[k], ramp.wave[k - 1]) << k;
}

// Effects colour a voice only while DJ mode is on, and never the microphone that joins it on
// the cable: a hard clip (Distort) on a slot turns 0.25 into 0.75 but leaves the voice at 0.1
// as it is.
TEST_F(SlotSetTest, EffectsColourVoicesOnlyInDjModeAndNeverTheMicrophone) {
    Assign({{3, test::Constant(10 * kClipRate, 8'192)}});
    VoiceFxSet fx;
    fx[VoiceFx::Distort] = 1.0f;
    slots->SetFx(3, fx, false);
    ASSERT_TRUE(engine.MicPassThrough());
    const std::vector<float> mic(2 * kPeriodFrames, 0.1f);
    const auto cable = [&] { return Left(system.Duplex()->RunPeriod(mic.data())); };
    slots->PlaySlot(3);
    EXPECT_NEAR(cable()[10], 0.25f + 0.1f, 1e-6f) << "outside DJ mode the clip plays dry";
    slots->SetDjMode(true);
    EXPECT_NEAR(cable()[10], 0.75f + 0.1f, 1e-6f);
    slots->StopSlot(3);
    EXPECT_NEAR(cable()[10], 0.1f, 1e-7f) << "the microphone alone is untouched";
}

} // namespace
} // namespace zuvio
