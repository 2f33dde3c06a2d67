// zuvio-synth-render against FluidSynth on the same bank and song: a piano scale and a drum
// bar must agree note by note on onset and (for the scale) fundamental.

#include "tests/piano/audio_probe.h"
#include "tests/piano/eop_encoder.h"
#include "tests/piano/midi_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace zuvio::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kRate = 48000;

struct Hit {
    double seconds;
    int channel, key;
};

// 480 ticks per quarter at 120 bpm: 1 tick = 1/960 s.
std::vector<std::uint8_t> SongFile(std::vector<Hit>& hits) {
    MidiTrack t;
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72, 48, 84};
    const int drums[] = {36, 42, 38, 42, 36, 46, 38, 49};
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
    std::stable_sort(msgs.begin(), msgs.end(),
                     [](const Msg& a, const Msg& b) { return a.tick < b.tick; });
    std::uint32_t last = 0;
    t.Event(0, {0xC0, 0});
    for (const Msg& m : msgs) {
        t.Event(m.tick - last, {m.status, m.key, m.velocity});
        last = m.tick;
    }
    t.End(960);
    return MidiFile(0, 480, {t});
}

// A fresh folder holding the test song as "song.mid"; fills in the notes it plays.
fs::path SongFolder(const char* name, std::vector<Hit>& hits) {
    const fs::path dir = UniqueTempPath(name);
    fs::create_directories(dir);
    const auto midi = SongFile(hits);
    std::ofstream(dir / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(midi.data()),
               static_cast<std::streamsize>(midi.size()));
    return dir;
}

TEST(RenderCompare, ScaleAndDrumBarAgreeWithFluidSynth) {
    if (!fs::exists(kBank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fluidsynth";
    std::vector<Hit> hits;
    const fs::path dir = SongFolder("zuvio_render_compare", hits);
    std::ofstream(dir / "fluid.cfg") << "interp 1\n";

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
    fs::remove_all(dir);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->rate, kRate);
    ASSERT_EQ(b->rate, kRate);

    for (const Hit& h : hits) {
        const auto at = static_cast<std::size_t>(h.seconds * kRate);
        const std::size_t from = at - kRate / 50, to = at + kRate / 5;
        auto onsetA = FindOnset(a->mono, from, to, kRate),
             onsetB = FindOnset(b->mono, from, to, kRate);
        ASSERT_TRUE(onsetA && onsetB) << "key " << h.key;
        const double diffMs =
            (static_cast<double>(*onsetA) - static_cast<double>(*onsetB)) * 1000.0 / kRate;
        EXPECT_LT(std::abs(diffMs), 15.0) << "onset of key " << h.key << " channel " << h.channel
                                          << ": " << *onsetA << " vs " << *onsetB;
        if (h.channel == 9) continue;
        const double expected = 440.0 * std::exp2((h.key - 69) / 12.0);
        const std::size_t start = *onsetA + kRate / 20;
        const double fa = YinPitch(a->mono.data() + start, 8192, kRate, 40, 2500);
        const double fb = YinPitch(b->mono.data() + *onsetB + kRate / 20, 8192, kRate, 40, 2500);
        EXPECT_NEAR(CentsBetween(fa, expected), 0.0, 25.0) << "ours, key " << h.key;
        EXPECT_NEAR(CentsBetween(fb, expected), 0.0, 25.0) << "fluidsynth, key " << h.key;
        EXPECT_NEAR(CentsBetween(fa, fb), 0.0, 10.0) << "key " << h.key;
    }
}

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
    const std::string cmd = std::string(ZUVIO_SYNTH_RENDER) + " --bank " + kBank + " --song '" +
                            (dir / "song.eop").string() + "' -o '" + (dir / "out.wav").string() +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto wav = ReadWav(dir / "out.wav");
    fs::remove_all(dir);
    ASSERT_TRUE(wav);
    const auto onset = FindOnset(wav->mono, 0, kRate / 2, kRate);
    ASSERT_TRUE(onset);
    EXPECT_NEAR(static_cast<double>(*onset) / kRate, 0.1, 0.015);
    const double f = YinPitch(wav->mono.data() + *onset + kRate / 20, 8192, kRate, 40, 2500);
    EXPECT_NEAR(CentsBetween(f, 261.63), 0.0, 25.0);
}

int ExitCode(const std::string& cmd) {
    const int status = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderCompare, RendererRejectsBadArgumentsAndFiles) {
    const std::string render = ZUVIO_SYNTH_RENDER;
    std::vector<Hit> hits;
    const fs::path dir = SongFolder("zuvio_render_args", hits);
    std::ofstream(dir / "junk.sf2") << "not a bank";
    const std::string song = " --song '" + (dir / "song.mid").string() + "'";
    const std::string out = " -o '" + (dir / "out.wav").string() + "'";
    EXPECT_EQ(ExitCode(render), 2);
    EXPECT_EQ(ExitCode(render + song + out), 2);                                 // no bank
    EXPECT_EQ(ExitCode(render + " --bank x.sf2" + song + out + " --rate 0"), 2); // bad rate
    EXPECT_EQ(ExitCode(render + " --bank '" + (dir / "junk.sf2").string() + "'" + song + out), 1);
    EXPECT_EQ(ExitCode(render + " --bank '" + (dir / "junk.sf2").string() + "' --song '" +
                       (dir / "junk.sf2").string() + "'" + out),
              1);
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    fs::remove_all(dir);
}

} // namespace
} // namespace zuvio::test
