// The DJ decks over a real slot set on the fake sound system: each period is one turn of the
// engine's clock, so levels, brake curves, pauses, rewinds and loops are measured on the
// cable's samples. The numeric pad runs on a fake uptime tick.

#include "app/dj/dj_decks.h"
#include "app/dj/dj_level_meter.h"
#include "tests/audio/slot_set_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace zuvio {
namespace {

constexpr double kPi = 3.14159265358979;

// Builds a 16-bit clip with kClipRate samples per second, truncated to whole frames. A level of
// 0.5 gives peaks near 16384, which the cable reads as about 0.5.
std::vector<int16_t> Sine(double hz, double seconds, double level = 0.5) {
    std::vector<int16_t> v(std::size_t(seconds * kClipRate));
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = int16_t(std::lround(level * 32767 * std::sin(2 * kPi * hz * double(k) / kClipRate)));
    return v;
}

// A clip whose sample k is k / 8 (up to 32767 × 8 frames, 5.4 s): a sample names its frame.
std::vector<int16_t> SlowRamp(double seconds) {
    std::vector<int16_t> v(std::size_t(seconds * kClipRate));
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = int16_t((k / 8) % 32768);
    return v;
}

// Rising zero crossings per second over a block.
double Frequency(const std::vector<float>& v, std::size_t from, std::size_t to) {
    // This measures from the first to the last rising crossing rather than over the whole block,
    // so partial cycles at the edges don't count. For example, three crossings 48 frames apart
    // give 2 × kClipRate / 96 = kClipRate / 48 Hz.
    int first = -1, last = -1, count = 0;
    // The loop starts at from + 1 because each step compares a sample with the one before it.
    for (std::size_t i = from + 1; i < to; ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (first < 0) first = int(i);
            last = int(i);
            ++count;
        }
    }
    // Fewer than two crossings leave no interval to measure, so a silent or very short block reads
    // as 0 Hz.
    return count < 2 ? 0.0 : (count - 1) * double(kClipRate) / (last - first);
}

// The largest absolute sample. An empty or silent block gives 0, which the tests use to show that
// nothing plays.
float Peak(const std::vector<float>& v) {
    float p = 0;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

class DjTest : public test::SlotSetTest {
  protected:
    // Members are built in declaration order, so userAuto exists before dj receives its address,
    // and the base fixture's slots exist before either. After leaving the page, AutoStop reads
    // back this value of true.
    DjTest() : dj(*slots, folder / "memes_data", &userAuto) {}

    // One period of both outputs (the headphone playhead keeps up); the cable's samples.
    std::vector<float> Period() {
        Ears();
        return Cable();
    }
    // Runs `frames` frames (whole periods) and returns the cable's.
    std::vector<float> CableFrames(std::size_t frames) {
        std::vector<float> all;
        // Whole periods are added until the count reaches frames, so the result is rounded up to a
        // multiple of kPeriodFrames.
        while (all.size() < frames) {
            const auto p = Period();
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    }
    uint64_t Frame(int slot) {
        // The slot reports its position in seconds; rounding to nearest turns it back into a whole
        // frame without reading one short.
        return uint64_t(std::llround(slots->QuerySlot(slot, false).positionSeconds * kClipRate));
    }

    bool userAuto = true;
    DjDecks dj;
};

// [SECTION] Mixer

TEST_F(DjTest, CrossfaderKeepsBothDecksFullInTheMiddleAndFadesEachOverTheFarHalf) {
    // A constant of 8192 is a quarter of full scale, so one deck at gain 1 puts 0.25 on the cable.
    Assign({{0, test::Constant(96'000, 8'192)}, {1, test::Constant(96'000, 8'192)}});
    dj.enterDjPage(1'000);
    dj.gain[kDeckA] = 1.5f;
    dj.gain[kDeckB] = 0.8f;
    struct Case {
        float x, a, b; // expected deck levels for a clip at 0.25
    };
    // Each deck keeps its full gain while the crossfader is on its side of the middle, then falls
    // linearly to 0 over the far half. At 0.75, deck A has 1.5 × (1 − 0.75) / 0.5 = 0.75; at 0.25,
    // deck B has 0.8 × 0.25 / 0.5 = 0.4.
    for (const Case c : {Case{0.0f, 1.5f, 0.0f}, Case{0.25f, 1.5f, 0.4f}, Case{0.5f, 1.5f, 0.8f},
                         Case{0.75f, 0.75f, 0.8f}, Case{1.0f, 0.0f, 0.8f}}) {
        dj.crossfader = c.x;
        // The gains reach the slots only when applyDeckGains runs, so each crossfader value is
        // applied before the decks are played.
        dj.applyDeckGains();
        for (int deck : {kDeckA, kDeckB}) {
            // Each deck plays alone and is stopped before the other starts, so the sample read
            // measures one deck's gain.
            slots->PlaySlot(dj.DeckSlot(deck));
            const float level = Cable()[100];
            slots->StopSlot(dj.DeckSlot(deck));
            EXPECT_NEAR(level, 0.25f * (deck == kDeckA ? c.a : c.b), 1e-5f)
                << "crossfader " << c.x << " deck " << deck;
        }
    }
    // Leaving the page gives both slots their plain gain back.
    dj.leaveDjPage(2'000);
    // Slot 0 is deck A, whose gain was 0 at crossfader 1.0. Reading 0.25 shows that its gain is
    // back to 1.
    slots->PlaySlot(0);
    EXPECT_NEAR(Cable()[100], 0.25f, 1e-5f);
}

TEST_F(DjTest, AfterAProfileSwitchTheMixerAppliesAgain) {
    Assign({{0, test::Constant(96'000, 8'192)}});
    dj.enterDjPage(1'000);
    dj.crossfader = 1.0f; // deck A silent
    dj.applyDeckGains();
    slots->PlaySlot(0);
    EXPECT_EQ(Cable()[10], 0.0f);
    Assign({{0, test::Constant(96'000, 8'192)}}); // the new profile's records start at gain 1
    slots->PlaySlot(0);
    EXPECT_GT(Cable()[10], 0.2f);
    // After the reassignment, slot 0 plays at gain 1 although the crossfader still silences deck
    // A. Only profileSwitched brings the mixer's gain back.
    dj.profileSwitched();
    EXPECT_EQ(Cable()[10], 0.0f);
}

// [SECTION] Page switching and decks

TEST_F(DjTest, EnteringTakesTheMostRecentSoundOntoDeckAAndOpensTheSwitchWindow) {
    Assign({{5, test::Constant(96'000, 100)}, {7, test::Constant(96'000, 100)}});
    // Auto is turned off on the slot set here, yet after leaving the page AutoStop reads true, the
    // value of userAuto.
    slots->SetAutoStop(false);
    slots->PlaySlot(7);
    dj.enterDjPage(10'000);
    EXPECT_EQ(dj.DeckSlot(kDeckA), 7);
    EXPECT_EQ(dj.DeckSlot(kDeckB), 1);
    EXPECT_TRUE(slots->DjMode());
    EXPECT_FALSE(slots->AutoStop()) << "the decks never cut each other";
    // Entering at 10 000 opens a window that lasts 1800 ms: 11 799 is inside it and 11 800 is not.
    EXPECT_TRUE(dj.inSwitchWindow(11'799));
    EXPECT_FALSE(dj.inSwitchWindow(11'800));
    dj.leaveDjPage(20'000);
    EXPECT_FALSE(slots->DjMode());
    EXPECT_TRUE(slots->AutoStop()) << "the user's Auto returns";
    // After leaving at 20 000, 21 000 is still inside the window because slot 7 is still playing.
    EXPECT_TRUE(dj.inSwitchWindow(21'000)) << "7 still plays";

    // Deck B's slot playing: the decks exchange instead.
    dj.assignDeck(kDeckB, 5);
    slots->StopAll(false);
    slots->PlaySlot(5);
    dj.enterDjPage(30'000);
    EXPECT_EQ(dj.DeckSlot(kDeckA), 5);
    EXPECT_EQ(dj.DeckSlot(kDeckB), 7);
    dj.leaveDjPage(31'000, false);
    EXPECT_FALSE(dj.inSwitchWindow(31'001)) << "the piano route sets no window";
}

TEST_F(DjTest, KeysLandOnTheActiveDeckAndTheOtherDecksTrackChangesPlaces) {
    Assign({{0, test::Constant(96'000, 100)},
            {1, test::Constant(96'000, 100)},
            {9, test::Constant(96'000, 100)}});
    // The decks are exercised through their TriggerRouter base.
    TriggerRouter& router = dj;
    // The clock is fixed at 50 000 ms, far past the window that entering at 1 000 opens, so
    // triggers here are taken outside the switch window.
    dj.SetClock([] { return uint64_t(50'000); });
    EXPECT_FALSE(router.TakeTrigger(9)) << "not on the DJ page";
    EXPECT_EQ(router.ShownDeckSlot(), -1);
    dj.enterDjPage(1'000);
    EXPECT_FALSE(router.InSwitchWindow()) << "the window ended long before 50 s";
    EXPECT_TRUE(router.TakeTrigger(9));
    EXPECT_EQ(dj.DeckSlot(kDeckA), 9);
    EXPECT_TRUE(slots->QuerySlot(9, false).playing);
    EXPECT_EQ(router.ShownDeckSlot(), 9);
    // Deck B's key on deck A: both stop, the decks exchange, it plays on A.
    EXPECT_TRUE(router.TakeTrigger(1));
    EXPECT_EQ(dj.DeckSlot(kDeckA), 1);
    EXPECT_EQ(dj.DeckSlot(kDeckB), 9);
    EXPECT_TRUE(slots->QuerySlot(1, false).playing);
    EXPECT_FALSE(slots->QuerySlot(9, false).playing);
    // Choosing deck B's track for deck A exchanges them; another track stops the old one.
    dj.assignDeck(kDeckA, 9);
    EXPECT_EQ(dj.DeckSlot(kDeckA), 9);
    EXPECT_EQ(dj.DeckSlot(kDeckB), 1);
    dj.assignDeck(kDeckB, 0);
    EXPECT_FALSE(slots->QuerySlot(1, false).playing);
    EXPECT_EQ(dj.DeckSlot(kDeckB), 0);
    // Effect shortcuts remember their row on the active deck.
    router.RememberEffect(7);
    EXPECT_EQ(dj.SelectedRow(kDeckA), 7);
}

// [SECTION] Transport

TEST_F(DjTest, TheBrakeLastsSixTenthsOfASecondWithFallingPitch) {
    Assign({{0, Sine(1'000.0, 10.0)}});
    dj.enterDjPage(1'000);
    // The first trigger starts deck A. One period then plays so that the deck is running when the
    // second trigger brakes it.
    dj.deckTrigger(0, kDeckA);
    Cable();
    dj.deckTrigger(0, kDeckA); // a playing deck: the brake
    const auto out = CableFrames(40 * kPeriodFrames);
    std::size_t last = 0;
    for (std::size_t k = 0; k < out.size(); ++k)
        if (out[k] != 0.0f) last = k;
    // kFadeFrames is the brake's length. The last non-zero sample must fall within 8 frames of it.
    EXPECT_NEAR(double(last), double(kFadeFrames), 8.0) << "0.6 s";
    double previous = 2'000.0;
    // Five 4800-frame blocks cover the first 24 000 frames, and each must measure lower than the
    // one before. The starting bound of 2000 Hz lies above the 1000 Hz clip.
    for (std::size_t from = 0; from + 4'800 <= 24'000; from += 4'800) {
        const double f = Frequency(out, from, from + 4'800);
        EXPECT_LT(f, previous) << "at " << from;
        previous = f;
    }
    // The first block is still near the clip's 1000 Hz, and the last has fallen below half of it.
    EXPECT_GT(Frequency(out, 0, 4'800), 850.0);
    EXPECT_LT(Frequency(out, 19'200, 24'000), 450.0);

    // Without the brake a press stops at once.
    dj.brakeEffect = false;
    dj.deckTrigger(0, kDeckA);
    EXPECT_GT(Peak(Period()), 0.3f);
    dj.deckTrigger(0, kDeckA);
    EXPECT_EQ(Peak(Period()), 0.0f);
}

TEST_F(DjTest, PauseWithoutTheBrakeResumesAtTheSameSample) {
    Assign({{0, SlowRamp(5.0)}});
    dj.enterDjPage(1'000);
    dj.brakeEffect = false;
    dj.playPause(kDeckA);
    std::vector<float> before;
    // Three periods play, and before keeps the third: frames 2 × kPeriodFrames up to 3 ×
    // kPeriodFrames − 1.
    for (int i = 0; i < 3; ++i)
        before = Cable();
    dj.playPause(kDeckA); // pause
    EXPECT_TRUE(slots->QuerySlot(0, false).paused);
    // Two paused periods are silent, and the later Frame check shows the position did not advance
    // during them.
    EXPECT_EQ(Peak(Cable()), 0.0f);
    EXPECT_EQ(Peak(Cable()), 0.0f);
    dj.playPause(kDeckA); // resume
    const auto after = Cable();
    // The first resumed sample is frame 3 × kPeriodFrames, the one right after before's last. Once
    // that period has played, Frame reads 4 × kPeriodFrames.
    EXPECT_EQ(test::PlayheadOf(after[0]), 3 * kPeriodFrames / 8);
    EXPECT_EQ(Frame(0), 4u * kPeriodFrames);
    // The ramp runs on without a gap: the sample after the pause follows the one before.
    EXPECT_EQ(test::PlayheadOf(before.back()), (3 * kPeriodFrames - 1) / 8);
}

TEST_F(DjTest, RewindGoesBackByTheIntervalAndRestartGoesToTheStart) {
    Assign({{0, SlowRamp(5.0)}});
    dj.enterDjPage(1'000);
    dj.setRewindInterval(2);
    dj.deckTrigger(0, -1);
    // The position must pass the 2 s interval here so that the first rewind does not reach the
    // start.
    for (int i = 0; i < 150; ++i) // 3.2 s
        Cable();
    const uint64_t at = Frame(0);
    dj.rewindPlaying();
    // The rewind moves back by the interval in frames: 2 × kClipRate.
    EXPECT_EQ(Frame(0), at - 2 * kClipRate);
    EXPECT_EQ(test::PlayheadOf(Cable()[0]), long(at - 2 * kClipRate) / 8);
    dj.rewindPlaying();
    // From about 1.2 s, a second 2 s rewind would pass the start, so it clamps at 0.
    EXPECT_EQ(Frame(0), 0u) << "not before the start";

    // Restart without the rewind sound: straight to the start; with it, backwards for 0.6 s.
    for (int i = 0; i < 50; ++i)
        Cable();
    dj.rewindEffect = false;
    dj.restart(kDeckA);
    EXPECT_EQ(test::PlayheadOf(Cable()[0]), 0);
    for (int i = 0; i < 50; ++i)
        Cable();
    dj.rewindEffect = true;
    const uint64_t from = Frame(0);
    dj.restart(kDeckA);
    const auto back = Cable();
    // With the rewind sound, the playhead runs backwards within the period, so the last sample
    // names an earlier frame than the first.
    EXPECT_LT(test::PlayheadOf(back.back()), test::PlayheadOf(back.front()));
    // The backward run starts at or before the frame where restart was pressed, divided by 8 as
    // SlowRamp stores it.
    EXPECT_LE(test::PlayheadOf(back.front()), long(from / 8));
}

TEST_F(DjTest, LoopFourSecondsRepeatsSampleForSample) {
    Assign({{0, Sine(431.0, 20.0)}});
    dj.enterDjPage(1'000);
    dj.deckTrigger(0, kDeckA);
    for (int i = 0; i < 20; ++i)
        Cable();
    dj.toggleLoop(kDeckA);
    const SlotQuery q = slots->QuerySlot(0, false);
    ASSERT_TRUE(q.loopOn);
    // A 1 ms tolerance allows for rounding in the reported seconds.
    EXPECT_NEAR(q.loopEndSeconds - q.loopStartSeconds, 4.0, 1e-3);
    // kLoop is the 4 s loop in frames. Three loops are collected, and the second and third must
    // equal the first exactly.
    constexpr std::size_t kLoop = 4 * kClipRate;
    const auto out = CableFrames(3 * kLoop);
    for (std::size_t n = 0; n < kLoop; ++n)
        ASSERT_EQ(out[n], out[n + kLoop]) << n;
    for (std::size_t n = 0; n < kLoop; ++n)
        ASSERT_EQ(out[n], out[n + 2 * kLoop]) << n;
    dj.toggleLoop(kDeckA);
    EXPECT_FALSE(slots->QuerySlot(0, false).loopOn) << "Disable loop";
}

TEST_F(DjTest, SeekingMovesTheDeckToTheTime) {
    Assign({{0, SlowRamp(5.0)}});
    dj.enterDjPage(1'000);
    dj.deckTrigger(0, kDeckA);
    dj.seek(kDeckA, 2.5);
    // After seeking to 2.5 s, the first cable sample is frame 2.5 × kClipRate, whose SlowRamp
    // value is that frame divided by 8.
    EXPECT_EQ(test::PlayheadOf(Cable()[0]), 2.5 * kClipRate / 8);
}

// [SECTION] Effects and the numeric pad

TEST_F(DjTest, NumericPadChoosesRowsByTapDoubleTapAndHold) {
    Assign({{0, test::Constant(96'000, 100)}});
    dj.enterDjPage(0);
    struct Press {
        uint32_t vk;
        bool down;
        uint64_t at;
        bool click;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        int row;
    };
    const uint32_t n1 = kVkNumpad1, n2 = kVkNumpad2;
    // Rows count from 0: key 1 selects row 0, a second press of 1 at 300 ms selects row 10 while
    // one at 400 ms does not, and 1 and 2 held together select row 11. For clicks, 500 ms apart
    // pairs and 600 ms does not. A third quick tap returns to row 0.
    const std::vector<Case> cases = {
        {"single tap of 1", {{n1, true, 1000, false}, {n1, false, 1050, false}}, 0},
        {"double tap of 1",
         {{n1, true, 1000, false}, {n1, false, 1050, false}, {n1, true, 1300, false}},
         10},
        {"taps of 1 too far apart",
         {{n1, true, 1000, false}, {n1, false, 1050, false}, {n1, true, 1400, false}},
         0},
        {"a third tap starts over",
         {{n1, true, 1000, false},
          {n1, false, 1010, false},
          {n1, true, 1100, false},
          {n1, false, 1110, false},
          {n1, true, 1200, false}},
         0},
        {"hold 1, press 2", {{n1, true, 1000, false}, {n2, true, 1500, false}}, 11},
        {"hold 2, press 1", {{n2, true, 1000, false}, {n1, true, 1500, false}}, 11},
        {"1 released, then 2",
         {{n1, true, 1000, false}, {n1, false, 1100, false}, {n2, true, 1200, false}},
         1},
        {"0 is FX 10", {{kVkNumpad0, true, 1000, false}}, 9},
        {"digit 7", {{0x67, true, 1000, false}}, 6},
        {"two clicks of 1 within 550 ms", {{n1, true, 1000, true}, {n1, true, 1500, true}}, 10},
        {"two clicks of 1 after 600 ms", {{n1, true, 1000, true}, {n1, true, 1600, true}}, 0},
        {"click 1 then click 2", {{n1, true, 1000, true}, {n2, true, 1400, true}}, 11},
        {"a key tap and a click do not pair",
         {{n1, true, 1000, false}, {n1, false, 1010, false}, {n1, true, 1100, true}},
         0},
    };
    for (const Case& c : cases) {
        // Held keys left from the previous case are cleared so that a hold cannot combine across
        // cases. Row 5 is set first so that a result of row 0 shows a real change.
        dj.clearPadHolds();
        dj.SelectRow(kDeckA, 5);
        for (const Press& p : c.presses) {
            // Clicks go through djPadAction and are never paired with key taps. Key events must be
            // claimed by djNumpadKey.
            if (p.click)
                dj.djPadAction(p.vk, true, p.at);
            else
                EXPECT_TRUE(dj.djNumpadKey(p.vk, p.down, p.at)) << c.name;
        }
        // Release everything between cases.
        dj.djNumpadKey(n1, false, 9'000);
        dj.djNumpadKey(n2, false, 9'000);
        EXPECT_EQ(dj.SelectedRow(kDeckA), c.row) << c.name;
    }
}

TEST_F(DjTest, NumericPadModeAndDecks) {
    Assign({{0, test::Constant(96'000, 100)}});
    EXPECT_FALSE(dj.djNumpadKey(kVkNumpad1, true, 10)) << "not on the DJ page";
    dj.enterDjPage(0);
    EXPECT_FALSE(dj.djNumpadKey(0x41, true, 20)) << "not a pad key";
    // Enter makes deck B active, so the next digit selects a row on deck B and deck A keeps its
    // initial row 0.
    EXPECT_TRUE(dj.djNumpadKey(kVkNumpadEnter, true, 30));
    EXPECT_EQ(dj.ActiveDeck(), kDeckB);
    dj.djNumpadKey(kVkNumpadEnter, false, 40);
    dj.djNumpadKey(0x67, true, 50);
    EXPECT_EQ(dj.SelectedRow(kDeckB), 6);
    EXPECT_EQ(dj.SelectedRow(kDeckA), 0);
    // Num Lock gives digits back to the soundboard keys; Enter and Num Lock stay the DJ's.
    EXPECT_TRUE(dj.djNumpadKey(kVkNumLock, true, 60));
    EXPECT_FALSE(dj.NumpadMode());
    EXPECT_FALSE(dj.djNumpadKey(0x63, true, 70));
    EXPECT_FALSE(dj.djNumpadKey(kVkAdd, true, 70));
    EXPECT_TRUE(dj.padFace(kVkNumLock).isPad);
    EXPECT_EQ(dj.padFace(kVkNumLock).caption, "Nhạc");
    EXPECT_FALSE(dj.padFace(0x63).isPad);
    EXPECT_FALSE(dj.padFace(kVkNumpadEnter).enabled);
    // Enter is still claimed while the mode is off, so it does not reach the soundboard, but it no
    // longer switches decks.
    EXPECT_TRUE(dj.djNumpadKey(kVkNumpadEnter, true, 80));
    EXPECT_EQ(dj.ActiveDeck(), kDeckB) << "Enter does nothing while the mode is off";
    EXPECT_TRUE(dj.djNumpadKey(kVkNumLock, true, 90));
    EXPECT_TRUE(dj.NumpadMode());
    EXPECT_EQ(dj.padFace(kVkNumpad0).caption, "FX 10");
    EXPECT_FALSE(dj.padFace(kVkDecimal).enabled);
}

TEST_F(DjTest, PlusHeldForASecondStepsNineTimesAndMinusStopsAtZero) {
    Assign({{0, test::Constant(96'000, 100)}});
    dj.enterDjPage(0);
    dj.djNumpadKey(kVkNumpad9, true, 10); // row 8: Tremolo
    dj.djNumpadKey(kVkNumpad9, false, 20);
    ASSERT_EQ(dj.SelectedRow(kDeckA), 8);
    // saves, kept by the fixture, counts writes of the slot records. Each level step writes once.
    const int savesBefore = saves;
    dj.djNumpadKey(kVkAdd, true, 1'000);
    // Calling repeatHeldPads every millisecond lets a repeat fire at most one tick after it falls
    // due.
    for (uint64_t t = 1'000; t < 2'000; ++t) // the main loop, at most a millisecond late
        dj.repeatHeldPads(t, true);
    dj.djNumpadKey(kVkAdd, false, 2'000);
    for (uint64_t t = 2'000; t <= 3'000; ++t)
        dj.repeatHeldPads(t, true);
    // The press, then 350 ms, then every 85 ms: 1 + 8 steps within the second.
    EXPECT_NEAR(dj.EffectLevel(kDeckA, 8), 0.9f, 1e-4f);
    // The repeats fall at 1 350, 1 435 … 1 945. The next would be 2 030, after the release at 2
    // 000, so nine steps of 0.1 give 0.9 and nine saves.
    EXPECT_EQ(saves - savesBefore, 9);
    // The level reaches the Tremolo record of deck A's slot, not only the deck's own table.
    EXPECT_NEAR(slots->SlotAssignment(0).fx[VoiceFx::Tremolo], 0.9f, 1e-4f);

    dj.setEffectLevel(kDeckA, 8, 0.1f, false);
    dj.adjustSelectedEffect(kVkSubtract);
    // From 0.1, one step down lands exactly on 0, and a further step stays at 0 instead of going
    // negative.
    EXPECT_EQ(dj.EffectLevel(kDeckA, 8), 0.0f) << "no tiny rest";
    dj.adjustSelectedEffect(kVkSubtract);
    EXPECT_EQ(dj.EffectLevel(kDeckA, 8), 0.0f);
    dj.setEffectLevel(kDeckA, 8, 2.95f, false);
    dj.adjustSelectedEffect(kVkAdd);
    dj.adjustSelectedEffect(kVkAdd);
    // From 2.95, one step up is capped at 3.0, the top of the range, and the second step stays
    // there.
    EXPECT_FLOAT_EQ(dj.EffectLevel(kDeckA, 8), 3.0f);
    // With the Keyboard switch off the held key does not repeat.
    dj.setEffectLevel(kDeckA, 8, 0.0f, false);
    dj.djNumpadKey(kVkAdd, true, 5'000);
    for (uint64_t t = 5'000; t <= 6'000; ++t)
        dj.repeatHeldPads(t, false);
    // With repeats off, only the press's own step applies, so 0 becomes 0.1.
    EXPECT_NEAR(dj.EffectLevel(kDeckA, 8), 0.1f, 1e-4f);
}

TEST_F(DjTest, EffectLevelsReachTheSoundOfTheDeck) {
    Assign({{0, Sine(1'000.0, 5.0, 0.5)}});
    dj.enterDjPage(0);
    dj.setEffectLevel(kDeckA, 7, 1.0f, true); // "Distort": hard clip at 0.75
    dj.deckTrigger(0, kDeckA);
    Cable();
    EXPECT_NEAR(Peak(Cable()), 0.75f, 1e-4f);
    dj.clearAllEffects(kDeckA);
    // clearAllEffects brings the peak back to the clip's own 0.5.
    EXPECT_NEAR(Peak(Cable()), 0.5f, 1e-3f);
    dj.setEffectLevel(kDeckA, 7, 1.0f, true);
    dj.leaveDjPage(100);
    EXPECT_NEAR(Peak(Cable()), 0.5f, 1e-3f) << "outside the DJ page clips play dry";
}

// [SECTION] Level display

TEST(DjLevelMeter, NewestLevelInTheMiddleOlderOnesMoveOutAndAPauseClears) {
    DjLevelMeter meter;
    double now = 10.0;
    meter.Update(1.0f, now); // the first frame starts the clock and samples
    // A first update at level 1 stores 1 − e^−3.4 ≈ 0.967, not 1.
    const float full = 1.0f - std::exp(-3.4f);
    EXPECT_FLOAT_EQ(meter.history[0], full);
    // Bars 19 and 20 are the middle of the display, where history[0] is drawn. Bar 0 at the edge
    // is still empty.
    EXPECT_FLOAT_EQ(meter.BarLevel(19), full);
    EXPECT_FLOAT_EQ(meter.BarLevel(20), full);
    EXPECT_EQ(meter.BarLevel(0), 0.0f);
    // 60 fps frames: a new entry every 24 ms, the maximum of the frames in between.
    for (int f = 0; f < 2; ++f) {
        now += 1.0 / 60;
        meter.Update(0.0f, now);
    }
    EXPECT_EQ(meter.history[0], 0.0f);
    EXPECT_FLOAT_EQ(meter.history[1], full) << "moved one place towards the edges";
    EXPECT_FLOAT_EQ(meter.BarLevel(18), full);
    EXPECT_FLOAT_EQ(meter.BarLevel(21), full);
    // The expected height for bar 18 at a height of 100 is 82 × level × (0.925^1.5 × 0.95 + 0.05)
    // + 3.5. An empty bar shows only the 3.5 base.
    EXPECT_NEAR(meter.BarHeight(18, 100.0f),
                82.0f * full * (std::pow(0.925f, 1.5f) * 0.95f + 0.05f) + 3.5f, 1e-3f);
    EXPECT_FLOAT_EQ(meter.BarHeight(0, 100.0f), 3.5f);
    // More than 0.48 s without a frame: the picture starts empty.
    now += 0.6;
    meter.Update(0.0f, now);
    for (float h : meter.history)
        EXPECT_EQ(h, 0.0f);
    meter.Update(std::numeric_limits<float>::quiet_NaN(), now + 0.03);
    EXPECT_EQ(meter.history[0], 0.0f) << "a broken peak reads as silence";
}

// [SECTION] Files

std::string ReadBytes(const std::filesystem::path& p) {
    // The file is read as raw bytes so that the \r\n line ends can be seen.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DjTest, FilesAreWrittenWithCrLfAndReadWithEitherEnding) {
    const auto data = folder / "memes_data";
    // 0 is raised to 1 and 900 is lowered to 600. Each set writes the value to dj_seek_seconds.txt
    // at once.
    dj.setRewindInterval(0);
    EXPECT_EQ(dj.rewindSeconds, 1);
    EXPECT_EQ(ReadBytes(data / "dj_seek_seconds.txt"), "1\r\n");
    dj.setRewindInterval(900);
    EXPECT_EQ(ReadBytes(data / "dj_seek_seconds.txt"), "600\r\n");
    dj.brakeEffect = false;
    ASSERT_TRUE(dj.savePlaybackEffects());
    EXPECT_EQ(ReadBytes(data / "dj_playback_effects.txt"), "0 1\r\n");
    EXPECT_FALSE(std::filesystem::exists(data / "dj_playback_effects.txt.tmp"));

    struct Case {
        std::string seek, effects;
        int seconds;
        bool brake, rewind;
    };
    // Leading spaces and either line end are accepted. Unparsable seconds give the default 5, −4
    // clamps to 1, and an overflowing number clamps to 600. "x 0" keeps both effects on, so a bad
    // first field discards the whole line even though its second field is 0.
    for (const Case& c :
         {Case{"12\n", "0 0\n", 12, false, false}, Case{"12\r\n", "1 0\r\n", 12, true, false},
          Case{"  7", "2 5", 7, true, true}, Case{"abc", "1", 5, true, true},
          Case{"-4\r\n", "x 0", 1, true, true},
          Case{"99999999999999999999", "", 600, true, true}}) {
        std::ofstream(data / "dj_seek_seconds.txt", std::ios::binary) << c.seek;
        std::ofstream(data / "dj_playback_effects.txt", std::ios::binary) << c.effects;
        // Each new DjDecks reads the files only when loadDjFiles is called.
        DjDecks fresh(*slots, data);
        fresh.loadDjFiles();
        EXPECT_EQ(fresh.rewindSeconds, c.seconds) << c.seek;
        EXPECT_EQ(fresh.brakeEffect, c.brake) << c.effects;
        EXPECT_EQ(fresh.rewindEffect, c.rewind) << c.effects;
    }
    std::filesystem::remove_all(data);
    DjDecks missing(*slots, data);
    missing.loadDjFiles();
    // With the folder removed, loadDjFiles leaves the defaults: 5 s, with brake and rewind on.
    EXPECT_EQ(missing.rewindSeconds, 5);
    EXPECT_TRUE(missing.brakeEffect && missing.rewindEffect);
}

} // namespace
} // namespace zuvio
