// zuvio-driver-setup against a real PulseAudio server of the test's own:
// detect, install, a tone through the cable, uninstall.
#include <gtest/gtest.h>

#include <pulse/simple.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cable/virtual_cable.h"
#include "platform/pulse/pulse_modules.h"
#include "platform/pulse/pulse_session.h"
#include "tests/setup/private_pulse_server.h"
#include "tests/setup/run_setup_tool.h"
#include "tests/setup/tone_analysis.h"

namespace zuvio {
namespace {

// Each test gets a private PulseAudio server with no devices, plus a null sink standing for the
// user's speakers and made the default, so an install has a default of the user's to leave in
// place.
class SetupToolOnPulse : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Start points this process's PULSE_SERVER and HOME at the private server, so this session
        // and the tool run through popen both reach it rather than the user's server or files.
        ASSERT_TRUE(server_.Start(&error)) << error;
        session_ = PulseSession::Connect("zuvio-setup-test", 5000, &error);
        ASSERT_NE(session_, nullptr) << error;
        // A playback device of the user's, made the default.
        ASSERT_TRUE(
            LoadPulseModule(*session_, "module-null-sink",
                            "sink_name=zuvio_test_speakers sink_properties=" +
                                QuotePulseModuleValue("device.description=\"Test Speakers\""),
                            &speakersModule_, &error))
            << error;
        // The install test later expects this sink to still be the default after the cable
        // arrives.
        ASSERT_TRUE(SetPulseDefaultSink(*session_, "zuvio_test_speakers", &error)) << error;
    }

    void TearDown() override {
        if (!session_) return;
        // The exit code is ignored because this also runs when a test never installed or already
        // uninstalled.
        RunTool("--uninstall");
        std::string error;
        if (speakersModule_ != kNoPulseIndex) UnloadPulseModule(*session_, speakersModule_, &error);
    }

    // Counts devices whose description matches exactly, so a duplicate cable shows as 2; a failed
    // listing is reported as a non-fatal test failure.
    int Count(bool sinks, const std::string& description) {
        std::vector<PulseDeviceInfo> devices;
        std::string error;
        EXPECT_TRUE(sinks ? ListPulseSinks(*session_, &devices, &error)
                          : ListPulseSources(*session_, &devices, &error))
            << error;
        int count = 0;
        for (const auto& d : devices)
            count += d.description == description;
        return count;
    }

    std::string DeviceName(bool sink, const std::string& description) {
        std::optional<PulseDeviceInfo> found;
        std::string error;
        EXPECT_TRUE(sink ? FindPulseSinkByDescription(*session_, description, &found, &error)
                         : FindPulseSourceByDescription(*session_, description, &found, &error));
        return found ? found->name : std::string();
    }

    PrivateSoundServer server_; // outlives the session (declared first)
    std::unique_ptr<PulseSession> session_;
    uint32_t speakersModule_ = kNoPulseIndex;
};

// Plays a 1 kHz tone (48 kHz stereo, peak `left` and `right` of full scale,
// half scale on both unless told) into `sink` and returns `seconds` of it
// recorded as 16 kHz mono from `source` once it is flowing.
std::vector<int16_t> RecordTone(const std::string& sink, const std::string& source, double seconds,
                                double left = 0.5, double right = 0.5) {
    std::atomic<bool> stop{false};
    std::thread player([&] {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        int err = 0;
        pa_simple* out = pa_simple_new(nullptr, "zuvio-test-tone", PA_STREAM_PLAYBACK, sink.c_str(),
                                       "tone", &spec, nullptr, nullptr, &err);
        if (out == nullptr) return;
        // 480 stereo frames, 10 ms at 48 kHz, held interleaved left, right.
        std::vector<int16_t> chunk(480 * 2);
        // Counts frames across chunks so the sine runs on without a jump at chunk boundaries; at
        // 1000 Hz one cycle is 48 frames.
        uint64_t frame = 0;
        while (!stop.load()) {
            for (size_t i = 0; i < 480; ++i, ++frame) {
                const double v = std::sin(2 * M_PI * 1000.0 * double(frame) / 48000);
                // With the default 0.5 the peak is 32768 × 0.5 = 16384, the amplitude the install
                // test expects back.
                chunk[2 * i] = static_cast<int16_t>(std::lround(32768 * left * v));
                chunk[2 * i + 1] = static_cast<int16_t>(std::lround(32768 * right * v));
            }
            // The size is in bytes, two per sample; a failed write ends the player, so the
            // recorder then sees no tone.
            if (pa_simple_write(out, chunk.data(), chunk.size() * 2, &err) < 0) break;
        }
        pa_simple_free(out);
    });

    // Wait (up to 10 s) for the tone to arrive, skip its first 250 ms, then keep `seconds`.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    int err = 0;
    std::vector<int16_t> recorded;
    pa_simple* in = pa_simple_new(nullptr, "zuvio-test-record", PA_STREAM_RECORD, source.c_str(),
                                  "record", &spec, nullptr, nullptr, &err);
    if (in != nullptr) {
        std::vector<int16_t> chunk(1600); // 100 ms
        // -1 while waiting for the tone; the chunk where a sample first passes ±500 is dropped and
        // sets this to 3, so the next three chunks are dropped too before keeping starts.
        int skipChunks = -1;
        // Bound: 100 chunks (10 s) of waiting, seconds × 10 chunks kept and 3 skipped; for 0.8 s
        // that is 100 + 8 + 3 = 111 reads.
        for (int i = 0; i < 100 + int(seconds * 10) + 3; ++i) {
            if (pa_simple_read(in, chunk.data(), chunk.size() * 2, &err) < 0) break;
            if (skipChunks < 0) {
                for (int16_t sample : chunk) {
                    if (sample > 500 || sample < -500) skipChunks = 3;
                }
                continue;
            }
            if (skipChunks > 0) {
                --skipChunks;
                continue;
            }
            recorded.insert(recorded.end(), chunk.begin(), chunk.end());
            // Keeps whole chunks until the target: 16000 × 0.8 = 12800 samples, exactly 8 chunks,
            // the size the tests assert.
            if (recorded.size() >= size_t(16000 * seconds)) break;
        }
        pa_simple_free(in);
    }
    // The tone keeps flowing until recording ends; the join must come before returning because the
    // thread uses sink and stop by reference.
    stop.store(true);
    player.join();
    return recorded;
}

// --detect exits 1 while the cable is absent and 0 once it is there; a second install must add no
// duplicate devices.
TEST_F(SetupToolOnPulse, InstallCarriesAToneAndUninstallRemovesTheCable) {
    EXPECT_EQ(RunTool("--detect"), 1);
    const ToolRun install = RunSetupToolProgram("--install");
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_EQ(install.output, "zuvio-driver-setup: the virtual cable is installed and will come "
                              "back when the sound server restarts\n");
    EXPECT_EQ(Count(true, kCableInputDescription), 1);
    EXPECT_EQ(Count(false, kCableMicrophoneDescription), 1);
    std::string defaultSink, error;
    ASSERT_TRUE(GetPulseDefaultSink(*session_, &defaultSink, &error)) << error;
    EXPECT_EQ(defaultSink, "zuvio_test_speakers");
    EXPECT_EQ(RunTool("--detect"), 0);

    EXPECT_EQ(RunTool("--install"), 0);
    EXPECT_EQ(Count(true, kCableInputDescription), 1) << "a second install adds nothing";
    EXPECT_EQ(Count(false, kCableMicrophoneDescription), 1);

    const std::vector<int16_t> recorded =
        RecordTone(DeviceName(true, kCableInputDescription),
                   DeviceName(false, kCableMicrophoneDescription), 0.8);
    ASSERT_EQ(recorded.size(), 12800u) << "the tone never arrived";
    const ToneFit fit = FitTone(recorded, 16000, 1000);
    EXPECT_NEAR(fit.amplitude, 16384, 16384 * 0.05); // both channels equal: mono keeps the level
    EXPECT_NEAR(fit.zeroCrossingHz, 1000, 5);
    EXPECT_LT(fit.thdNoiseDb, -40);

    EXPECT_EQ(RunTool("--uninstall"), 0);
    EXPECT_EQ(RunTool("--detect"), 1);
    EXPECT_EQ(Count(true, kCableInputDescription), 0);
    EXPECT_EQ(Count(false, kCableMicrophoneDescription), 0);
}

TEST_F(SetupToolOnPulse, LeftOnlyToneArrivesAtHalfItsLevel) {
    // L = 0.5, R = 0: the microphone is the average of the two channels, 0.25,
    // not the left channel alone (0.5) nor their sum.
    ASSERT_EQ(RunTool("--install"), 0);
    const std::vector<int16_t> recorded =
        RecordTone(DeviceName(true, kCableInputDescription),
                   DeviceName(false, kCableMicrophoneDescription), 0.8, 0.5, 0.0);
    ASSERT_EQ(recorded.size(), 12800u) << "the tone never arrived";
    const ToneFit fit = FitToneFreely(recorded, 16000, 1000);
    // 0.25 of full scale is 8192; the tolerance 0.02 allows about ±655.
    EXPECT_NEAR(fit.amplitude / 32768, 0.25, 0.02);
    EXPECT_LT(fit.thdNoiseDb, -40);
}

// Unloading just the microphone's module leaves the sink; --detect then reports the cable absent,
// and another install brings back the microphone without a second sink.
TEST_F(SetupToolOnPulse, InstallRecreatesAMissingMicrophoneOnly) {
    ASSERT_EQ(RunTool("--install"), 0);
    std::optional<PulseDeviceInfo> mic;
    std::string error;
    ASSERT_TRUE(FindPulseSourceByDescription(*session_, kCableMicrophoneDescription, &mic, &error));
    ASSERT_TRUE(mic.has_value());
    ASSERT_TRUE(UnloadPulseModule(*session_, mic->ownerModule, &error)) << error;
    EXPECT_EQ(RunTool("--detect"), 1);
    EXPECT_EQ(RunTool("--install"), 0);
    EXPECT_EQ(Count(true, kCableInputDescription), 1);
    EXPECT_EQ(Count(false, kCableMicrophoneDescription), 1);
}

TEST_F(SetupToolOnPulse, OptionsAreExact) {
    // popen runs the line through sh: the quoted '--install ' keeps its trailing space in one
    // argument, "" runs the tool with no argument and "--install extra" passes two.
    for (const char* argument : {"--INSTALL", "'--install '", "", "--install extra", "-i"}) {
        const ToolRun run = RunSetupToolProgram(argument);
        EXPECT_EQ(run.exitCode, 2) << argument;
        EXPECT_NE(run.output.find("zuvio-driver-setup: unknown option"), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(Count(true, kCableInputDescription), 0);
}

} // namespace
} // namespace zuvio
