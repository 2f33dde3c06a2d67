// The piano's audio paths allocate nothing: every operator new on the calling thread is
// counted while a render runs.

#include "app/piano/piano_engine.h"
#include "app/piano/soundfont_synth.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/synth_test_util.h"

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

TEST(PianoRealtimeAllocation, TheCounterSeesAnAllocation) {
    EXPECT_GT(AllocationsDuring([] { delete new std::vector<int>(8); }), 0);
}

// Both paths of the piano source with presses, taps, restrikes, cuts, glide, the custom
// envelope and every effect at work, and the built-in synthesizer.
TEST(PianoRealtimeAllocation, BothPianoPathsAllocateNothing) {
    PianoEngine piano;
    std::vector<float> out(2 * 1024, 0.0f);
    piano.SetPianoKey(60, true, 1.0f);
    EXPECT_EQ(AllocationsDuring([&] {
                  piano.RenderPeriod(VoicePath::Cable, out.data(), 1024, 1.0f);
                  piano.RenderPeriod(VoicePath::Headphones, out.data(), 1024, 1.0f);
              }),
              0)
        << "the built-in synthesizer";
    ASSERT_TRUE(piano.synth.InstallSynth(test::LoadBytes(test::WriteSf2(test::SineBank()))));
    piano.synth.glideTime.store(0.1f);
    piano.synth.customEnvelope.store(1);
    for (auto& amount : piano.synth.effects)
        amount.store(0.5f);
    long allocations = 0;
    for (int period = 0; period < 40; ++period) {
        const int key = 40 + period;
        piano.synth.setNote(period % 32, key, true, 0.8f, period % 3 == 0 ? 128 : -1);
        piano.synth.setNote(2, key, true, 1.0f);
        piano.synth.setNote(2, key, false, 0.0f); // a tap
        if (period % 10 == 9) piano.synth.allNotesOff(period % 20 == 9 ? 0 : 1);
        allocations += AllocationsDuring([&] {
            piano.RenderPeriod(VoicePath::Cable, out.data(), 1024, 0.7f);
            piano.RenderPeriod(VoicePath::Headphones, out.data(), 1024, 0.7f);
        });
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(piano.synth.ActiveVoices(0), 0);
}

} // namespace
} // namespace zuvio
