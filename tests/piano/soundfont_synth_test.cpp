// Synthesizer behaviour measured on rendered audio from tiny sine banks: pitch, loops,
// envelopes, gain, channels, presets and voice allocation; the pieces of a song render.

#include "app/piano/song_synth_player.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/synth_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zuvio::test {
namespace {

constexpr int kRate = 48000;

double Frequency(const std::vector<float>& x, std::size_t from, std::size_t n) {
    return ZeroCrossingFrequency(x.data() + from, std::min(n, x.size() - from), kRate);
}

double Expected(int key, double cents = 0) {
    return 441.0 * std::exp2((key - 69 + cents / 100.0) / 12.0);
}

struct PitchCase {
    const char* name;
    std::vector<Sf2Gen> gens;
    int key;
    int wheel;            // 8192 = centre
    double expectedCents; // relative to the key
};

TEST(SoundFontSynth, HeldNotesPlayAtTheirPitch) {
    const PitchCase cases[] = {
        {"root key", {}, 69, 8192, 0},
        {"octave up", {}, 81, 8192, 0},
        {"two octaves down", {}, 45, 8192, 0},
        {"coarse tune +3", {GenValue(51, 3)}, 60, 8192, 300},
        {"fine tune -25", {GenValue(52, -25)}, 72, 8192, -25},
        {"root key override 57", {GenValue(58, 57)}, 57, 8192, 1200},
        {"scale tuning 50", {GenValue(56, 50)}, 81, 8192, -600},
        {"pitch wheel full up", {}, 69, 16383, 200},
        {"pitch wheel full down", {}, 69, 0, -200},
    };
    for (const PitchCase& c : cases) {
        auto synth = LoadTestBank(SineBank(c.gens));
        ASSERT_TRUE(synth);
        channelSetPitchWheel(*synth, 0, c.wheel);
        ASSERT_TRUE(channelNoteOn(*synth, 0, c.key, 1.0f));
        auto out = RenderMono(*synth, kRate);
        const double f = Frequency(out, kRate / 4, kRate / 2);
        EXPECT_NEAR(CentsBetween(f, Expected(c.key, c.expectedCents)), 0.0, 3.0) << c.name;
    }
}

TEST(SoundFontSynth, PitchWheelMovesPlayingVoices) {
    auto synth = LoadTestBank(SineBank());
    channelNoteOn(*synth, 0, 69, 1.0f);
    RenderMono(*synth, 4800);
    channelSetPitchWheel(*synth, 0, 16383);
    auto out = RenderMono(*synth, kRate / 2);
    EXPECT_NEAR(CentsBetween(Frequency(out, 4800, kRate / 3), Expected(71)), 0.0, 3.0);
}

TEST(SoundFontSynth, LoopKeepsAHeldNoteSoundingPastTheSampleEnd) {
    // The sample is one second long; without a loop the note stops there.
    for (bool loop : {true, false}) {
        auto synth = LoadTestBank(SineBank({}, loop));
        noteOn(*synth, 0, 69, 1.0f);
        auto out = RenderMono(*synth, 2 * kRate);
        const double late = Rms(out, kRate * 3 / 2, kRate / 4);
        if (loop) {
            EXPECT_GT(late, 0.2) << "looping";
            EXPECT_NEAR(Frequency(out, kRate * 3 / 2, kRate / 4), 441.0, 1.0);
        } else {
            EXPECT_EQ(late, 0.0) << "not looping";
            EXPECT_EQ(activeVoiceCount(*synth), 0);
        }
    }
}

TEST(SoundFontSynth, LoopsWrapAtExtremePitchRatios) {
    // Six octaves up with a 384 kHz sample rate: each output frame jumps several loop
    // lengths; the voice must keep wrapping inside the loop and never read out of bounds.
    Sf2Bank bank = SineBank({GenValue(51, 72)});
    bank.samples[0].rate = 384000;
    auto synth = LoadTestBank(bank);
    noteOn(*synth, 0, 127, 1.0f);
    auto out = RenderMono(*synth, kRate);
    EXPECT_EQ(activeVoiceCount(*synth), 1);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));

    // Beyond a million samples per frame (a 4 GHz sample rate, ten octaves up).
    bank.samples[0].rate = 4000000000u;
    bank.instruments[0].zones[0].gens.push_back(GenValue(51, 120));
    auto absurd = LoadTestBank(bank);
    noteOn(*absurd, 0, 127, 1.0f);
    out = RenderMono(*absurd, 4800);
    EXPECT_EQ(activeVoiceCount(*absurd), 1);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(SoundFontSynth, LoopModeTwoPlaysOutAfterRelease) {
    // Mode 3 in the file = loop while held, then play to the end of the sample.
    Sf2Bank bank = SineBank({GenValue(54, 3), GenValue(38, 8000)}, false);
    auto synth = LoadTestBank(bank);
    noteOn(*synth, 0, 69, 1.0f);
    RenderMono(*synth, 2 * kRate); // held well past the sample end: still looping
    ASSERT_EQ(activeVoiceCount(*synth), 1);
    noteOff(*synth, 0, 69);
    // The long release keeps it audible, but the sample now runs to its end within 1 s.
    RenderMono(*synth, kRate + 4800);
    EXPECT_EQ(activeVoiceCount(*synth), 0);
}

TEST(SoundFontSynth, ReleaseFollowsTheReleaseTime) {
    // Release 1 s (0 timecents): 80 dB down over one second, about -40 dB half way.
    auto synth = LoadTestBank(SineBank({GenValue(38, 0)}));
    noteOn(*synth, 0, 69, 1.0f);
    auto held = RenderMono(*synth, kRate / 2);
    const double before = Rms(held, kRate / 4, kRate / 8);
    noteOff(*synth, 0, 69);
    auto out = RenderMono(*synth, kRate * 3 / 2);
    const double half = Rms(out, kRate / 2 - 1200, 2400);
    EXPECT_NEAR(20 * std::log10(half / before), -40.0, 3.0);
    EXPECT_EQ(activeVoiceCount(*synth), 0);
}

TEST(SoundFontSynth, ZeroSustainDecaysForTheWholeDecayTimeThenSitsAtZero) {
    // Decay 1 s (0 timecents) towards 144 dB of attenuation: a gain of 0.
    auto synth = LoadTestBank(SineBank({GenValue(36, 0), GenValue(37, 1440)}));
    noteOn(*synth, 0, 69, 1.0f);
    auto out = RenderMono(*synth, kRate * 3 / 2);
    const double start = Rms(out, 0, 480), half = Rms(out, kRate / 2 - 240, 480);
    EXPECT_NEAR(20 * std::log10(half / start), -40.0, 3.0);
    EXPECT_EQ(Rms(out, kRate * 5 / 4, kRate / 4), 0.0);
    EXPECT_EQ(activeVoiceCount(*synth), 1); // held at 0 until released
    noteOff(*synth, 0, 69);
    RenderMono(*synth, kRate / 50);
    EXPECT_EQ(activeVoiceCount(*synth), 0);
}

TEST(SoundFontSynth, LowPassFilterCutsAboveItsCutoff) {
    // The sine played three octaves up (3528 Hz) through a cutoff near 261 Hz (6000 cents).
    auto level = [](std::vector<Sf2Gen> gens) {
        auto synth = LoadTestBank(SineBank(std::move(gens)));
        noteOn(*synth, 0, 105, 1.0f);
        auto out = RenderMono(*synth, kRate / 2);
        return 20 * std::log10(Rms(out, kRate / 4, kRate / 8));
    };
    const double open = level({});
    EXPECT_LT(level({GenValue(8, 6000)}) - open, -40.0);
    EXPECT_NEAR(level({GenValue(8, 13500)}) - open, 0.0, 0.5); // at the top: no filter
}

// The render runs the low-pass filter several frames at a time; it must be the plain biquad
// y = a0·x + z1; z1 = a1·x + z2 − b1·y; z2 = a0·x − b2·y, whatever the piece sizes.
TEST(SoundFontSynth, LowPassFilterIsThePlainBiquadForAnyPieceSize) {
    const std::vector<Sf2Gen> filters[] = {
        {GenValue(8, 7000), GenValue(9, 960)}, // low cutoff, strong resonance
        {GenValue(8, 9500), GenValue(9, 200)},
        {}, // the default cutoff at the top of the range
    };
    const int pieces[] = {1000, 37, 64, 3, 1, 129, 4, 62, 2048};
    for (const auto& gens : filters) {
        auto render = [&](bool filtered, SynthLowpass* setup) {
            auto synth = LoadTestBank(SineBank(gens));
            noteOn(*synth, 0, 81, 1.0f);
            SynthVoice& v = synth->voices.at(0);
            if (setup) *setup = v.lowpass;
            if (!filtered) v.lowpass.active = false;
            std::vector<float> out;
            for (int n : pieces) {
                std::vector<float> piece(static_cast<std::size_t>(n), 0.0f);
                renderSynth(*synth, piece.data(), n);
                out.insert(out.end(), piece.begin(), piece.end());
            }
            return out;
        };
        SynthLowpass lp;
        const auto filtered = render(true, &lp);
        const auto plain = render(false, nullptr);
        ASSERT_TRUE(lp.active);
        double z1 = 0, z2 = 0, peak = 0, worst = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const double x = plain[i], y = lp.a0 * x + z1;
            z1 = lp.a1 * x + z2 - lp.b1 * y;
            z2 = lp.a0 * x - lp.b2 * y;
            peak = std::max(peak, std::abs(y));
            worst = std::max(worst, std::abs(y - filtered[i]));
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LT(worst, 1e-4 * peak) << "cutoff " << (gens.empty() ? 13500 : gens[0].amount);
    }
}

TEST(SoundFontSynth, VibratoLfoSwingsThePitchBothWays) {
    // +-100 cents at 8.176 Hz (0 absolute cents), no delay.
    auto synth = LoadTestBank(SineBank({GenValue(6, 100), GenValue(24, 0)}));
    noteOn(*synth, 0, 69, 1.0f);
    auto out = RenderMono(*synth, kRate);
    double lo = 1e9, hi = 0;
    for (std::size_t at = kRate / 4; at + 480 < out.size(); at += 240) {
        const double cents = CentsBetween(Frequency(out, at, 480), 441.0);
        lo = std::min(lo, cents);
        hi = std::max(hi, cents);
    }
    EXPECT_NEAR(hi, 100.0, 20.0);
    EXPECT_NEAR(lo, -100.0, 20.0);
}

TEST(SoundFontSynth, VelocityAndAttenuationSetTheGain) {
    auto reference = [](std::vector<Sf2Gen> gens, float velocity) {
        auto synth = LoadTestBank(SineBank(std::move(gens)));
        noteOn(*synth, 0, 69, velocity);
        auto out = RenderMono(*synth, kRate / 2);
        return 20 * std::log10(Rms(out, kRate / 8, kRate / 4));
    };
    const double full = reference({}, 1.0f);
    EXPECT_NEAR(reference({}, 0.5f) - full, 20 * std::log10(0.5), 0.1);
    // 100 centibels of attenuation count as 1 dB.
    EXPECT_NEAR(reference({GenValue(48, 100)}, 1.0f) - full, -1.0, 0.1);
    auto synth = LoadTestBank(SineBank({GenValue(48, 100)}));
    setOutput(*synth, kMono, kRate, -12.0f);
    noteOn(*synth, 0, 69, 1.0f);
    EXPECT_FLOAT_EQ(synth->voices.at(0).noteGainDB, -13.0f);
}

TEST(SoundFontSynth, ChannelVolumeFollowsPlayingVoices) {
    auto synth = LoadTestBank(SineBank());
    channelNoteOn(*synth, 0, 69, 1.0f);
    auto before = RenderMono(*synth, kRate / 4);
    channelSetVolume(*synth, 0, 0.1f);
    auto after = RenderMono(*synth, kRate / 4);
    EXPECT_NEAR(20 * std::log10(Rms(after, 4800, 4800) / Rms(before, 4800, 4800)), -20.0, 0.2);
}

TEST(SoundFontSynth, SustainPedalHoldsReleasedNotes) {
    auto synth = LoadTestBank(SineBank({GenValue(38, -6000)}));
    channelSetSustain(*synth, 0, true);
    channelNoteOn(*synth, 0, 69, 1.0f);
    channelNoteOff(*synth, 0, 69);
    RenderMono(*synth, kRate / 2);
    ASSERT_EQ(activeVoiceCount(*synth), 1);
    EXPECT_TRUE(synth->voices[0].heldBySustain);
    channelSetSustain(*synth, 0, false);
    RenderMono(*synth, kRate / 10);
    EXPECT_EQ(activeVoiceCount(*synth), 0);
}

// A key struck again on its channel lets the earlier strike ring out: with or without the
// pedal, one strike of a key is held at a time, and its note-off releases that one.
TEST(SoundFontSynth, AStrikeReleasesTheEarlierStrikesOfItsKey) {
    for (const bool pedal : {false, true}) {
        auto synth = LoadTestBank(SineBank({GenValue(38, 2400)}));
        channelSetSustain(*synth, 0, pedal);
        channelNoteOn(*synth, 0, 69, 1.0f);
        if (pedal) channelNoteOff(*synth, 0, 69);
        channelNoteOn(*synth, 0, 72, 1.0f); // another key of the channel is left alone
        channelNoteOn(*synth, 1, 69, 1.0f); // so is the same key on another channel
        channelNoteOn(*synth, 0, 69, 1.0f);
        auto held = [&](int channel, int key) {
            int count = 0;
            for (const SynthVoice& v : synth->voices)
                count += v.playingPreset >= 0 && v.playingChannel == channel &&
                         v.playingKey == key && v.ampEnv.segment < kSegmentRelease;
            return count;
        };
        EXPECT_EQ(activeVoiceCount(*synth), 4) << "the first strike rings out: " << pedal;
        EXPECT_EQ(held(0, 69), 1) << pedal;
        EXPECT_EQ(held(0, 72), 1) << pedal;
        EXPECT_EQ(held(1, 69), 1) << pedal;
        channelSetSustain(*synth, 0, false);
        channelNoteOff(*synth, 0, 69);
        EXPECT_EQ(held(0, 69), 0) << pedal;
    }
}

// One key struck 300 times without a note-off: the pool does not fill, and the level stays
// that of one strike instead of summing the strikes.
TEST(SoundFontSynth, AKeyStruckOverAndOverNeitherFillsThePoolNorGrowsLouder) {
    auto synth = LoadTestBank(SineBank({GenValue(38, -6000)})); // 31 ms release
    setMaxVoices(*synth, 256);
    channelNoteOn(*synth, 0, 69, 1.0f);
    const std::vector<float> one = RenderMono(*synth, 4800);
    int most = 0;
    std::vector<float> last;
    for (int strike = 0; strike < 300; ++strike) {
        channelNoteOn(*synth, 0, 69, 1.0f);
        last = RenderMono(*synth, 960); // 20 ms apart
        most = std::max(most, activeVoiceCount(*synth));
    }
    EXPECT_LE(most, 4) << "released strikes end after their release time";
    const double oneRms = Rms(one, 2400, 2400), lastRms = Rms(last, 480, 480);
    EXPECT_NEAR(20 * std::log10(lastRms / oneRms), 0.0, 3.0);
}

TEST(SoundFontSynth, SoundsOffEndsTheChannelWithinTenMilliseconds) {
    auto synth = LoadTestBank(SineBank({GenValue(38, 4000)}));
    channelNoteOn(*synth, 0, 69, 1.0f);
    channelNoteOn(*synth, 1, 72, 1.0f);
    RenderMono(*synth, 4800);
    channelSoundsOff(*synth, 0);
    RenderMono(*synth, kRate / 100 + 64);
    ASSERT_EQ(activeVoiceCount(*synth), 1);
    for (const SynthVoice& v : synth->voices)
        if (v.playingPreset >= 0) {
            EXPECT_EQ(v.playingChannel, 1);
        }
}

Sf2Bank DrumBank() {
    Sf2Bank bank = SineBank();
    bank.presets = {{"Piano", 0, 0, {Sf2Zone{{}, 0}}},
                    {"Organ", 16, 0, {Sf2Zone{{}, 0}}},
                    {"Standard", 0, 128, {Sf2Zone{{}, 0}}},
                    {"Room", 8, 128, {Sf2Zone{{}, 0}}},
                    {"Organ GS", 16, 8, {Sf2Zone{{}, 0}}}};
    return bank;
}

TEST(SoundFontSynth, ChannelPresetSelectionFallsBack) {
    auto synth = LoadTestBank(DrumBank());
    auto selected = [&](int channel) {
        return std::string(
            presetName(*synth, synth->channels[static_cast<std::size_t>(channel)].presetIndex));
    };
    EXPECT_TRUE(channelSetPreset(*synth, 9, 8, true));
    EXPECT_EQ(selected(9), "Room");
    EXPECT_TRUE(channelSetPreset(*synth, 9, 25, true)); // missing kit: the standard kit
    EXPECT_EQ(selected(9), "Standard");
    EXPECT_TRUE(channelSetPreset(*synth, 0, 16, false));
    EXPECT_EQ(selected(0), "Organ");
    synth->channels[1].bank = 8;
    EXPECT_TRUE(channelSetPreset(*synth, 1, 16, false));
    EXPECT_EQ(selected(1), "Organ GS");
    EXPECT_FALSE(channelSetPreset(*synth, 2, 99, false));
    EXPECT_EQ(synth->channels.size(), 10u); // channels up to 9 were created

    // Drums on a bank without any kit use the melodic search.
    Sf2Bank noKit = SineBank();
    auto plain = LoadTestBank(noKit);
    EXPECT_TRUE(channelSetPreset(*plain, 9, 0, true));
    EXPECT_FALSE(channelSetPreset(*plain, kMaxSynthChannels, 0, false));
}

TEST(SoundFontSynth, FullPoolStealsTheVoiceFurthestIntoRelease) {
    auto synth = LoadTestBank(SineBank({GenValue(38, 1200)}));
    setMaxVoices(*synth, 3);
    noteOn(*synth, 0, 60, 1.0f);
    noteOn(*synth, 0, 62, 1.0f);
    noteOn(*synth, 0, 64, 1.0f);
    noteOff(*synth, 0, 60);
    RenderMono(*synth, 9600);
    noteOff(*synth, 0, 62); // released later: less far into its release
    RenderMono(*synth, 480);
    noteOn(*synth, 0, 67, 1.0f);
    std::vector<int> keys;
    for (const SynthVoice& v : synth->voices)
        keys.push_back(v.playingKey);
    EXPECT_EQ(keys, (std::vector<int>{67, 62, 64}));
}

TEST(SoundFontSynth, FullPoolWithoutReleasingVoicesTakesPedalHeldThenTheOldest) {
    auto synth = LoadTestBank(SineBank());
    setMaxVoices(*synth, 2);
    channelNoteOn(*synth, 0, 60, 1.0f);
    channelNoteOn(*synth, 0, 62, 0.2f);
    channelSetSustain(*synth, 0, true);
    channelNoteOff(*synth, 0, 60);
    channelNoteOff(*synth, 0, 62);
    channelNoteOn(*synth, 0, 64, 1.0f); // takes the quieter pedal-held voice (key 62)
    std::vector<int> keys;
    for (const SynthVoice& v : synth->voices)
        keys.push_back(v.playingKey);
    EXPECT_EQ(keys, (std::vector<int>{60, 64}));
}

// Re-strikes without note-offs (as some guitar-style files do) fill the pool with voices that
// never end; a new note then takes the oldest strike instead of being dropped.
TEST(SoundFontSynth, FullPoolOfHeldNotesTakesTheOldestStrike) {
    auto synth = LoadTestBank(SineBank());
    setMaxVoices(*synth, 4);
    for (std::uint32_t strike = 0; strike < 12; ++strike) {
        ASSERT_TRUE(channelNoteOn(*synth, 0, 60 + static_cast<int>(strike % 3), 1.0f));
        RenderMono(*synth, 64);
        // The newest strike always sounds, and the pool holds the last four strikes.
        std::vector<std::uint32_t> strikes;
        for (const SynthVoice& v : synth->voices)
            if (v.playingPreset >= 0) strikes.push_back(v.playIndex);
        std::sort(strikes.begin(), strikes.end());
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i = strike < 3 ? 0 : strike - 3; i <= strike; ++i)
            expected.push_back(i);
        ASSERT_EQ(strikes, expected) << "strike " << strike;
    }
}

// A left/right pair of samples in one preset zone set: two regions per strike.
Sf2Bank StereoPairBank(std::vector<Sf2Gen> shared) {
    Sf2Bank bank = SineBank({}, true);
    Sf2Zone left = bank.instruments[0].zones[0], right = left;
    left.gens.insert(left.gens.begin(), GenValue(17, -500));
    right.gens.insert(right.gens.begin(), GenValue(17, 500));
    for (Sf2Zone* z : {&left, &right})
        z->gens.insert(z->gens.begin(), shared.begin(), shared.end());
    bank.instruments[0].zones = {left, right};
    return bank;
}

double ChannelRms(const std::vector<float>& interleaved, int channel, std::size_t from) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 2 * from + channel; i < interleaved.size(); i += 2, ++n)
        sum += static_cast<double>(interleaved[i]) * interleaved[i];
    return n ? std::sqrt(sum / n) : 0.0;
}

// A drum strike that plays a left and a right sample in one exclusive class (hi-hats of many
// General MIDI kits) keeps both; only the strikes before it are cut.
TEST(SoundFontSynth, ExclusiveClassStrikeKeepsItsOwnStereoPair) {
    auto synth = LoadTestBank(StereoPairBank({GenValue(57, 1), GenValue(38, 4000)}));
    setOutput(*synth, kStereoInterleaved, kRate, 0);
    for (int strike = 0; strike < 3; ++strike) {
        noteOn(*synth, 0, 60 + strike, 1.0f);
        std::vector<float> out(2 * 4800, 0.0f);
        renderSynth(*synth, out.data(), 4800);
        // Both halves sound, equally loud, and the earlier strike has ended.
        EXPECT_EQ(activeVoiceCount(*synth), 2) << strike;
        const double left = ChannelRms(out, 0, 2400), right = ChannelRms(out, 1, 2400);
        EXPECT_GT(left, 0.1) << strike;
        EXPECT_NEAR(20 * std::log10(left / right), 0.0, 0.1) << strike;
    }
}

// With a full pool, a two-region strike steals from older strikes, never its own first half.
TEST(SoundFontSynth, FullPoolStrikeNeverStealsItsOwnVoices) {
    auto synth = LoadTestBank(StereoPairBank({}));
    setMaxVoices(*synth, 2);
    noteOn(*synth, 0, 60, 1.0f);
    noteOn(*synth, 0, 62, 1.0f);
    std::vector<float> pans;
    for (const SynthVoice& v : synth->voices) {
        EXPECT_EQ(v.playingKey, 62);
        pans.push_back(v.panFactorLeft);
    }
    std::sort(pans.begin(), pans.end());
    EXPECT_EQ(pans, (std::vector<float>{0.0f, 1.0f}));
}

TEST(SoundFontSynth, GrowingPoolAddsVoices) {
    auto synth = LoadTestBank(SineBank());
    for (int k = 40; k < 50; ++k)
        noteOn(*synth, 0, k, 1.0f);
    EXPECT_EQ(activeVoiceCount(*synth), 10);
    EXPECT_EQ(synth->voices.size(), 12u);
}

TEST(SoundFontSynth, KeyScaledEnvelopeTimesAreClamped) {
    // Decay 8000 tc scaled by 1200 tc per key below 60: key 0 would ask for hours.
    auto synth =
        LoadTestBank(SineBank({GenValue(36, 8000), GenValue(40, 1200), GenValue(37, 1440)}));
    noteOn(*synth, 0, 0, 1.0f);
    const SynthVoice& v = synth->voices.at(0);
    EXPECT_LE(v.ampEnv.params.decay, std::exp2(8000 / 1200.0) + 0.01);
}

TEST(SoundFontSynth, OutputModesAgree) {
    auto synth = LoadTestBank(SineBank({GenValue(17, -250)}));
    std::vector<float> interleaved(2 * 4800, 0.0f), unweaved(2 * 4800, 0.0f);
    setOutput(*synth, kStereoInterleaved, kRate, 0);
    noteOn(*synth, 0, 69, 1.0f);
    renderSynth(*synth, interleaved.data(), 4800);
    auto other = LoadTestBank(SineBank({GenValue(17, -250)}));
    setOutput(*other, kStereoUnweaved, kRate, 0);
    noteOn(*other, 0, 69, 1.0f);
    renderSynth(*other, unweaved.data(), 4800);
    for (int i = 0; i < 4800; ++i) {
        ASSERT_FLOAT_EQ(interleaved[2 * i], unweaved[i]);
        ASSERT_FLOAT_EQ(interleaved[2 * i + 1], unweaved[4800 + i]);
    }
    // Pan -0.25: left = sqrt(0.75), right = sqrt(0.25).
    EXPECT_NEAR(Rms(unweaved, 0, 4800) / Rms(unweaved, 4800, 4800), std::sqrt(3.0), 0.01);
}

// Voices render a few at a time; the output must be exactly that of one voice after the
// other, in every output mode and whatever the piece sizes, with filtered and plain voices
// mixed and voices ending inside a block.
TEST(SoundFontSynth, VoicesRenderedTogetherEqualVoiceByVoice) {
    // Keys below 60: a resonant low-pass swept by the modulation envelope; above: no filter.
    // No loop, so each note ends where its pitch runs out of sample.
    Sf2Bank bank = SineBank({}, false);
    bank.instruments[0].zones = {
        Sf2Zone{{GenRange(43, 0, 59), GenValue(8, 7000), GenValue(9, 200), GenValue(11, 2400),
                 GenValue(28, -2400), GenValue(29, 500)},
                0},
        Sf2Zone{{GenRange(43, 60, 127)}, 0}};
    const int keys[] = {40, 72, 45, 57, 81, 52, 64, 48, 59};
    const int pieces[] = {37, 64, 1, 129, 1000, 3, 62, 2048, 300, 4096, 30000};
    const SynthOutputMode modes[] = {kMono, kStereoInterleaved, kStereoUnweaved};
    for (SynthOutputMode mode : modes) {
        auto render = [&](bool together) {
            auto synth = LoadTestBank(bank);
            setOutput(*synth, mode, kRate, 0);
            for (std::size_t i = 0; i < std::size(keys); ++i)
                channelNoteOn(*synth, 0, keys[i], 0.4f + 0.06f * static_cast<float>(i));
            std::vector<float> out;
            int piece = 0;
            for (int n : pieces) {
                if (++piece == 5) channelNoteOff(*synth, 0, 45);
                std::vector<float> buf(static_cast<std::size_t>(2 * n), 0.0f);
                if (together)
                    renderSynth(*synth, buf.data(), n);
                else
                    for (SynthVoice& v : synth->voices)
                        renderVoice(*synth, v, buf.data(), n);
                out.insert(out.end(), buf.begin(), buf.end());
            }
            EXPECT_LT(activeVoiceCount(*synth), static_cast<int>(std::size(keys)));
            return out;
        };
        const auto grouped = render(true), single = render(false);
        ASSERT_EQ(grouped.size(), single.size());
        std::size_t differ = 0;
        double peak = 0;
        for (std::size_t i = 0; i < grouped.size(); ++i) {
            differ += grouped[i] != single[i];
            peak = std::max(peak, std::abs(static_cast<double>(single[i])));
        }
        EXPECT_GT(peak, 0.01) << "mode " << mode;
        EXPECT_EQ(differ, 0u) << "mode " << mode;
    }
}

TEST(SoundFontSynth, SingleSampleSynthPlaysTheSampleAcrossTheKeyboard) {
    std::vector<float> sine(48000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin(2 * M_PI * 480.0 * i / 48000);
    auto synth = makeSingleSampleSynth(sine.data(), sine.size(), 48000, "WAV Sample");
    ASSERT_TRUE(synth);
    EXPECT_STREQ(presetName(*synth, 0), "WAV Sample");
    setOutput(*synth, kMono, kRate, 0);
    noteOn(*synth, 0, 72, 1.0f); // an octave above the root
    auto out = RenderMono(*synth, kRate);
    EXPECT_NEAR(Frequency(out, 2400, kRate / 3), 960.0, 1.0);
    EXPECT_EQ(activeVoiceCount(*synth), 0); // twice as fast: done after half a second
    EXPECT_FALSE(makeSingleSampleSynth(sine.data(), 1, 48000, "x"));
}

// The offline renderer's buffer holds one piece; every event starts a piece of its own.
TEST(SongRender, PiecesFitTheChunkAndEventsStartPieces) {
    auto synth = LoadTestBank(SineBank({GenValue(38, 0)}));
    const std::vector<PianoSongEvent> events = {
        {.time = 0, .status = 0x90, .data1 = 69, .data2 = 100},  // frame 0
        {.time = 1, .status = 0x90, .data1 = 72, .data2 = 100},  // frame 48
        {.time = 100, .status = 0x80, .data1 = 69, .data2 = 0}}; // frame 4800
    SongRenderOptions options;
    options.sampleRate = kRate;
    options.tailSeconds = 0.05;

    auto copy = copySynth(*synth);
    std::vector<std::uint64_t> starts;
    std::uint64_t frames = 0;
    RenderSongTo(*synth, events, options, [&](const float*, int count) {
        EXPECT_GE(count, 1);
        EXPECT_LE(count, kSongRenderChunkFrames);
        starts.push_back(frames);
        frames += static_cast<std::uint64_t>(count);
    });
    for (std::uint64_t eventFrame : {0u, 48u, 4800u})
        EXPECT_NE(std::find(starts.begin(), starts.end(), eventFrame), starts.end()) << eventFrame;
    EXPECT_GT(frames, 4800u);
    EXPECT_EQ(RenderSong(*copy, events, options).size(), 2 * frames);
}

} // namespace
} // namespace zuvio::test
