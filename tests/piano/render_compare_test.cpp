// zuvio-synth-render against FluidSynth on the same bank and song: a piano scale and a drum
// bar must agree note by note on onset and (for the scale) fundamental; a real song with
// re-struck notes (mma's lullaby2.mid) strikes every note-on through the program's song
// clock and renders as loud as FluidSynth renders it.

#include "app/piano/piano_engine.h"
#include "app/piano/piano_page_state.h"
#include "app/piano/piano_song.h"
#include "app/piano/soundfont_synth.h"
#include "foundation/app_paths.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/eop_encoder.h"
#include "tests/piano/midi_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/wait.h>

namespace zuvio::test {
namespace {

namespace fs = std::filesystem;
// Every test that renders skips when this bank file is absent; the bad-argument test does not use
// it.
constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Both renderers are asked for 48000 Hz, and each WAV's rate is checked against this value before
// sample indices are turned into seconds.
constexpr int kRate = 48000;

// One expected strike: its time in seconds from the start of the song, its MIDI channel and its
// key. Channel 9 marks a drum, which the scale test checks for onset only.
struct Hit {
    double seconds;
    int channel, key;
};

// 480 ticks per quarter at 120 bpm: 1 tick = 1/960 s.
std::vector<std::uint8_t> SongFile(std::vector<Hit>& hits) {
    // The scale is ten notes on channel 0, a quarter (480 ticks) apart from tick 480, each held
    // 380 ticks. The drums are eight hits on channel 9 from tick 5760, 420 ticks apart, each 100
    // ticks long. For example, scale note 3 (key 64) sounds at 480 + 3·480 = 1920 ticks, which is
    // 2.0 s.
    MidiTrack t;
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72, 48, 84};
    const int drums[] = {36, 42, 38, 42, 36, 46, 38, 49};
    // Events are first gathered with absolute ticks, so the two loops can be merged by sorting
    // before the file's delta times are formed.
    struct Msg {
        std::uint32_t tick;
        std::uint8_t status, key, velocity;
    };
    std::vector<Msg> msgs;
    for (int i = 0; i < 10; ++i) {
        const auto on = static_cast<std::uint32_t>(480 + i * 480);
        msgs.push_back({on, 0x90, static_cast<std::uint8_t>(scale[i]), 100});
        msgs.push_back({on + 380, 0x80, static_cast<std::uint8_t>(scale[i]), 0});
        hits.push_back({on / 960.0, 0, scale[i]});
    }
    for (int i = 0; i < 8; ++i) {
        const auto on = static_cast<std::uint32_t>(5760 + i * 420);
        msgs.push_back({on, 0x99, static_cast<std::uint8_t>(drums[i]), 110});
        msgs.push_back({on + 100, 0x89, static_cast<std::uint8_t>(drums[i]), 0});
        hits.push_back({on / 960.0, 9, drums[i]});
    }
    // The sort is required because each delta below is an unsigned difference from the previous
    // tick, and an out-of-order tick would wrap to a huge delay. stable_sort keeps events with
    // equal ticks in the order they were pushed.
    std::stable_sort(msgs.begin(), msgs.end(),
                     [](const Msg& a, const Msg& b) { return a.tick < b.tick; });
    std::uint32_t last = 0;
    // Selects program 0 on channel 0 at tick 0, before any note; channel 9 gets no program change.
    t.Event(0, {0xC0, 0});
    for (const Msg& m : msgs) {
        t.Event(m.tick - last, {m.status, m.key, m.velocity});
        last = m.tick;
    }
    t.End(960);
    // Format 0 at 480 ticks per quarter. No tempo event is written here, so the MIDI default of
    // 120 bpm gives the 1/960 s tick that the hit times assume.
    return MidiFile(0, 480, {t});
}

// A fresh folder holding the test song as "song.mid"; fills in the notes it plays.
fs::path SongFolder(const char* name, std::vector<Hit>& hits) {
    // Each call gets its own folder; callers remove it with remove_all when they are done.
    const fs::path dir = UniqueTempPath(name);
    fs::create_directories(dir);
    const auto midi = SongFile(hits);
    std::ofstream(dir / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(midi.data()),
               static_cast<std::streamsize>(midi.size()));
    return dir;
}

// Renders the same file with zuvio-synth-render and with FluidSynth, then checks each note in
// `hits` in both WAVs. Drums on channel 9 are checked for onset only; scale notes also have their
// fundamental checked. The song folder is created by SongFolder and removed as soon as both WAVs
// are read.
TEST(RenderCompare, ScaleAndDrumBarAgreeWithFluidSynth) {
    if (!fs::exists(kBank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fluidsynth";
    std::vector<Hit> hits;
    const fs::path dir = SongFolder("zuvio_render_compare", hits);
    // FluidSynth runs this command file at start (-f). Only this comparison passes it; the level
    // comparison below does not.
    std::ofstream(dir / "fluid.cfg") << "interp 1\n";

    // Paths are wrapped in single quotes so that spaces in the temp path survive the shell.
    const std::string ours = std::string(ZUVIO_SYNTH_RENDER) + " --bank " + kBank + " --song '" +
                             (dir / "song.mid").string() + "' --rate 48000 -o '" +
                             (dir / "ours.wav").string() + "'";
    ASSERT_EQ(std::system(ours.c_str()), 0) << ours;
    // FluidSynth 2.3 crashes at start when PULSE_SERVER names a server, as under the tests.
    const std::string theirs = "env -u PULSE_SERVER fluidsynth -ni -q -R 0 -C 0 -r 48000 -f '" +
                               (dir / "fluid.cfg").string() + "' -F '" +
                               (dir / "fluid.wav").string() + "' " + kBank + " '" +
                               (dir / "song.mid").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(theirs.c_str()), 0) << theirs;
    auto a = ReadWav(dir / "ours.wav"), b = ReadWav(dir / "fluid.wav");
    // The folder is removed before the assertions, so a failed check does not leave it behind.
    fs::remove_all(dir);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->rate, kRate);
    ASSERT_EQ(b->rate, kRate);

    for (const Hit& h : hits) {
        const auto at = static_cast<std::size_t>(h.seconds * kRate);
        // The search window runs from 20 ms before the expected time (960 frames) to 200 ms after
        // it (9600 frames). For the first hit at 0.5 s, that is frames 23040 to 33600. Every hit
        // lies later than 20 ms, so the subtraction cannot go below zero.
        const std::size_t from = at - kRate / 50, to = at + kRate / 5;
        auto onsetA = FindOnset(a->mono, from, to, kRate),
             onsetB = FindOnset(b->mono, from, to, kRate);
        ASSERT_TRUE(onsetA && onsetB) << "key " << h.key;
        // Both onsets are cast to double before subtracting, so an earlier onset in our render
        // gives a negative difference instead of an unsigned wrap.
        const double diffMs =
            (static_cast<double>(*onsetA) - static_cast<double>(*onsetB)) * 1000.0 / kRate;
        // The 15 ms tolerance is 720 frames at 48000 Hz.
        EXPECT_LT(std::abs(diffMs), 15.0) << "onset of key " << h.key << " channel " << h.channel
                                          << ": " << *onsetA << " vs " << *onsetB;
        // Drum sounds have no single fundamental, so only their onset is compared.
        if (h.channel == 9) continue;
        // Equal temperament from A = 440 Hz at key 69. For example, key 60 gives 440·2^(−9/12) ≈
        // 261.63 Hz.
        const double expected = 440.0 * std::exp2((h.key - 69) / 12.0);
        // The pitch window of 8192 frames (about 171 ms) starts 50 ms after each renderer's own
        // onset. 50 + 171 ms ends before the 380-tick (≈396 ms) note-off, so the window stays
        // inside the held note.
        const std::size_t start = *onsetA + kRate / 20;
        const double fa = YinPitch(a->mono.data() + start, 8192, kRate, 40, 2500);
        const double fb = YinPitch(b->mono.data() + *onsetB + kRate / 20, 8192, kRate, 40, 2500);
        // Each render must be within 25 cents (a quarter semitone) of the tempered pitch. The two
        // renders must also be within 10 cents of each other.
        EXPECT_NEAR(CentsBetween(fa, expected), 0.0, 25.0) << "ours, key " << h.key;
        EXPECT_NEAR(CentsBetween(fb, expected), 0.0, 25.0) << "fluidsynth, key " << h.key;
        EXPECT_NEAR(CentsBetween(fa, fb), 0.0, 10.0) << "key " << h.key;
    }
}

// Needs no FluidSynth: the renderer's output for a small EOP song is checked against a fixed onset
// time and pitch.
TEST(RenderCompare, RendersAnEopSong) {
    if (!fs::exists(kBank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    const fs::path dir = UniqueTempPath("zuvio_render_eop");
    fs::create_directories(dir);
    EopTestSong song;
    EopTestMap map;
    map.entries = {{0x10, 1, 60, 0}, {0x1E, 0, 48, 0}};
    song.maps = {map};
    song.records = {
        {100, 0x90, 0x10, 100}, {600, 0x80, 0x10, 0}, {700, 0x90, 0x1E, 0}, {1200, 0, 0, 0}};
    const auto bytes = EopFile(song);
    std::ofstream(dir / "song.eop", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // No --rate is given here, yet the conversions below divide by kRate. The test therefore
    // relies on the renderer writing at 48000 Hz by default.
    const std::string cmd = std::string(ZUVIO_SYNTH_RENDER) + " --bank " + kBank + " --song '" +
                            (dir / "song.eop").string() + "' -o '" + (dir / "out.wav").string() +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto wav = ReadWav(dir / "out.wav");
    fs::remove_all(dir);
    ASSERT_TRUE(wav);
    // The onset is searched only in the first half second, and it must land within 15 ms of 0.1 s.
    const auto onset = FindOnset(wav->mono, 0, kRate / 2, kRate);
    ASSERT_TRUE(onset);
    EXPECT_NEAR(static_cast<double>(*onset) / kRate, 0.1, 0.015);
    const double f = YinPitch(wav->mono.data() + *onset + kRate / 20, 8192, kRate, 40, 2500);
    // 261.63 Hz is key 60 in equal temperament.
    EXPECT_NEAR(CentsBetween(f, 261.63), 0.0, 25.0);
}

// mma's example song: the copy make deps ships, or the one of an installed mma package.
fs::path LullabyFile() {
    // Returns the first candidate that is an absolute path to a regular file; a relative path
    // returned by the asset lookup is not accepted. An empty result makes the callers skip.
    for (const fs::path& p : {ResolveAsset("piano_music/Lullaby.mid"),
                              fs::path("/usr/share/doc/mma/examples/plectrum/lullaby2.mid")})
        if (p.is_absolute() && fs::is_regular_file(p)) return p;
    return {};
}

// Through the program's path (the page's song clock turning the note words, one loop turn
// every 10 ms): every note-on of the file is a new strike of its key, also the ones for a
// key still down. The file strikes most of its notes again before their note-off.
TEST(RenderCompare, EveryNoteOnOfLullabyStrikesThroughTheSongClock) {
    const fs::path song = LullabyFile();
    if (song.empty()) GTEST_SKIP() << "lullaby2.mid not found: make deps fetches it";
    if (!fs::exists(kBank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    auto events = loadMidiSong(song);
    ASSERT_TRUE(events && !events->empty());
    // Counts note-ons per (channel, key) from the file itself; these counts are then compared with
    // the strikes the engine reports.
    std::map<std::pair<int, int>, int> expected; // (channel, key) -> note-ons
    int total = 0, restruck = 0;
    {
        // Holds whether each (channel, key) is still sounding, so that a note-on arriving while it
        // is true can be counted as a re-strike.
        std::map<std::pair<int, int>, bool> down;
        for (const PianoSongEvent& e : *events) {
            const int type = e.status & 0xF0, c = e.status & 0x0F;
            // Skips events flagged shared, key bytes of 128 or more, and every status other than
            // note-on and note-off.
            if (e.shared || e.data1 >= 128 || (type != 0x80 && type != 0x90)) continue;
            // A note-on with velocity 0 is a note-off under MIDI, so it neither counts as a strike
            // nor leaves the key down.
            const bool on = type == 0x90 && e.data2 > 0;
            if (on) {
                ++expected[{c, e.data1}];
                ++total;
                // Adding the bool adds 1 only when the key was still down.
                restruck += down[{c, e.data1}];
            }
            down[{c, e.data1}] = on;
        }
    }
    // Requires that more than a quarter of the note-ons re-strike a held key, so the test really
    // exercises that case.
    EXPECT_GT(restruck, total / 4) << "the file re-strikes held notes";

    PianoEngine engine;
    ASSERT_TRUE(engine.synth.InstallSynth(loadBankFile(kBank)));
    PianoPageState st;
    std::uint64_t clock = 1000;
    st.engine = &engine;
    // The page reads time from this fake clock, which starts at 1000 and is advanced by hand
    // below.
    st.now = [&clock] { return clock; };
    st.pageShown = true;
    installSong(st, std::move(events), song, false, true);
    ASSERT_TRUE(st.playing);
    std::map<std::pair<int, int>, int> struck;
    // Holds the last serial seen for each channel and key, starting from zero.
    std::array<std::array<std::uint32_t, 128>, 16> serial{};
    auto count = [&] {
        for (int c = 0; c < 16; ++c)
            for (int k = 0; k < 128; ++k) {
                auto& last = serial[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
                // The serial for channel c is read from note word 16 + c.
                const std::uint32_t now = NoteWordSerial(engine.synth.NoteWord(16 + c, k));
                // Steps `last` toward `now` modulo 65536, counting one strike per step, so a
                // serial that wrapped past 0xFFFF is still counted. For example, last 0xFFFE and
                // now 0x0001 count 3 strikes.
                for (; last != now; last = (last + 1) & 0xFFFFu)
                    ++struck[{c, k}];
            }
    };
    count();
    // Each turn renders 480 frames into this buffer. At 48000 Hz, 480 frames are 10 ms, the same
    // step the clock takes.
    std::vector<float> period(2 * 480);
    // The cap of 100000 turns is 1000 s of song time; the loop stops earlier once st.playing turns
    // false.
    for (int turn = 0; turn < 100000 && st.playing; ++turn) {
        clock += 10;
        PianoTick(st, clock);
        count();
        std::fill(period.begin(), period.end(), 0.0f);
        engine.synth.render(0, period.data(), 480, 1.0f);
    }
    EXPECT_FALSE(st.playing) << "the song ended";
    int missing = 0;
    for (const auto& [note, n] : expected)
        missing += std::max(0, n - struck[note]);
    EXPECT_EQ(missing, 0) << "of " << total << " note-ons";
    EXPECT_EQ(struck, expected);
}

// Level in dB of zuvio-synth-render's render of `song` against FluidSynth's: over the whole
// file and in the loudest second of each.
struct LevelDifference {
    // Both values are in dB of our render over FluidSynth's: positive means ours is louder, and +6
    // dB is about twice the RMS.
    double whole = 0, loudest = 0;
};
// Returns nullopt if either render fails, if either WAV cannot be read, or if the shorter render
// is under one second. Both renders are compared only over that shorter length.
std::optional<LevelDifference> LevelAgainstFluidSynth(const fs::path& song, const fs::path& dir) {
    const std::string ours = std::string(ZUVIO_SYNTH_RENDER) + " --bank " + kBank + " --song '" +
                             song.string() + "' --rate 48000 -o '" + (dir / "ours.wav").string() +
                             "'";
    const std::string theirs = "env -u PULSE_SERVER fluidsynth -ni -q -R 0 -C 0 -r 48000 -F '" +
                               (dir / "fluid.wav").string() + "' " + kBank + " '" + song.string() +
                               "' >/dev/null 2>&1";
    // Both renderers write to fixed names in `dir`, so each call overwrites the previous call's
    // WAVs.
    if (std::system(ours.c_str()) != 0 || std::system(theirs.c_str()) != 0) return std::nullopt;
    auto a = ReadWav(dir / "ours.wav"), b = ReadWav(dir / "fluid.wav");
    if (!a || !b) return std::nullopt;
    const std::size_t n = std::min(a->mono.size(), b->mono.size());
    if (n < static_cast<std::size_t>(kRate)) return std::nullopt;
    // Slides one-second windows in quarter-second steps (12000 frames) and keeps the highest RMS.
    // For example, n = 120000 gives seven windows, starting at 0, 12000, …, 72000.
    auto loudestSecond = [&](const std::vector<float>& x) {
        double most = 0;
        for (std::size_t at = 0; at + kRate <= n; at += kRate / 4)
            most = std::max(most, Rms(x, at, kRate));
        return most;
    };
    LevelDifference d;
    d.whole = 20 * std::log10(Rms(a->mono, 0, n) / Rms(b->mono, 0, n));
    d.loudest = 20 * std::log10(loudestSecond(a->mono) / loudestSecond(b->mono));
    return d;
}

// The offline renderer is as loud as FluidSynth on the song and on one key struck over and
// over, once the two synthesizers' different level for a lone note is taken out (one note of
// each instrument, one after the other, sets that offset). Re-struck keys that piled up
// voices summed louder than the music.
TEST(RenderCompare, LullabyRendersAsLoudAsFluidSynth) {
    const fs::path song = LullabyFile();
    if (song.empty()) GTEST_SKIP() << "lullaby2.mid not found: make deps fetches it";
    if (!fs::exists(kBank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fluidsynth";
    const auto events = loadMidiSong(song);
    ASSERT_TRUE(events);
    // Maps each channel to its program. A later program change on the same channel replaces an
    // earlier one.
    std::map<int, int> programs; // channel -> its program
    for (const PianoSongEvent& e : *events)
        if ((e.status & 0xF0) == 0xC0) programs[e.status & 0x0F] = e.data1;
    const fs::path dir = UniqueTempPath("zuvio_render_lullaby");
    fs::create_directories(dir);
    auto write = [&](const char* name, const MidiTrack& track) {
        const auto bytes = MidiFile(0, 480, {track});
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    };
    // Combines a message type with a channel, e.g. 0x90 | 3 gives 0x93.
    auto status = [](int type, int channel) { return static_cast<std::uint8_t>(type | channel); };
    // One note of each instrument, one after the other.
    auto loneNotes = [&](const char* name, const std::map<int, int>& instruments) {
        // Each instrument plays key 60 at velocity 100 for 960 ticks (one second). Then controller
        // 123 (all notes off) is sent 480 ticks later, so one tail ends before the next note
        // starts. std::map orders the instruments by channel.
        MidiTrack t;
        for (const auto& [channel, program] : instruments) {
            t.Event(0, {status(0xC0, channel), static_cast<std::uint8_t>(program)});
            t.Event(0, {status(0x90, channel), 60, 100});
            t.Event(960, {status(0x80, channel), 60, 0});
            t.Event(480, {status(0xB0, channel), 123, 0});
        }
        t.End(960);
        return write(name, t);
    };
    // One key of a sustained instrument (General MIDI 78, a flute that loops while held)
    // struck 300 times, 50 ms apart, never released.
    constexpr int kSustained = 77;
    MidiTrack repeats;
    repeats.Event(0, {0xC0, kSustained});
    // 300 note-ons 48 ticks apart (50 ms at 960 ticks per second) span about 15 s. No note-off is
    // sent, so every strike lands on a key that is still down.
    for (int i = 0; i < 300; ++i)
        repeats.Event(i == 0 ? 0 : 48, {0x90, 60, 100});
    // All notes off, half a second after the last strike.
    repeats.Event(480, {0xB0, 123, 0});
    repeats.End(960);

    struct Case {
        const char* name;
        fs::path file, lone;
    };
    // Each case pairs the music with a lone-note file of the same instruments, used to measure the
    // fixed level offset between the two synthesizers.
    const Case cases[] = {
        {"lullaby2.mid", song, loneNotes("lone.mid", programs)},
        {"one key struck 300 times", write("repeats.mid", repeats),
         loneNotes("lone_sustained.mid", {{0, kSustained}})},
    };
    for (const Case& c : cases) {
        const auto offset = LevelAgainstFluidSynth(c.lone, dir);
        const auto music = LevelAgainstFluidSynth(c.file, dir);
        ASSERT_TRUE(offset && music) << c.name;
        // Subtracting the lone-note offset leaves only the level caused by the music. For example,
        // lone notes at +2.0 dB and the file at +3.5 dB give 1.5 dB, inside the 3 dB band. Both
        // the whole-file and the loudest-second figures subtract the whole-file offset.
        const double whole = music->whole - offset->whole;
        const double loudest = music->loudest - offset->whole;
        std::printf("%s: lone notes %+.1f dB against FluidSynth; %+.1f dB over the file, "
                    "%+.1f dB in the loudest second: %+.1f and %+.1f dB beyond the offset\n",
                    c.name, offset->whole, music->whole, music->loudest, whole, loudest);
        EXPECT_NEAR(whole, 0.0, 3.0) << c.name << ", over the file";
        EXPECT_NEAR(loudest, 0.0, 3.0) << c.name << ", in the loudest second";
    }
    fs::remove_all(dir);
}

// std::system returns a wait status. WEXITSTATUS extracts the exit code when the process exited
// normally; -1 stands for any other end. All output is discarded.
int ExitCode(const std::string& cmd) {
    const int status = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The expected exit codes are 2 for a usage error (no arguments, no bank, a zero rate) and 1 for a
// bank or song that cannot be loaded. No run may leave out.wav behind.
TEST(RenderCompare, RendererRejectsBadArgumentsAndFiles) {
    const std::string render = ZUVIO_SYNTH_RENDER;
    std::vector<Hit> hits;
    const fs::path dir = SongFolder("zuvio_render_args", hits);
    std::ofstream(dir / "junk.sf2") << "not a bank";
    const std::string song = " --song '" + (dir / "song.mid").string() + "'";
    const std::string out = " -o '" + (dir / "out.wav").string() + "'";
    EXPECT_EQ(ExitCode(render), 2);
    EXPECT_EQ(ExitCode(render + song + out), 2);                                 // no bank
    // The bank x.sf2 does not exist, yet the expected code is 2, so the rate must be rejected
    // before any bank is opened.
    EXPECT_EQ(ExitCode(render + " --bank x.sf2" + song + out + " --rate 0"), 2); // bad rate
    EXPECT_EQ(ExitCode(render + " --bank '" + (dir / "junk.sf2").string() + "'" + song + out), 1);
    // Here the junk file is given as both the bank and the song.
    EXPECT_EQ(ExitCode(render + " --bank '" + (dir / "junk.sf2").string() + "' --song '" +
                       (dir / "junk.sf2").string() + "'" + out),
              1);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    fs::remove_all(dir);
}

} // namespace
} // namespace zuvio::test
