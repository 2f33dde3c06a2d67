// The piano engine against tiny generated banks: note words diffed by the two synth
// instances, taps, restrikes, cuts, drums, glide, and loading in the background.

#include "app/piano/piano_engine.h"
#include "app/piano/soundfont_synth.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/synth_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

namespace zuvio {
namespace {

// Bank 0 preset 0: the 441 Hz sine at root key 69. Bank 128 preset 0 (the drum kit): the same
// sample with root key 57, so key 69 sounds an octave up (882 Hz).
test::Sf2Bank MelodyAndDrums() {
    test::Sf2Bank bank = test::SineBank();
    test::Sf2Zone drumZone;
    // Generator 58 is the SoundFont overriding root key and 54 the sample modes. Root 57 puts key
    // 69 twelve semitones up, so the 441 Hz sample sounds at 882 Hz, and mode 1 loops the sample.
    drumZone.gens = {test::GenValue(58, 57), test::GenValue(54, 1)};
    drumZone.target = 0;
    bank.instruments.push_back({"drum", {drumZone}});
    // Bank 128 is the General MIDI percussion bank. The zone has no generators and targets
    // instrument index 1 by position, so the kit depends on where the drum instrument lands in the
    // list.
    bank.presets.push_back({"Kit", 0, 128, {test::Sf2Zone{{}, 1}}});
    return bank;
}

// The bank is written to SF2 bytes and loaded from those bytes, not from a file.
std::unique_ptr<SoundFontSynth> MakeSynth(const test::Sf2Bank& bank) {
    return test::LoadBytes(test::WriteSf2(bank));
}

// Every fixture test starts from a PianoSynth with the melody-and-drum bank installed. SetUp's
// ASSERT ends the test before its body if InstallSynth refuses the bank.
struct EngineFixture : ::testing::Test {
    PianoSynth synth;
    void SetUp() override { ASSERT_TRUE(synth.InstallSynth(MakeSynth(MelodyAndDrums()))); }

    // Renders `frames` of one instance into a fresh stereo buffer; returns the left channel.
    std::vector<float> Render(int instance, int frames, float gain = 1.0f) {
        // Interleaved stereo: frame i is floats 2i (left) and 2i+1 (right), zero-filled before
        // rendering.
        std::vector<float> stereo(2 * static_cast<std::size_t>(frames), 0.0f);
        // Blocks of at most 1024 frames. For example, 9600 frames go as nine blocks of 1024 and
        // one of 384.
        for (int done = 0; done < frames; done += 1024) {
            const int n = std::min(1024, frames - done);
            synth.render(instance, stereo.data() + 2 * done, n, gain);
        }
        // Only the left channel comes back, and every peak and pitch check here reads it alone.
        std::vector<float> left(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            left[static_cast<std::size_t>(i)] = stereo[2 * static_cast<std::size_t>(i)];
        return left;
    }
};

// Largest absolute sample in [from, to), with `to` clipped to the vector's size. An empty or
// out-of-range span gives 0.
float Peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

TEST_F(EngineFixture, ATapInsideOneRenderStillSoundsAndIsReleasedAfterTheFirstBlock) {
    Render(0, 1024); // the first render after installing cuts every channel
    // Channel 2: the live parts 0 and 1 hold their sustain pedal down by default.
    synth.setNote(2, 69, true, 1.0f);
    synth.setNote(2, 69, false, 0.0f);
    // Press and release both land before any render, so the word already reads up. The render must
    // still sound the strike rather than lose it.
    ASSERT_FALSE(NoteWordDown(synth.NoteWord(2, 69)));
    const std::vector<float> out = Render(0, 1024);
    EXPECT_GT(Peak(out, 0, 256), 0.05f) << "the tap sounds";
    // Released after the first 256 frames: the voice is in its release, not held.
    std::vector<float> later = Render(0, 48000);
    // Frames 24000 to 48000 are 0.5 to 1 s after the tap. Near silence there and no voices left
    // show that the release ran to its end despite the held pedal.
    EXPECT_LT(Peak(later, 24000, 48000), 0.001f) << "the tap does not hang";
    EXPECT_EQ(synth.ActiveVoices(0), 0);
}

TEST_F(EngineFixture, MoreThan128TapsInOneRenderStartOnly128) {
    Render(0, 1024);
    // 129 taps on distinct channels and keys: only 128 voices start.
    int taps = 0;
    // Channel 0 takes all 128 keys, then key 0 on channel 1 is the 129th tap.
    for (int c = 0; c < 2 && taps < 129; ++c)
        for (int k = 0; k < 128 && taps < 129; ++k, ++taps) {
            synth.setNote(c, k, true, 1.0f);
            synth.setNote(c, k, false, 0.0f);
        }
    // A single 64-frame render picks up all the taps at once.
    synth.render(0, std::vector<float>(2 * 64).data(), 64, 1.0f);
    // The 129th strike is dropped, so the count stops at 128.
    EXPECT_EQ(synth.ActiveVoices(0), 128);
}

TEST_F(EngineFixture, ASecondPressOfAHeldKeyRestrikes) {
    Render(0, 1024);
    synth.setNote(2, 69, true, 1.0f);
    Render(0, 1024);
    EXPECT_EQ(synth.ActiveVoices(0), 1);
    const std::uint32_t first = synth.NoteWord(2, 69);
    synth.setNote(2, 69, false, 0.0f);
    synth.setNote(2, 69, true, 1.0f);
    // Released and pressed again between renders: the word ends down, its serial one higher than
    // before.
    EXPECT_EQ(NoteWordSerial(synth.NoteWord(2, 69)), NoteWordSerial(first) + 1);
    Render(0, 256);
    EXPECT_EQ(synth.ActiveVoices(0), 2) << "the old strike releasing beside the new one";
    Render(0, 48000);
    // One second is long enough for the old strike's release to finish in this bank.
    EXPECT_EQ(synth.ActiveVoices(0), 1) << "the new strike still held";
}

TEST_F(EngineFixture, AllNotesOffSilencesBothInstancesByTheNextRender) {
    Render(0, 1024);
    Render(1, 1024);
    // Twelve held keys on channel 16, the first song channel, plus one live key on channel 0.
    for (int k = 60; k < 72; ++k)
        synth.setNote(16, k, true, 1.0f);
    synth.setNote(0, 69, true, 1.0f);
    EXPECT_GT(Peak(Render(0, 2048), 1024, 2048), 0.05f);
    EXPECT_GT(Peak(Render(1, 2048), 1024, 2048), 0.05f);
    // allNotesOff takes a half of the channel range, not an instance: 1 clears channels 16 and up,
    // as VelocityIsRoundedAndNaNOrZeroIsARelease shows, and 0 clears the live channels.
    synth.allNotesOff(1);
    synth.allNotesOff(0);
    for (int instance = 0; instance < 2; ++instance) {
        const std::vector<float> out = Render(instance, 1024);
        // Only the last 256 frames must be silent, which leaves the first 768 for the cut to fade.
        EXPECT_LT(Peak(out, 768, 1024), 1e-4f) << "instance " << instance;
    }
    EXPECT_FALSE(NoteWordDown(synth.NoteWord(16, 60)));
}

TEST_F(EngineFixture, BothInstancesRenderTheSameSamples) {
    synth.glideTime.store(0.1f);
    synth.effects[0].store(0.5f); // room
    synth.effects[1].store(0.4f); // echo
    std::vector<float> a, b;
    // Twenty periods of 1024 frames with glide, room and echo on. Notes start and stop at fixed
    // periods, one of them on song channel 17.
    for (int period = 0; period < 20; ++period) {
        if (period == 2) synth.setNote(0, 60, true, 0.8f);
        if (period == 4) synth.setNote(0, 67, true, 0.6f);
        if (period == 6) synth.setNote(17, 72, true, 1.0f);
        if (period == 9) synth.setNote(0, 60, false, 0);
        // Each period renders instance 0 and then instance 1 after the same setNote calls, so both
        // see every change at the same boundary.
        const std::vector<float> x = Render(0, 1024), y = Render(1, 1024);
        a.insert(a.end(), x.begin(), x.end());
        b.insert(b.end(), y.begin(), y.end());
    }
    ASSERT_GT(Peak(a, 0, a.size()), 0.05f);
    // Exact float equality: the two instances must give bit-identical samples, effects included.
    EXPECT_EQ(a, b);
}

TEST_F(EngineFixture, TheSongsChannel9PlaysTheDrumKit) {
    Render(0, 1024);
    // Channel 16 + 9 is the song's MIDI channel 9, the General MIDI percussion channel.
    synth.setNote(16 + 9, 69, true, 1.0f);
    std::vector<float> drums = Render(0, 9600);
    // Measured over frames 4800 to 9600, which is 0.1 to 0.2 s after the strike.
    EXPECT_NEAR(test::ZeroCrossingFrequency(drums.data() + 4800, 4800, 48000), 882.0, 3.0);
    synth.setNote(16 + 9, 69, false, 0);
    Render(0, 48000);
    // The song's channel 8 is melodic, so the same key plays the 441 Hz sine.
    synth.setNote(16 + 8, 69, true, 1.0f);
    std::vector<float> melody = Render(0, 9600);
    EXPECT_NEAR(test::ZeroCrossingFrequency(melody.data() + 4800, 4800, 48000), 441.0, 2.0);
}

TEST_F(EngineFixture, AProgramOverrideOfTheDrumKitHoldsForThatNoteOnly) {
    Render(0, 1024);
    // The trailing argument overrides the program for this strike only. Channel 2 is otherwise
    // melodic.
    synth.setNote(2, 69, true, 1.0f, kPianoDrumProgram);
    std::vector<float> out = Render(0, 9600);
    EXPECT_NEAR(test::ZeroCrossingFrequency(out.data() + 4800, 4800, 48000), 882.0, 3.0);
    synth.setNote(2, 69, false, 0);
    Render(0, 48000);
    synth.setNote(2, 69, true, 1.0f);
    out = Render(0, 9600);
    EXPECT_NEAR(test::ZeroCrossingFrequency(out.data() + 4800, 4800, 48000), 441.0, 2.0);
}

TEST_F(EngineFixture, GlideStartsTheNextNoteLowAndSlidesUp) {
    synth.glideTime.store(0.2f);
    Render(0, 1024);
    synth.setNote(0, 60, true, 1.0f);
    Render(0, 4800);
    synth.setNote(0, 60, false, 0);
    // Released and pressed between renders, so 67 glides in from 60.
    synth.setNote(0, 67, true, 1.0f);
    const std::vector<float> out = Render(0, 48000);
    // Equal temperament from the 441 Hz root at key 69: note 60 is 441 × 2^(-9/12) ≈ 262.2 Hz, and
    // note 67 is 441 × 2^(-2/12) ≈ 392.9 Hz.
    const double note60 = 441.0 * std::exp2((60 - 69) / 12.0);
    const double note67 = 441.0 * std::exp2((67 - 69) / 12.0);
    // The release of 60 and the start of 67 overlap; 67 dominates after the release.
    const double start = test::YinPitch(out.data(), 1024, 48000, 150, 600);
    EXPECT_LT(std::fabs(test::CentsBetween(start, note60)), 150.0)
        << "starts near 7 semitones low: " << start;
    // Frames 38400 to 48000 are 0.8 to 1 s in, well past the 0.2 s glide.
    const double end = test::ZeroCrossingFrequency(out.data() + 38400, 9600, 48000);
    EXPECT_NEAR(end, note67, 2.0);
}

TEST_F(EngineFixture, TheCustomEnvelopeReplacesTheBanksAttack) {
    synth.customEnvelope.store(1);
    synth.envelopeAttack.store(0.1f); // 4800 frames
    Render(0, 1024);
    synth.setNote(0, 69, true, 1.0f);
    const std::vector<float> out = Render(0, 9600);
    // Frames 0 to 480 are the first tenth of the ramp. Their peak must stay under half the settled
    // peak in frames 4800 to 9600.
    EXPECT_LT(Peak(out, 0, 480), 0.5f * Peak(out, 4800, 9600)) << "ramps up over 0.1 s";
}

TEST(PianoSynthLoading, ABankLoadsInTheBackgroundAndAFailureIsReported) {
    // `+=` appends to the filename, giving a unique name ending in .sf2.
    const auto path = test::UniqueTempPath("piano_bank") += ".sf2";
    {
        const std::vector<std::uint8_t> bytes = test::WriteSf2(test::SineBank());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    PianoSynth synth;
    synth.SetDefaultInstrument(path);
    EXPECT_FALSE(synth.loaded());
    // The first ensureLoaded starts the background load and returns without waiting.
    synth.ensureLoaded();
    EXPECT_TRUE(synth.LoadStarted());
    synth.WaitForLoad();
    EXPECT_TRUE(synth.ensureLoaded());
    EXPECT_FALSE(synth.LoadFailed());
    EXPECT_EQ(synth.PresetName(0), "Sine");
    // The sine bank has no bank-128 preset, so the kit's name is empty.
    EXPECT_EQ(synth.PresetName(128), "");
    EXPECT_EQ(synth.LoadedBank(), path) << "the page names the bank that loaded";

    PianoSynth broken;
    broken.SetDefaultInstrument(path.string() + ".missing");
    broken.ensureLoaded();
    broken.WaitForLoad();
    EXPECT_FALSE(broken.ensureLoaded());
    EXPECT_TRUE(broken.LoadFailed());
    EXPECT_FALSE(broken.LoadError().empty());
    EXPECT_TRUE(broken.LoadedBank().empty());
    // Clearing the failure also resets the started flag, so the next ensureLoaded tries again.
    broken.ClearLoadFailure();
    EXPECT_FALSE(broken.LoadStarted()) << "the retry starts a new load on the next call";
    std::filesystem::remove(path);
}

TEST(PianoSynthLoading, AWavFileBecomesAOneSampleInstrumentAtRootKey60) {
    PianoSynth synth;
    synth.SetWavDecoder(
        [](const std::filesystem::path&, int maxFrames, std::vector<float>& out, std::string*) {
            EXPECT_EQ(maxFrames, kPianoWavMaxFrames);
            out.resize(48000);
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 300.0 * double(i) / 48000));
            return true;
        });
    ASSERT_TRUE(synth.loadSoundFont("/nowhere/Bell.WAV"));
    synth.WaitForLoad();
    ASSERT_TRUE(synth.ensureLoaded()) << synth.LoadError();
    EXPECT_EQ(synth.PresetName(0), "WAV Sample");
    std::vector<float> out(2 * 9600, 0.0f);
    // The first render after installing cuts every channel, so it runs before the note; the buffer
    // is cleared afterwards.
    synth.render(0, out.data(), 1024, 1.0f);
    std::fill(out.begin(), out.end(), 0.0f);
    synth.setNote(0, 72, true, 1.0f); // an octave above the root
    synth.render(0, out.data(), 9600, 1.0f);
    std::vector<float> left(9600);
    for (int i = 0; i < 9600; ++i)
        left[static_cast<std::size_t>(i)] = out[2 * static_cast<std::size_t>(i)];
    // The sample sits at root key 60, so key 72 doubles 300 Hz to 600 Hz. Starting at frame 2400
    // skips the onset.
    EXPECT_NEAR(test::ZeroCrossingFrequency(left.data() + 2400, 7200, 48000), 600.0, 3.0);

    // A one-frame sample decodes without error but the load still fails.
    PianoSynth tooShort;
    tooShort.SetWavDecoder(
        [](const std::filesystem::path&, int, std::vector<float>& out, std::string*) {
            out.assign(1, 0.1f);
            return true;
        });
    tooShort.loadSoundFont("one.wav");
    tooShort.WaitForLoad();
    EXPECT_FALSE(tooShort.ensureLoaded());
    EXPECT_TRUE(tooShort.LoadFailed());
}

TEST(PianoSynthLoading, ExtensionsComeFromTheLastPathComponent) {
    // The extension is lower-cased and taken from the filename alone, so a dot in a folder name
    // never counts.
    EXPECT_EQ(PianoFileExtension("/a.b/Bank.SF2"), "sf2");
    EXPECT_EQ(PianoFileExtension("/x.wav/bank"), "");
    EXPECT_EQ(PianoFileExtension(".."), "");
    // std::filesystem::path::extension gives ".wav" no extension, but here a leading-dot name
    // yields "wav".
    EXPECT_EQ(PianoFileExtension("dir/.wav"), "wav");
}

TEST(PianoSynthLoading, InstallingWhileBothPathsRenderNeverDeadlocks) {
    PianoSynth synth;
    ASSERT_TRUE(synth.InstallSynth(MakeSynth(test::SineBank())));
    std::atomic<bool> stop{false};
    // Each thread drives one instance and presses a key on the channel numbered like it.
    auto path = [&](int instance) {
        std::vector<float> out(2 * 256);
        // Like a real path: a short render, then the rest of the period without the lock.
        while (!stop.load()) {
            synth.render(instance, out.data(), 256, 1.0f);
            synth.setNote(instance, 60 + instance, true, 1.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    std::thread a(path, 0), b(path, 1);
    // Thirty installs race both render threads. A deadlock would hang the test here instead of
    // failing it.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(synth.InstallSynth(MakeSynth(test::SineBank())));
    stop.store(true);
    a.join();
    b.join();
    EXPECT_TRUE(synth.loaded());
}

TEST(PianoSynthNotes, VelocityIsRoundedAndNaNOrZeroIsARelease) {
    PianoSynth synth;
    synth.setNote(3, 10, true, 0.5f);
    EXPECT_EQ(NoteWordVelocity(synth.NoteWord(3, 10)), 64); // 63.5 rounds away from zero
    EXPECT_TRUE(NoteWordDown(synth.NoteWord(3, 10)));
    // A NaN velocity is a release, like zero.
    synth.setNote(3, 11, true, std::nanf(""));
    EXPECT_FALSE(NoteWordDown(synth.NoteWord(3, 11)));
    synth.setNote(3, 12, true, 1.0f, 129); // clamped to the drum kit
    EXPECT_EQ(NoteWordOverride(synth.NoteWord(3, 12)), 129);
    // Channel 32 and key 128 are out of range and ignored, leaving their word 0.
    synth.setNote(32, 10, true, 1.0f);
    synth.setNote(3, 128, true, 1.0f);
    EXPECT_EQ(synth.NoteWord(32, 10), 0u);
    // The allNotesOff(1) call below must raise Generation(1) by exactly one.
    const std::uint32_t before = synth.Generation(1);
    synth.setNote(20, 5, true, 1.0f);
    synth.allNotesOff(1);
    EXPECT_FALSE(NoteWordDown(synth.NoteWord(20, 5)));
    EXPECT_EQ(synth.Generation(1), before + 1);
    EXPECT_TRUE(NoteWordDown(synth.NoteWord(3, 10))) << "the other half is untouched";
}

TEST(PianoEngineSource, WithoutABankTheBuiltInSynthPlaysAndWithOneTheSoundFontAlone) {
    PianoEngine engine;
    std::vector<float> out(2 * 1024, 0.0f);
    // With no bank, the key goes to the built-in synth, which the Cable path renders.
    engine.SetPianoKey(69, true, 1.0f);
    engine.RenderPeriod(VoicePath::Cable, out.data(), 1024, 1.0f);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f);
    engine.ReleaseAllPianoKeys();
    ASSERT_TRUE(engine.synth.InstallSynth(MakeSynth(test::SineBank())));
    engine.SetPianoKey(69, true, 1.0f); // only a built-in key: solo output ignores it
    std::fill(out.begin(), out.end(), 0.0f);
    engine.RenderPeriod(VoicePath::Headphones, out.data(), 1024, 1.0f);
    // With the bank installed and soloOutput at its default, only the SoundFont reaches the
    // output, so the result is exact silence.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    engine.synth.soloOutput.store(0);
    engine.synth.songLayer.store(1);
    engine.RenderPeriod(VoicePath::Headphones, out.data(), 1024, 1.0f);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f) << "built-in under the song";
}

} // namespace
} // namespace zuvio

namespace zuvio {
namespace {

// The small General MIDI bank that make deps installs (timgm6mb-soundfont), loaded the way
// the program loads its bank.
TEST(PianoSynthRealBank, APianoKeySoundsAtItsPitchAndTheSongsChannel9PlaysDrums) {
    // A fixed system path. The test fails, not skips, when the bank is absent.
    const std::filesystem::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(std::filesystem::exists(bank)) << "timgm6mb-soundfont is missing: run make deps";
    PianoSynth synth;
    ASSERT_TRUE(synth.loadSoundFont(bank));
    synth.WaitForLoad();
    ASSERT_TRUE(synth.ensureLoaded()) << synth.LoadError();
    EXPECT_FALSE(synth.PresetName(0).empty());
    EXPECT_FALSE(synth.PresetName(128).empty()) << "the drum kit";

    std::vector<float> stereo(2 * 24000, 0.0f);
    synth.render(0, stereo.data(), 1024, 1.0f);
    std::fill(stereo.begin(), stereo.end(), 0.0f);
    synth.setNote(0, 69, true, 0.8f);
    synth.render(0, stereo.data(), 24000, 1.0f);
    std::vector<float> left(24000);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = stereo[2 * i];
    // YIN over frames 4800 to 14400 (0.1 to 0.3 s), searching 200 to 900 Hz. Key 69 must land
    // within 20 cents of 440 Hz.
    const double pitch = test::YinPitch(left.data() + 4800, 9600, 48000, 200, 900);
    EXPECT_LT(std::fabs(test::CentsBetween(pitch, 440.0)), 20.0) << pitch;

    // Releases the live half, then a 1024-frame render runs before the buffer is cleared for the
    // snare.
    synth.allNotesOff(0);
    synth.render(0, stereo.data(), 1024, 1.0f);
    std::fill(stereo.begin(), stereo.end(), 0.0f);
    synth.setNote(16 + 9, 38, true, 1.0f); // a snare on the song's drum channel
    synth.render(0, stereo.data(), 9600, 1.0f);
    // The peak spans both channels of the whole buffer; frames past 9600 stay zero.
    float peak = 0;
    for (float x : stereo)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.02f);
}

} // namespace
} // namespace zuvio
