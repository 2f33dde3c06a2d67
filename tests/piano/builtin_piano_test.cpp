// The built-in piano: pitch, attack, decay while held, release, no clipping.

#include "app/piano/builtin_piano.h"
#include "tests/piano/audio_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zuvio {
namespace {

// Keys and synth state of one piano. Render drives renderBuiltin in blocks of at most 1024 frames
// into an interleaved stereo buffer and keeps only the left samples, so any frame count works.
struct Builtin {
    PianoKeyState keys;
    BuiltinSynthState state;

    std::vector<float> Render(int frames, float gain = 1.0f) {
        std::vector<float> stereo(2 * static_cast<std::size_t>(frames), 0.0f);
        // Example: 2500 frames render as blocks of 1024, 1024 and 452.
        for (int done = 0; done < frames; done += 1024)
            renderBuiltin(state, keys, stereo.data() + 2 * done, std::min(1024, frames - done),
                          gain);
        std::vector<float> left(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            left[static_cast<std::size_t>(i)] = stereo[2 * static_cast<std::size_t>(i)];
        return left;
    }
};

TEST(BuiltinPiano, Key69SoundsAt440Hz) {
    for (int key : {45, 69, 81}) {
        Builtin b;
        b.keys.SetKey(key, true, 1.0f);
        const std::vector<float> out = b.Render(48000);
        // Equal temperament from key 69: key 45 is 220 Hz and key 81 is 880 Hz.
        const double want = 440.0 * std::exp2((key - 69) / 12.0);
        EXPECT_LT(
            std::fabs(test::CentsBetween(
                test::YinPitch(out.data() + 4800, 9600, 48000, want / 1.5, want * 1.5), want)),
            5.0)
            << "key " << key;
    }
}

TEST(BuiltinPiano, TheAttackTakes192SamplesAndARePressRampsFromTheCurrentLevel) {
    Builtin b;
    b.keys.SetKey(60, true, 1.0f);
    b.Render(96);
    // 96 of the 192 attack samples bring the level halfway.
    EXPECT_NEAR(b.state.level[60], 0.5f, 0.01f);
    b.Render(96);
    EXPECT_NEAR(b.state.level[60], 1.0f, 0.01f);
    EXPECT_EQ(b.state.attackLeft[60], 0);
    b.Render(48000);
    const float before = b.state.level[60];
    b.keys.SetKey(60, false, 0);
    b.keys.SetKey(60, true, 1.0f);
    b.Render(1);
    // A re-press starts a new attack from the level the key already had, so the first sample adds
    // 1/192 of the remaining distance.
    EXPECT_NEAR(b.state.level[60], before + (1.0f - before) / 192.0f, 1e-4f);
}

TEST(BuiltinPiano, HeldKeysDecayWithTheirTimeConstant) {
    for (auto [key, seconds] : {std::pair{36, 3.2f}, std::pair{95, 1.4f}, std::pair{120, 1.4f}}) {
        Builtin b;
        b.keys.SetKey(key, true, 1.0f);
        b.Render(192);
        const float start = b.state.level[key];
        // After exactly one time constant of frames, the level has fallen to e^-1 of its value at
        // the end of the attack.
        b.Render(static_cast<int>(seconds * 48000));
        EXPECT_NEAR(b.state.level[key] / start, std::exp(-1.0f), 0.01f) << "key " << key;
    }
}

TEST(BuiltinPiano, AReleaseFallsByEOver0Point2SecondsAndAReleaseDuringTheAttackStopsIt) {
    Builtin b;
    b.keys.SetKey(60, true, 1.0f);
    b.Render(1000);
    b.keys.SetKey(60, false, 0);
    b.Render(1);
    const float start = b.state.level[60];
    b.Render(9600);
    // 9600 frames at 48000 is 0.2 s, one release time constant.
    EXPECT_NEAR(b.state.level[60] / start, std::exp(-9600.0f / 9600.0f), 0.01f);

    Builtin c;
    c.keys.SetKey(60, true, 1.0f);
    c.Render(96);
    const float mid = c.state.level[60];
    c.keys.SetKey(60, false, 0);
    c.Render(1);
    // A release in the middle of the attack drops the level at once instead of finishing the ramp.
    EXPECT_LT(c.state.level[60], mid) << "the rest of the attack is dropped";
}

TEST(BuiltinPiano, APressAndReleaseInsideOneBufferIsSilent) {
    Builtin b;
    b.keys.SetKey(60, true, 1.0f);
    b.keys.SetKey(60, false, 0);
    const std::vector<float> out = b.Render(1024);
    // The press and the release both land before the render, so the largest sample of the block
    // must be exactly zero.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

TEST(BuiltinPiano, AllKeysHeldStayWithinFullScaleAndHalfVelocityHalvesTheAmplitude) {
    Builtin all;
    for (int k = 0; k < 128; ++k)
        all.keys.SetKey(k, true, 1.0f);
    const std::vector<float> out = all.Render(48000);
    float peak = 0;
    for (float x : out)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 1.0f);

    Builtin loud, soft;
    loud.keys.SetKey(69, true, 1.0f);
    soft.keys.SetKey(69, true, 0.5f);
    const auto a = loud.Render(4800), s = soft.Render(4800);
    // tanh(0.22 x) is nearly linear at these levels.
    EXPECT_NEAR(test::Rms(s, 2400, 2400) / test::Rms(a, 2400, 2400), 0.5, 0.01);
}

TEST(BuiltinPiano, ReleasingAllResetsEachPathBeforeItsNextRender) {
    Builtin b;
    b.keys.SetKey(60, true, 1.0f);
    b.Render(4800);
    b.keys.ReleaseAll();
    const std::vector<float> out = b.Render(1024);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    EXPECT_EQ(b.state.level[60], 0.0f);
    // Keys outside 0..127 must be ignored without harm, and a NaN velocity is stored as 0.
    b.keys.SetKey(-1, true, 1.0f);
    b.keys.SetKey(128, true, 1.0f); // ignored
    b.keys.SetKey(61, true, std::nanf(""));
    EXPECT_EQ(b.keys.velocity[61].load(), 0.0f);
}

} // namespace
} // namespace zuvio
