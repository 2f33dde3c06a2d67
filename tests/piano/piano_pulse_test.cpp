// The piano on a real sound server: the private server of the test run with null sinks for
// the cable and the headphones. A held note comes out of the cable's monitor at its pitch,
// from the built-in synthesizer before a bank is loaded and from the SoundFont after.

#include "app/audio/audio_devices.h"
#include "app/piano/piano_engine.h"
#include "app/piano/soundfont_synth.h"
#include "platform/audio/device_backends.h"
#include "tests/audio/pulse_test_server.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/synth_test_util.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

TEST(PianoOnASoundServer, AHeldNoteIsHeardOnTheCableAndTheHeadphonesAtItsPitch) {
    std::string error;
    ASSERT_TRUE(test::SoundServerReachable(&error)) << "no private test sound server: " << error;
    test::PulseModules modules;
    modules.Sink("vb", "CABLE Input (VB-Audio Virtual Cable)");
    modules.Sink("headset", "USB Headset");
    modules.Sink("feed", "Mic Feed");
    modules.RemapSource("mic", "feed", "USB Mic");
    const std::string vb = modules.Name("vb"), headset = modules.Name("headset");

    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    PianoEngine piano;
    ASSERT_TRUE(engine.AddSource(MixStage::Instruments, &piano));
    ASSERT_TRUE(devices.Rescan(true));
    devices.SetSelections(vb, modules.Name("mic"), headset);
    ASSERT_TRUE(devices.Start());
    ASSERT_TRUE(engine.HeadphonesRunning());
    engine.SetMasterVolumePercent(100);

    test::Recorder cable(vb + ".monitor");
    test::Recorder ears(headset + ".monitor");
    ASSERT_TRUE(cable.ok() && ears.ok());
    EXPECT_LT(test::Peak(cable.Block()), 0.001f) << "silent before the press";

    // No bank yet: the built-in synthesizer, key 69 at 440 Hz.
    piano.SetPianoKey(69, true, 1.0f);
    std::vector<float> block;
    for (int i = 0; i < 30 && test::Peak(block) < 0.05f; ++i)
        block = cable.Block();
    block = cable.Block();
    EXPECT_GT(test::Peak(block), 0.05f);
    EXPECT_NEAR(test::Frequency(block), 440.0, 4.0);
    piano.ReleaseAllPianoKeys();

    // The SoundFont: the 441 Hz test sine at key 69, held (the live parts' pedal is down).
    ASSERT_TRUE(piano.synth.InstallSynth(test::LoadBytes(test::WriteSf2(test::SineBank()))));
    for (int i = 0; i < 10; ++i)
        cable.Block(); // the built-in tail fades
    piano.synth.setNote(0, 69, true, 1.0f);
    block.clear();
    for (int i = 0; i < 30 && test::Peak(block) < 0.02f; ++i)
        block = cable.Block();
    block = cable.Block();
    EXPECT_GT(test::Peak(block), 0.02f);
    EXPECT_NEAR(test::Frequency(block), 441.0, 4.0);
    std::vector<float> heard;
    for (int i = 0; i < 30 && test::Peak(heard) < 0.02f; ++i)
        heard = ears.Block();
    heard = ears.Block();
    EXPECT_NEAR(test::Frequency(heard), 441.0, 4.0) << "the headphones hear it too";

    piano.synth.allNotesOff(0);
    EXPECT_LT(test::Peak(test::WaitForLevel(cable, 0.0f, 0.0005f)), 0.0005f);
    engine.StopAudio();
    engine.RemoveSource(&piano);
}

} // namespace
} // namespace zuvio
