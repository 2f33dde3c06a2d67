// The cable as the Windows audio engine uses it, on a simulated host that
// steps a virtual clock 1 ms at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/perf_counter.h"
#include "tests/driver/simulated_host.h"
#include "tests/setup/tone_analysis.h"

namespace zuvio {
namespace {

// L = R = 1000 + milliseconds since the render stream started: whatever the
// capture side records tells when it was played.
FrameSource TimeCode(uint32_t rate) {
    // Frame to time code: 1000 + frame * 1000 / rate, with the division rounding down to whole
    // milliseconds; at 48 kHz, frame 4800 gives 1100, i.e. 100 ms. The int16 result stays valid
    // only up to about 31.7 s of render time, well beyond the few seconds these tests run.
    return [rate](uint64_t frame, int16_t* l, int16_t* r) {
        *l = *r = static_cast<int16_t>(1000 + frame * 1000 / rate);
    };
}

FrameSource Constant(int16_t left, int16_t right) {
    return [left, right](uint64_t, int16_t* l, int16_t* r) {
        *l = left;
        *r = right;
    };
}

// Both channels carry the same sine rounded to the nearest integer; the amplitude must fit in
// int16.
FrameSource Sine(uint32_t rate, double hz, double amplitude) {
    return [=](uint64_t frame, int16_t* l, int16_t* r) {
        *l = *r = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * hz * double(frame) / rate)));
    };
}

// Capture sample index of host time `ms`, for a capture stream started at 0.
size_t At(const EngineClient& capture, uint64_t ms) {
    // Half-open ranges of indices: ms * rate / 1000, e.g. 30 ms at 16 kHz is sample 480.
    return static_cast<size_t>(ms * capture.format.samplesPerSec / 1000);
}

// The checks cover [fromMs, toMs); ASSERT inside a helper ends only the helper at the first bad
// sample, so one failure does not flood the output.
void ExpectSilent(const EngineClient& capture, uint64_t fromMs, uint64_t toMs) {
    for (size_t i = At(capture, fromMs); i < At(capture, toMs); ++i) {
        ASSERT_EQ(capture.recorded[i], 0) << "sample " << i << " at ms " << fromMs;
    }
}

void ExpectSound(const EngineClient& capture, uint64_t fromMs, uint64_t toMs) {
    for (size_t i = At(capture, fromMs); i < At(capture, toMs); ++i) {
        ASSERT_NE(capture.recorded[i], 0) << "sample " << i;
    }
}

// First capture time (ms) holding sound, or -1.
double FirstSoundMs(const EngineClient& capture) {
    // Only a nonzero sample counts as sound; the result is that sample's time in milliseconds from
    // the start of capture.
    for (size_t i = 0; i < capture.recorded.size(); ++i) {
        if (capture.recorded[i] != 0) return 1000.0 * i / capture.format.samplesPerSec;
    }
    return -1;
}

// How far behind the render stream the capture stream is at sample i (time
// code source started at renderStartMs, capture started at 0).
double DelayMs(const EngineClient& capture, size_t i, uint64_t renderStartMs) {
    const double captureMs = 1000.0 * i / capture.format.samplesPerSec;
    // The recorded value minus 1000 is the render time at which the sample was played; e.g. 1500
    // captured at 530 ms with render started at 0 gives a delay of 530 - 500 = 30 ms.
    return captureMs - (renderStartMs + (capture.recorded[i] - 1000));
}

// Capture runs from 0 and render joins at 100 ms; the first rendered audio reaches capture about
// 30 ms later, near 130 ms, and the margins at 128 and 133 ms leave room for the 1 ms clock steps.
TEST(CableStream, CaptureIsSilentUntilRenderHasWritten30ms) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    ASSERT_NE(capture, nullptr);
    host.RunMs(100);
    ASSERT_NE(host.OpenRender(48000, Constant(1000, 1000)), nullptr);
    host.RunMs(200);

    ExpectSilent(*capture, 0, 128);
    const double first = FirstSoundMs(*capture);
    EXPECT_GE(first, 129);
    EXPECT_LE(first, 132);
    ExpectSound(*capture, 133, 290);
}

struct RateCase {
    uint32_t renderRate;
    uint32_t captureRate;
};

class CableRates : public testing::TestWithParam<RateCase> {};

// Two independent hosts per rate pair: one checks the delay with a time code, the other checks the
// pitch and level of a 1 kHz tone after rate conversion.
TEST_P(CableRates, DelayStaysNear30msAndToneKeepsItsPitch) {
    const RateCase rates = GetParam();
    {
        SimulatedHost host;
        EngineClient* capture = host.OpenCapture(rates.captureRate);
        ASSERT_NE(host.OpenRender(rates.renderRate, TimeCode(rates.renderRate)), nullptr);
        host.RunMs(3000);
        // Points 97 ms apart give 25 checks between 500 and 2900 ms, after start-up and before the
        // end of the run.
        for (uint64_t ms = 500; ms < 2900; ms += 97) {
            // Both streams open at host time 0, so the render start passed in is 0.
            const double delay = DelayMs(*capture, At(*capture, ms), 0);
            EXPECT_GE(delay, 28.0) << "at " << ms << " ms";
            EXPECT_LE(delay, 33.0) << "at " << ms << " ms";
        }
        // In steady state the reader neither runs dry nor has to jump forward.
        EXPECT_EQ(capture->stream->Reader().underruns, 0u);
        EXPECT_EQ(capture->stream->Reader().overrunJumps, 0u);
    }
    {
        SimulatedHost host;
        EngineClient* capture = host.OpenCapture(rates.captureRate);
        host.OpenRender(rates.renderRate, Sine(rates.renderRate, 1000, 12000));
        host.RunMs(2100);
        // One second of steady state: 2000 zero crossings for 1 kHz, full amplitude.
        int crossings = 0;
        int peak = 0;
        const size_t from = At(*capture, 1000), to = At(*capture, 2000);
        for (size_t i = from; i < to; ++i) {
            // from is At(1000), well past 0, so reading index i - 1 is always in range.
            if ((capture->recorded[i - 1] < 0) != (capture->recorded[i] < 0)) ++crossings;
            peak = std::max(peak, std::abs(int(capture->recorded[i])));
        }
        // A 1 kHz tone crosses zero twice per cycle, so the tolerance of 4 crossings allows about
        // 2 Hz of error.
        EXPECT_NEAR(crossings, 2000, 4);
        EXPECT_NEAR(peak, 12000, 300);
    }
}

// The pairs cover conversion down, conversion up, from one family of rates to the other (44.1 kHz
// based to 48 kHz based and back), and equal rates.
INSTANTIATE_TEST_SUITE_P(Pairs, CableRates,
                         testing::Values(RateCase{48000, 16000}, RateCase{44100, 16000},
                                         RateCase{96000, 16000}, RateCase{88200, 48000},
                                         RateCase{24000, 44100}, RateCase{48000, 48000}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             // Test names read like 48000to16000.
                             return std::to_string(info.param.renderRate) + "to" +
                                    std::to_string(info.param.captureRate);
                         });

// The fitted residual measures the interpolation error alone only if the fit follows the tone's
// real frequency, so the free fit is compared with a fit at exactly 1000 Hz.
TEST(CableStream, ToneQualityWithTheFrequencyFittedFreely) {
    struct Case {
        uint32_t renderRate;
        double maxThdNoiseDb;
    };
    // Linear interpolation of a 1 kHz tone: the residual is its error alone
    // once the fit follows the tone's true (integer-step) frequency.
    const Case cases[] = {{48000, -55}, {44100, -55}, {96000, -55}};
    for (const Case& c : cases) {
        SimulatedHost host;
        EngineClient* capture = host.OpenCapture(16000);
        host.OpenRender(c.renderRate, Sine(c.renderRate, 1000, 16384));
        host.RunMs(2100);
        const std::vector<int16_t> second(capture->recorded.begin() + At(*capture, 1000),
                                          capture->recorded.begin() + At(*capture, 2000));
        double hz = 0;
        // FitToneFreely returns the frequency it settled on through hz, which is checked to lie
        // within 1 Hz of 1000 below.
        const ToneFit fit = FitToneFreely(second, 16000, 1000, &hz);
        const ToneFit fixed = FitTone(second, 16000, 1000);
        // Printed so a run shows the measured quality and frequency for each rate, not just pass
        // or fail.
        std::printf("%u Hz -> 16 kHz: THD+N %.1f dB at %.4f Hz (%.1f dB fitted at 1000 Hz)\n",
                    c.renderRate, fit.thdNoiseDb, hz, fixed.thdNoiseDb);
        EXPECT_LT(fit.thdNoiseDb, c.maxThdNoiseDb) << c.renderRate;
        EXPECT_LE(fit.thdNoiseDb, fixed.thdNoiseDb + 1e-9) << "a free fit is never worse";
        EXPECT_NEAR(fit.amplitude, 16384, 16384 * 0.02) << c.renderRate;
        EXPECT_NEAR(hz, 1000, 1) << c.renderRate;
    }
}

// The stereo frame (-3, 0) averages to -1.5; reading -1 shows the average is rounded toward zero,
// since rounding down would give -2.
TEST(CableStream, StereoFrameIsAveragedTowardZero) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    host.OpenRender(48000, Constant(-3, 0));
    host.RunMs(200);
    for (size_t i = At(*capture, 40); i < At(*capture, 190); ++i) {
        // 40 ms skips the 30 ms start-up silence, and 190 ms stays clear of the end of the run.
        ASSERT_EQ(capture->recorded[i], -1);
    }
}

TEST(CableStream, LateCaptureJumpsTo30msBehindTheWriter) {
    SimulatedHost host;
    host.OpenRender(48000, TimeCode(48000));
    // Render has written for 2 s before capture opens, so the reader starts at a writer far ahead
    // of it.
    host.RunMs(2000);
    EngineClient* capture = host.OpenCapture(48000);
    host.RunMs(100);
    ASSERT_FALSE(capture->recorded.empty());
    // Sample 0 was captured at 2000 ms and carries what was played about 30 ms earlier.
    const double delay = 2000.0 - (capture->recorded[0] - 1000);
    EXPECT_GE(delay, 28.0);
    EXPECT_LE(delay, 33.0);
}

TEST(CableStream, ReaderMoreThan80msBehindJumpsForward) {
    SimulatedHost host;
    host.OpenRender(48000, TimeCode(48000));
    EngineClient* capture = host.OpenCapture(48000);
    // Both streams open at 0, and capture records normally until 300 ms.
    host.RunMs(300);
    // The capture stream stalls (no timer, no queries) for 200 ms while render keeps writing.
    host.Pause(*capture);
    host.RunMs(200);
    host.Resume(*capture);
    host.RunMs(100);
    // A 200 ms stall leaves the reader more than 80 ms behind, which causes exactly one forward
    // jump.
    EXPECT_EQ(capture->stream->Reader().overrunJumps, 1u);
    const size_t last = capture->recorded.size() - 1;
    // Capture recorded nothing between 300 and 500 ms, so index At(300) was taken at 500 ms; the
    // last index 19199 gives 500 + 4799/48 ≈ 600 ms, and its code should read about 570 ms.
    const double captureMs = 500 + 1000.0 * (last - At(*capture, 300)) / 48000;
    EXPECT_NEAR(captureMs - (capture->recorded[last] - 1000), 30, 3);
}

// Latency (ms) of each capture packet's last sample, from the time the host
// read the packet and the time code it carries. Capture started at host time 0,
// so its 10 ms packets end on whole milliseconds.
std::vector<double> PacketLatencies(const EngineClient& capture, uint64_t renderStartMs) {
    std::vector<double> latencies;
    // Samples per packet: the packet's size in bytes divided by the size of one sample block.
    const size_t perPacket = capture.packetBytes / capture.format.blockAlign;
    for (size_t k = 0; k < capture.recordedAtMs.size(); ++k) {
        // The last sample of packet k sits at index (k + 1) * perPacket - 1.
        const int16_t code = capture.recorded[(k + 1) * perPacket - 1];
        // A zero sample carries no time code, so it is reported as -1, which fails the 28 to 33 ms
        // checks wherever it is tested.
        latencies.push_back(code == 0 ? -1.0
                                      : double(capture.recordedAtMs[k]) -
                                            double(renderStartMs + (code - 1000)));
    }
    return latencies;
}

TEST(CableStream, SystemWideStallKeepsThe30msAfterTheCatchUp) {
    // 50 ms render packets: after a 200 ms stall the render stream hands over a
    // whole buffer (100 ms) at once, the capture stream reads one buffer (20 ms).
    // The render timer runs first after the stall, as its stream is older.
    SimulatedHost host;
    // Opened without a source, on pin 0, with 50 ms packets; the time code is attached after the
    // open.
    EngineClient* render = host.OpenRender(48000, nullptr, 0, 50);
    ASSERT_NE(render, nullptr);
    render->framesFollowPackets = true;
    render->source = TimeCode(48000);
    EngineClient* capture = host.OpenCapture(48000);
    host.RunMs(500);
    // Packets read before the stall; the indices after the stall are counted from here.
    const size_t beforeStall = capture->recordedAtMs.size();
    // The counter moves 200 ms at once, and both streams then catch up.
    host.kernel.Stall(200);
    host.RunMs(500);

    // The catch-up causes exactly one forward jump of the reader and never lets it run dry.
    EXPECT_EQ(capture->stream->Reader().overrunJumps, 1u);
    EXPECT_EQ(capture->stream->Reader().underruns, 0u);
    const std::vector<double> latency = PacketLatencies(*capture, 0);
    // From packet 20, 200 ms into capture, so the start-up silence is left out.
    for (size_t k = 20; k < beforeStall; ++k) {
        EXPECT_GE(latency[k], 28.0) << "before the stall, packet " << k;
        EXPECT_LE(latency[k], 33.0) << "before the stall, packet " << k;
    }
    // The packet read right after the stall may hold the silence of packets
    // the render client never wrote; from then on the cable holds its 30 ms.
    for (size_t k = beforeStall + 12; k < latency.size(); ++k) {
        EXPECT_GE(latency[k], 28.0) << "after the stall, packet " << k;
        EXPECT_LE(latency[k], 33.0) << "after the stall, packet " << k;
    }
}

// Pausing render at 300 ms silences capture almost at once instead of playing out the 30 ms in
// flight; after the resume at 400 ms, sound comes back about 30 ms later.
TEST(CableStream, RenderPauseSilencesCaptureUntil30msOfNewAudio) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    EngineClient* render = host.OpenRender(48000, TimeCode(48000));
    host.RunMs(300);
    host.Pause(*render);
    host.RunMs(100);
    host.Resume(*render);
    host.RunMs(200);

    ExpectSound(*capture, 40, 299);
    ExpectSilent(*capture, 302, 429);
    ExpectSound(*capture, 433, 590);
}

// A content id with the first rights flag set blocks the stream: it stops owning the cable, and
// capture goes silent until an id without blocking flags clears it and 30 ms of new audio have
// passed.
TEST(CableStream, DrmProtectedRenderFeedsNothingUntilRightsAreCleared) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    EngineClient* render = host.OpenRender(48000, Constant(5000, 5000));
    host.RunMs(200);
    ASSERT_TRUE(IsSuccess(host.speaker.SetContentId(render->stream, 7, {true, false})));
    EXPECT_TRUE(render->stream->DrmBlocked());
    EXPECT_EQ(host.cable.owner, nullptr);
    host.RunMs(100);
    ASSERT_TRUE(IsSuccess(host.speaker.SetContentId(render->stream, 8, {false, false})));
    host.RunMs(200);

    ExpectSound(*capture, 40, 199);
    // Blocked at 200 ms: silent from 202 ms; cleared at 300 ms: sound from about 330 ms.
    ExpectSilent(*capture, 202, 329);
    ExpectSound(*capture, 333, 490);
    EXPECT_EQ(render->stream->ContentId(), 8u);

    ASSERT_TRUE(IsSuccess(host.speaker.SetContentId(render->stream, 9, {false, true})));
    EXPECT_EQ(host.cable.owner, nullptr) << "digital-output-disable blocks too";
}

TEST(CableStream, FailedRightsMixKeepsTheOldContentId) {
    SimulatedHost host;
    EngineClient* other = host.OpenRender(48000, Constant(1, 1));
    EngineClient* render = host.OpenRender(48000, Constant(1, 1));
    ASSERT_TRUE(IsSuccess(host.speaker.SetContentId(other->stream, 3, {})));
    ASSERT_TRUE(IsSuccess(host.speaker.SetContentId(render->stream, 4, {})));
    // The kernel mixes the content ids of all render streams, here 3 then 4, in the order they
    // were set.
    EXPECT_EQ(host.kernel.mixedContent, (std::vector<uint32_t>{3, 4}));
    host.kernel.failContentMix = true;
    // If mixing the rights fails, SetContentId reports InsufficientResources and keeps the
    // stream's old id and unblocked state.
    EXPECT_EQ(host.speaker.SetContentId(render->stream, 5, {true, false}),
              DriverStatus::InsufficientResources);
    EXPECT_EQ(render->stream->ContentId(), 4u);
    EXPECT_FALSE(render->stream->DrmBlocked());
}

// The first stream to run owns the cable, and a second stream's audio never reaches capture; when
// the owner closes at 301 ms, the second stream takes over after the usual 30 ms of silence.
TEST(CableStream, SecondRenderStreamIsIgnoredUntilTheOwnerLetsGo) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    EngineClient* first = host.OpenRender(48000, Constant(3000, 3000));
    host.RunMs(1);
    EngineClient* second = host.OpenRender(48000, Constant(-5000, -5000));
    ASSERT_NE(second, nullptr);
    host.RunMs(300);
    // Every sample from 40 to 300 ms is the first stream's 3000, never the second stream's -5000
    // or a mix of the two.
    for (size_t i = At(*capture, 40); i < At(*capture, 300); ++i)
        ASSERT_EQ(capture->recorded[i], 3000);

    host.Close(*first);
    host.RunMs(200);
    ExpectSilent(*capture, 302, 329);
    for (size_t i = At(*capture, 334); i < At(*capture, 490); ++i) {
        ASSERT_EQ(capture->recorded[i], -5000);
    }
    // Ownership passes to the remaining render stream.
    EXPECT_EQ(host.cable.owner, second->stream);
}

// After 35 ms of 10 ms packets the count is 3; the next write expected is count + 1, so count + 2
// is ahead (DataOverrun) and count is already past (DataLate).
TEST(CableStream, PacketNumberOneTooHighIsOverrunOneTooLowIsLate) {
    SimulatedHost host;
    EngineClient* render = host.OpenRender(48000, Constant(1, 1));
    host.RunMs(35);
    uint32_t count = 0;
    ASSERT_TRUE(IsSuccess(render->stream->GetPacketCount(&count)));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(render->stream->SetWritePacket(count + 2, 0, 0), DriverStatus::DataOverrun);
    EXPECT_EQ(render->stream->SetWritePacket(count, 0, 0), DriverStatus::DataLate);
    // The expected packet again: accepted, but the same offset twice is a glitch.
    host.kernel.events.clear();
    EXPECT_EQ(render->stream->SetWritePacket(count + 1, 0, 0), DriverStatus::Success);
    bool sameOffset = false;
    for (const DriverEvent& e : host.kernel.events) {
        sameOffset |= e.kind == DriverEventKind::SameWriteOffset;
    }
    EXPECT_TRUE(sameOffset);
}

// At 16 kHz capture with 10 ms packets, no packet is complete before the stream has run at all.
TEST(CableStream, ReadPacketTwiceWithoutNewPacketIsNotReady) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(16000);
    ReadPacket packet;
    EXPECT_EQ(capture->stream->GetReadPacket(&packet), DriverStatus::DeviceNotReady)
        << "no packet is complete yet";
    host.RunMs(25);
    ASSERT_EQ(capture->recordedAtMs.size(), 2u); // packets 0 and 1, read by the host
    EXPECT_EQ(capture->stream->GetReadPacket(&packet), DriverStatus::DeviceNotReady);
    host.kernel.StepMs(); // the host does not serve this time
    // Five more steps bring the host to 31 ms, so packet 2 (20 to 30 ms) is complete but has not
    // been read.
    for (int i = 0; i < 5; ++i)
        host.kernel.StepMs();
    ASSERT_EQ(capture->stream->GetReadPacket(&packet), DriverStatus::Success);
    EXPECT_EQ(packet.packetNumber, 2u);
    // The packet's first byte was captured at 20 ms after run.
    const uint64_t expected = HundredNsToCounter(20 * 10000, host.kernel.CounterFrequency());
    // The timestamp may differ by one millisecond's worth of counter ticks.
    EXPECT_NEAR(double(packet.performanceCounter), double(expected),
                double(host.kernel.CounterFrequency()) / 1000);
    // A second read with no new complete packet is refused again.
    EXPECT_EQ(capture->stream->GetReadPacket(&packet), DriverStatus::DeviceNotReady);
}

// Once the render client stops writing at 200 ms, the driver reports MissingWrite and feeds
// silence, but the cable keeps advancing.
TEST(CableStream, MissingRenderPacketsBecomeSilenceAndAGlitch) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    EngineClient* render = host.OpenRender(48000, Constant(7000, 7000));
    host.RunMs(200);
    host.kernel.events.clear();
    render->writePackets = false;
    host.RunMs(200);

    bool missing = false;
    for (const DriverEvent& e : host.kernel.events)
        missing |= e.kind == DriverEventKind::MissingWrite;
    EXPECT_TRUE(missing);
    // Packets were written up to render time 220 ms; the capture side is 30 ms behind.
    ExpectSound(*capture, 40, 245);
    // The gap from 245 to 255 ms leaves room for the edge between the last written audio (about
    // 250 ms at capture) and the silence.
    ExpectSilent(*capture, 255, 395);
    // The cable still advanced: the reader never ran dry.
    EXPECT_EQ(capture->stream->Reader().underruns, 0u);
}

// The audio engine drives a stream by packets only where the driver exposes the
// packet interface; otherwise it fills the buffer on each event and declares
// nothing. Only a client that declares packets (or may, because the interface
// is there) has the undeclared parts of its buffer turned into silence.
TEST(CableStream, RenderLevelReachesTheMicrophoneInEveryClientMode) {
    struct Case {
        const char* name;
        RenderMode mode;
        bool packetInterface;
        int level;
        bool glitches; // missing packets reported
    };
    const Case cases[] = {
        {"packets declared", RenderMode::Packets, false, 7000, false},
        {"event mode, no packet interface", RenderMode::Events, false, 7000, false},
        {"packets declared, packet interface", RenderMode::Packets, true, 7000, false},
        {"packet interface but nothing declared", RenderMode::Events, true, 0, true},
    };
    for (const Case& c : cases) {
        SimulatedHost host;
        // Whether the simulated engine finds the packet interface on the driver.
        host.packetInterface = c.packetInterface;
        EngineClient* capture = host.OpenCapture(48000);
        // Pin 0, 10 ms packets, and the client mode under test.
        EngineClient* render = host.OpenRender(48000, Constant(7000, 7000), 0, 10, c.mode);
        ASSERT_NE(render, nullptr) << c.name;
        host.RunMs(300);
        int low = 32767, high = -32768;
        // Guards the indices read below.
        ASSERT_GE(capture->recorded.size(), At(*capture, 250)) << c.name;
        for (size_t i = At(*capture, 100); i < At(*capture, 250); ++i) {
            low = std::min<int>(low, capture->recorded[i]);
            high = std::max<int>(high, capture->recorded[i]);
        }
        // Equal minimum and maximum show that every sample in the window carried the one level:
        // 7000, or 0 where nothing was declared.
        EXPECT_EQ(low, c.level) << c.name;
        EXPECT_EQ(high, c.level) << c.name;
        // Glitch reports are for packet clients that miss a packet, not for
        // clients that never declare any.
        size_t missing = 0;
        for (const DriverEvent& e : host.kernel.events)
            missing += e.kind == DriverEventKind::MissingWrite;
        // Glitches are expected only in the row where the packet interface exists and the client
        // declares nothing.
        EXPECT_EQ(missing > 0, c.glitches) << c.name;
    }
}

TEST(CableStream, EventModeClientThatStopsFillingStillFeedsWhatIsInTheBuffer) {
    // Without declared packets the driver cannot tell a stale buffer from a
    // fresh one: the cable carries the buffer as it stands (here the last
    // 7000s written), never silence, and the reader never runs dry.
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    EngineClient* render = host.OpenRender(48000, Constant(7000, 7000), 0, 10, RenderMode::Events);
    host.RunMs(200);
    render->writePackets = false;
    host.RunMs(200);
    // Sound continues from 40 ms to the end, although the client stopped filling at 200 ms.
    ExpectSound(*capture, 40, 395);
    EXPECT_EQ(capture->stream->Reader().underruns, 0u);
}

// 2.5 ms at 48 kHz is 120 frames of 4 bytes each, 480 bytes; the position stops at two full
// packets plus those 480 bytes.
TEST(CableStream, EndOfStreamStopsThePositionAtTheLastByte) {
    SimulatedHost host;
    EngineClient* render = host.OpenRender(48000, Constant(100, 100));
    render->writePackets = false;
    // Packet 1 was written at run; packet 2 carries the last 2.5 ms (480 bytes).
    host.RunMs(12);
    ASSERT_EQ(render->stream->SetWritePacket(2, kEndOfStreamFlag, 480), DriverStatus::Success);
    host.RunMs(30);
    EXPECT_TRUE(render->stream->EndOfStreamReached());
    EXPECT_EQ(render->stream->LinearPosition(), 2u * render->packetBytes + 480);
    EXPECT_EQ(render->stream->GetPosition().playOffset, 480u);
    // After end of stream, any further write is refused with InvalidDeviceState.
    EXPECT_EQ(render->stream->SetWritePacket(3, 0, 0), DriverStatus::InvalidDeviceState);
}

// 481 bytes is not a whole number of 4-byte frames, and packetBytes + 4 exceeds one packet; both
// are refused.
TEST(CableStream, EndOfStreamByteCountMustBeWholeFramesWithinAPacket) {
    SimulatedHost host;
    EngineClient* render = host.OpenRender(48000, Constant(100, 100));
    render->writePackets = false;
    host.RunMs(12);
    EXPECT_EQ(render->stream->SetWritePacket(2, kEndOfStreamFlag, 481),
              DriverStatus::InvalidParameter);
    EXPECT_EQ(render->stream->SetWritePacket(2, kEndOfStreamFlag, render->packetBytes + 4),
              DriverStatus::InvalidParameter);
}

// [SECTION] Buffers, limits and negotiation

TEST(CableStreamBuffer, NotificationBufferSizes) {
    struct Case {
        uint32_t count;
        uint32_t size;
        DriverStatus status;
        uint32_t actual;
    };
    // 16-bit stereo frames are 4 bytes. 1004 in two packets is 502 bytes each, rounded down to 500
    // (125 frames) for 1000 bytes in all; 1001 does not split into two equal packets; a count of 0
    // is invalid; 6 bytes in two packets leaves 3 bytes per packet, with no whole frame.
    const Case cases[] = {
        {2, 1004, DriverStatus::Success, 1000},
        {2, 1001, DriverStatus::InvalidParameter, 0},
        {0, 1000, DriverStatus::InvalidParameter, 0},
        {2, 0, DriverStatus::Unsuccessful, 0},
        {1, 3, DriverStatus::Unsuccessful, 0},     // below one frame
        {2, 6, DriverStatus::InvalidParameter, 0}, // 3 bytes per packet: no whole frame
        {4, 1920 * 4, DriverStatus::Success, 1920 * 4},
    };
    for (const Case& c : cases) {
        SimulatedHost host;
        NewStreamRequest request;
        request.format = MakePcm16Format(2, 48000);
        CableStream* stream = nullptr;
        ASSERT_TRUE(IsSuccess(host.speaker.NewStream(request, &stream)));
        BufferAllocation allocation;
        EXPECT_EQ(stream->AllocateBufferWithNotification(c.count, c.size, &allocation), c.status)
            << c.count << ", " << c.size;
        if (c.status == DriverStatus::Success) {
            EXPECT_EQ(allocation.size, c.actual);
            EXPECT_EQ(host.kernel.LiveBuffers(), 1u);
        }
        // Destroying the stream frees its buffer and timer whether the allocation succeeded or
        // not.
        host.speaker.DestroyStream(stream);
        EXPECT_EQ(host.kernel.LiveBuffers(), 0u);
        EXPECT_EQ(host.kernel.LiveTimers(), 0u);
    }
}

TEST(CableStreamBuffer, PacketModeQueriesNeedNotifications) {
    SimulatedHost host;
    NewStreamRequest request;
    request.format = MakePcm16Format(2, 48000);
    CableStream* stream = nullptr;
    ASSERT_TRUE(IsSuccess(host.speaker.NewStream(request, &stream)));
    BufferAllocation allocation;
    // 1003 bytes is rounded down to 1000, i.e. 250 whole 4-byte frames.
    ASSERT_TRUE(IsSuccess(stream->AllocateAudioBuffer(1003, &allocation)));
    EXPECT_EQ(allocation.size, 1000u);
    uint32_t count = 0;
    PresentationPosition position;
    // Without a notification buffer, the packet count, packet writes and presentation position are
    // all unavailable.
    EXPECT_EQ(stream->GetPacketCount(&count), DriverStatus::NotSupported);
    EXPECT_EQ(stream->SetWritePacket(0, 0, 0), DriverStatus::NotSupported);
    EXPECT_EQ(stream->GetPresentationPosition(&position), DriverStatus::NotSupported);
    EXPECT_EQ(stream->SetFormat(request.format), DriverStatus::NotSupported);
}

TEST(CableStreamLimits, PinInstanceLimits) {
    struct Case {
        bool mic;
        uint32_t pin;
        bool capture;
        uint16_t channels;
        uint32_t rate;
        uint32_t limit;
    };
    // The limit for each pin: 6, 3 and 1 render streams on speaker pins 0, 1 and 2, and 5 capture
    // streams on mic pin 1.
    const Case cases[] = {
        {false, 0, false, 2, 48000, 6},
        {false, 1, false, 2, 44100, 3},
        {false, 2, false, 2, 96000, 1},
        {true, 1, true, 1, 8000, 5},
    };
    for (const Case& c : cases) {
        SimulatedHost host;
        CableMiniport& miniport = c.mic ? host.mic : host.speaker;
        NewStreamRequest request;
        request.pinId = c.pin;
        request.capture = c.capture;
        request.format = MakePcm16Format(c.channels, c.rate);
        CableStream* stream = nullptr;
        // The streams are never destroyed, so all of them count toward the limit.
        for (uint32_t i = 0; i < c.limit; ++i) {
            ASSERT_EQ(miniport.NewStream(request, &stream), DriverStatus::Success) << c.pin;
        }
        EXPECT_EQ(miniport.NewStream(request, &stream), DriverStatus::InsufficientResources)
            << "pin " << c.pin;
        // A refused open leaves the out-pointer null.
        EXPECT_EQ(stream, nullptr);
    }
}

TEST(CableStreamLimits, StreamsOnlyOnStreamingPinsWithTheirFormats) {
    SimulatedHost host;
    struct Case {
        CableMiniport* miniport;
        uint32_t pin;
        bool capture;
        WaveFormat format;
        DriverStatus status;
    };
    // Same PCM layout but with a different subformat, so only the subformat check can refuse it.
    WaveFormat floatFormat = MakePcm16Format(2, 48000);
    floatFormat.subFormat = SubFormat::Other;
    // Refused: pin 3, capture on the render pin, pin 9, mic pin 0, 22050 Hz, mono render, 96 kHz
    // on speaker pin 1, a non-PCM subformat, and stereo on the mic; accepted: mono 11025 Hz on the
    // mic and 88200 Hz on speaker pin 0.
    const Case cases[] = {
        {&host.speaker, 3, false, MakePcm16Format(2, 48000), DriverStatus::NotSupported},
        {&host.speaker, 0, true, MakePcm16Format(2, 48000), DriverStatus::NotSupported},
        {&host.speaker, 9, false, MakePcm16Format(2, 48000), DriverStatus::NotSupported},
        {&host.mic, 0, true, MakePcm16Format(1, 48000), DriverStatus::NotSupported},
        {&host.speaker, 0, false, MakePcm16Format(2, 22050), DriverStatus::NotSupported},
        {&host.speaker, 0, false, MakePcm16Format(1, 48000), DriverStatus::NotSupported},
        {&host.speaker, 1, false, MakePcm16Format(2, 96000), DriverStatus::NotSupported},
        {&host.speaker, 0, false, floatFormat, DriverStatus::NotSupported},
        {&host.mic, 1, true, MakePcm16Format(2, 48000), DriverStatus::NotSupported},
        {&host.mic, 1, true, MakePcm16Format(1, 11025), DriverStatus::Success},
        {&host.speaker, 0, false, MakePcm16Format(2, 88200), DriverStatus::Success},
    };
    for (const Case& c : cases) {
        NewStreamRequest request;
        request.pinId = c.pin;
        request.capture = c.capture;
        request.format = c.format;
        CableStream* stream = nullptr;
        EXPECT_EQ(c.miniport->NewStream(request, &stream), c.status)
            << "pin " << c.pin << " rate " << c.format.samplesPerSec;
    }
}

// The mic pin proposes mono 48 kHz; a rejected stereo proposal leaves the accepted mono 16 kHz in
// place, and pin 0, the bridge pin, takes no proposal.
TEST(CableStreamLimits, ProposedFormatMustBeOneThePinAccepts) {
    SimulatedHost host;
    WaveFormat format;
    ASSERT_EQ(host.mic.GetProposedFormat(1, &format), DriverStatus::Success);
    EXPECT_TRUE(FormatsEqual(format, MakePcm16Format(1, 48000)));
    EXPECT_EQ(host.mic.SetProposedFormat(1, MakePcm16Format(1, 16000)), DriverStatus::Success);
    EXPECT_EQ(host.mic.SetProposedFormat(1, MakePcm16Format(2, 16000)), DriverStatus::NotSupported);
    ASSERT_EQ(host.mic.GetProposedFormat(1, &format), DriverStatus::Success);
    EXPECT_EQ(format.samplesPerSec, 16000u);
    EXPECT_EQ(host.mic.SetProposedFormat(0, MakePcm16Format(1, 16000)),
              DriverStatus::InvalidParameter); // the bridge pin
    EXPECT_EQ(host.speaker.SetProposedFormat(0, MakePcm16Format(2, 96000)), DriverStatus::Success);
}

// If the timer cannot be created, NewStream fails and no stream is counted on the render pin.
TEST(CableStreamLimits, TimerFailureLeavesNoStream) {
    SimulatedHost host;
    host.kernel.FailTimers(true);
    NewStreamRequest request;
    request.format = MakePcm16Format(2, 48000);
    CableStream* stream = nullptr;
    EXPECT_EQ(host.speaker.NewStream(request, &stream), DriverStatus::InsufficientResources);
    EXPECT_EQ(host.speaker.StreamCount(PinKind::SystemRender), 0u);
}

// Pins 1 and 2 accept streams but never feed the cable, so capture stays silent and the cable has
// no owner.
TEST(CableStreamLimits, OffloadAndLoopbackPinsNeitherFeedNorRead) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(48000);
    EngineClient* offload = host.OpenRender(48000, Constant(900, 900), 1);
    EngineClient* loopback = host.OpenRender(48000, Constant(900, 900), 2);
    ASSERT_NE(offload, nullptr);
    ASSERT_NE(loopback, nullptr);
    EXPECT_FALSE(offload->stream->FeedsCable());
    EXPECT_FALSE(loopback->stream->FeedsCable());
    host.RunMs(100);
    ExpectSilent(*capture, 0, 95);
    EXPECT_EQ(host.cable.owner, nullptr);
}

// [SECTION] Clock

TEST(CableClock, CounterConversionIsExactForAnyFrequency) {
    // Counters up to 2^60 times 10^7 overflow 64 bits, so the reference is computed in 128-bit
    // arithmetic and must match exactly at every frequency.
    const uint64_t frequencies[] = {3'579'545, 10'000'000, 24'000'000, 2'999'999'999};
    const uint64_t counters[] = {0, 1, 3'579'544, 3'579'545, (1ull << 40) + 12345, 1ull << 60};
    for (uint64_t f : frequencies) {
        for (uint64_t c : counters) {
            const unsigned __int128 exact = (unsigned __int128)c * 10'000'000 / f;
            EXPECT_EQ(CounterTo100ns(c, f), uint64_t(exact)) << c << " @ " << f;
        }
    }
}

// At 44.1 kHz a millisecond is 44.1 frames, not a whole number, so this checks over one minute
// that the rounding never accumulates.
TEST(CableClock, PositionFollowsTheClockWithoutDrift) {
    SimulatedHost host;
    NewStreamRequest request;
    request.format = MakePcm16Format(2, 44100);
    CableStream* stream = nullptr;
    ASSERT_TRUE(IsSuccess(host.speaker.NewStream(request, &stream)));
    // 17640 bytes is 4410 frames, i.e. 100 ms.
    ASSERT_TRUE(IsSuccess(stream->AllocateAudioBuffer(17640, nullptr)));
    stream->SetState(StreamState::Run);
    uint64_t previous = 0;
    for (uint64_t ms = 1; ms <= 60'000; ++ms) {
        host.kernel.StepMs();
        stream->GetPosition();
        // Bytes divided by 4 gives frames.
        const uint64_t frames = stream->LinearPosition() / 4;
        ASSERT_GE(frames, previous);
        // Positions move in whole milliseconds; a counter tick that lands just
        // short of a millisecond defers it to the next update, never further.
        ASSERT_LE(frames - previous, 89u) << "a jump at " << ms << " ms";
        // The position stays within about one millisecond of frames (45) of ms * 44.1 at every
        // step.
        ASSERT_NEAR(double(frames), ms * 44.1, 45.0) << ms;
        previous = frames;
    }
    EXPECT_NEAR(double(previous), 60 * 44100.0, 45.0);
}

// The counter starts offset by 10^9 and then jumps back to 0; the position holds still instead of
// running backwards, then advances normally again.
TEST(CableClock, CounterSteppingBackNeverMovesThePositionBack) {
    SimulatedHost host;
    host.kernel.SetCounterOffset(1'000'000'000);
    NewStreamRequest request;
    request.format = MakePcm16Format(2, 48000);
    CableStream* stream = nullptr;
    ASSERT_TRUE(IsSuccess(host.speaker.NewStream(request, &stream)));
    ASSERT_TRUE(IsSuccess(stream->AllocateAudioBuffer(19200, nullptr)));
    stream->SetState(StreamState::Run);
    host.kernel.Stall(10);
    stream->GetPosition();
    const uint64_t before = stream->LinearPosition();
    // 10 ms at 48 kHz is 480 frames of 4 bytes each, with a tolerance of 10%.
    EXPECT_NEAR(double(before), 480.0 * 4, 48.0 * 4);
    host.kernel.SetCounterOffset(0); // the counter jumps back by minutes
    stream->GetPosition();
    EXPECT_EQ(stream->LinearPosition(), before);
    host.kernel.Stall(10);
    stream->GetPosition();
    EXPECT_NEAR(double(stream->LinearPosition()), double(before) + 480.0 * 4, 48.0 * 4);
}

TEST(CableClock, LongStallAt96kHzAdvancesByTheFullElapsedTime) {
    // 100 s × 96000 frames/s overflows 32 bits as a product of ms and rate.
    SimulatedHost host;
    NewStreamRequest request;
    request.format = MakePcm16Format(2, 96000);
    CableStream* stream = nullptr;
    ASSERT_TRUE(IsSuccess(host.speaker.NewStream(request, &stream)));
    // 38400 bytes is 9600 frames, i.e. 100 ms of 96 kHz stereo.
    ASSERT_TRUE(IsSuccess(stream->AllocateAudioBuffer(38400, nullptr)));
    stream->SetState(StreamState::Run);
    host.kernel.Stall(100'000);
    stream->GetPosition();
    // 100 * 96000 * 4 = 38,400,000 bytes, which is exactly 1000 buffers of 38400 bytes, so the
    // play offset is 0.
    EXPECT_EQ(stream->LinearPosition(), 100ull * 96000 * 4);
    EXPECT_EQ(stream->GetPosition().playOffset, (100ull * 96000 * 4) % 38400);
}

TEST(CableClock, PresentationPositionCountsFrames) {
    SimulatedHost host;
    EngineClient* render = host.OpenRender(44100, Constant(1, 1));
    host.RunMs(1000);
    PresentationPosition position;
    ASSERT_TRUE(IsSuccess(render->stream->GetPresentationPosition(&position)));
    // One second at 44.1 kHz is 44100 frames, stamped with the current counter value.
    EXPECT_EQ(position.frames, 44100u);
    EXPECT_EQ(position.performanceCounter, host.kernel.QueryCounter());
}

TEST(CableStream, StopClearsPositionsAndDestroyReleasesEverything) {
    SimulatedHost host;
    EngineClient* render = host.OpenRender(48000, Constant(1, 1));
    host.RunMs(50);
    EXPECT_EQ(host.cable.owner, render->stream);
    // Stop after Pause sets the position back to 0 and gives up ownership of the cable.
    render->stream->SetState(StreamState::Pause);
    render->stream->SetState(StreamState::Stop);
    EXPECT_EQ(render->stream->LinearPosition(), 0u);
    EXPECT_EQ(host.cable.owner, nullptr);
    const uint64_t generation = host.cable.generation;
    host.speaker.DestroyStream(render->stream);
    render->stream = nullptr;
    // Destroying a stream that no longer owns the cable leaves the generation unchanged.
    EXPECT_EQ(host.cable.generation, generation);
    EXPECT_EQ(host.kernel.LiveTimers(), 0u);
    EXPECT_EQ(host.kernel.LiveBuffers(), 0u);
}

// OpenRender has already registered the client's own event, so registering it again fails; an
// event that was never registered cannot be unregistered; a second, distinct event is accepted and
// is signalled every 10 ms, which makes two signals in 25 ms.
TEST(CableStream, NotificationEventsRegisterOnce) {
    SimulatedHost host;
    EngineClient* render = host.OpenRender(48000, Constant(1, 1));
    KernelEvent other;
    EXPECT_EQ(render->stream->RegisterNotificationEvent(&render->event),
              DriverStatus::Unsuccessful);
    EXPECT_EQ(render->stream->UnregisterNotificationEvent(&other), DriverStatus::NotFound);
    EXPECT_EQ(render->stream->RegisterNotificationEvent(&other), DriverStatus::Success);
    host.RunMs(25);
    EXPECT_EQ(other.signals, 2u);
    EXPECT_EQ(render->stream->NotificationIntervalMs(), 10u);
    EXPECT_EQ(render->stream->UnregisterNotificationEvent(&other), DriverStatus::Success);
}

} // namespace
} // namespace zuvio
