// The General MIDI bank the tests install (TimGM6mb): every preset loads and plays, and the
// preset names agree with what FluidSynth lists for the same file.

#include "tests/piano/synth_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace zuvio::test {
namespace {

// Both tests skip when this file is absent, so a machine without the bank passes without checking
// anything.
constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Returns null for a missing file; an existing file that fails to load records a failure with the
// loader's error and also returns null, so the caller's skip follows a failed expectation.
std::unique_ptr<SoundFontSynth> LoadRealBank() {
    if (!std::filesystem::exists(kBank)) return nullptr;
    std::string error;
    auto synth = loadBankFile(kBank, &error);
    EXPECT_TRUE(synth) << error;
    return synth;
}

TEST(RealBank, EveryPresetLoadsAndSounds) {
    auto synth = LoadRealBank();
    if (!synth) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    ASSERT_GE(synth->presetCount(), 128);
    setOutput(*synth, kMono, 48000, 0);
    setMaxVoices(*synth, 64);
    for (int p = 0; p < synth->presetCount(); ++p) {
        const auto& regions = synth->bank->presets[static_cast<std::size_t>(p)].regions;
        ASSERT_FALSE(regions.empty()) << presetName(*synth, p);
        const SynthRegion& first = regions.front();
        // Plays the middle of the first region's key range, rounded down by integer division:
        // loKey 21 and hiKey 108 give key 64.
        const int key = (first.loKey + first.hiKey) / 2;
        noteOn(*synth, p, key, 0.8f);
        auto out = RenderMono(*synth, 9600);
        double energy = 0;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v)) << presetName(*synth, p);
            energy += static_cast<double>(v) * v;
        }
        EXPECT_GT(energy, 0.0) << presetName(*synth, p) << " key " << key;
        noteOffAll(*synth);
        // Renders up to 20 more blocks of 4800 frames after the release, so the tails of this
        // preset's voices end before the next preset starts.
        for (int i = 0; i < 20 && activeVoiceCount(*synth) > 0; ++i)
            RenderMono(*synth, 4800);
        for (SynthVoice& v : synth->voices)
            v.playingPreset = -1;
    }
}

// "000-001 Piano 2" lines of FluidSynth's "inst 1" shell command.
std::map<std::pair<int, int>, std::string> FluidSynthPresets() {
    std::map<std::pair<int, int>, std::string> out;
    // FluidSynth 2.3 crashes at start when PULSE_SERVER names a server, as under the tests.
    const std::string cmd = std::string("printf 'inst 1\\nquit\\n' | env -u PULSE_SERVER "
                                        "fluidsynth -q -n -a file "
                                        "-o audio.file.name=/dev/null ") +
                            kBank + " 2>/dev/null";
    std::FILE* pipe = ::popen(cmd.c_str(), "r");
    // If the shell can't be started, the empty map makes the caller's non-empty assertion fail.
    if (!pipe) return out;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        int bank = 0, preset = 0, used = 0;
        // "000-001 Piano 2" gives bank 0 and preset 1, and %n leaves used just past the spaces
        // after them, so the name starts at "Piano". Lines that don't begin with two dash-joined
        // numbers are skipped.
        if (std::sscanf(line, "%d-%d %n", &bank, &preset, &used) == 2 && used > 0) {
            std::string name = line + used;
            // Trims the newline from fgets and any trailing spaces.
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            out.emplace(std::pair(bank, preset), name);
        }
    }
    ::pclose(pipe);
    return out;
}

TEST(RealBank, PresetNamesMatchFluidSynth) {
    auto synth = LoadRealBank();
    if (!synth) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "fluidsynth is not installed";
    auto fluid = FluidSynthPresets();
    ASSERT_FALSE(fluid.empty()) << "fluidsynth listed no presets";
    std::map<std::pair<int, int>, std::string> ours;
    for (int p = 0; p < synth->presetCount(); ++p) {
        const SynthPreset& preset = synth->bank->presets[static_cast<std::size_t>(p)];
        std::string name = preset.name;
        // Trailing spaces are trimmed the same way FluidSynth's names are, so padding alone does
        // not cause a mismatch.
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        ours.emplace(std::pair<int, int>(preset.bank, preset.preset), name);
    }
    // Equal sizes plus the per-key check below mean both maps hold the same set of bank and preset
    // pairs.
    ASSERT_EQ(ours.size(), fluid.size());
    for (const auto& [key, name] : fluid) {
        ASSERT_TRUE(ours.count(key)) << key.first << "-" << key.second;
        // Ours keeps at most 19 characters.
        EXPECT_EQ(ours[key], name.substr(0, 19)) << key.first << "-" << key.second;
    }
}

} // namespace
} // namespace zuvio::test
