// The loopback ring on its own: down-mix, resampling arithmetic, ownership.
#include <gtest/gtest.h>

#include <vector>

#include "driver/loopback_cable.h"
#include "driver/pin_tables.h"

namespace zuvio {
namespace {

// The static cable is shared across calls and reset each time by a release from its owner, which
// is the cable's own address. The 2000 one-frame writes make about 41.7 ms at 48 kHz, more than
// the 30 ms a fresh reader waits for. One 2-byte mono sample is then read.
int16_t MonoOf(int16_t left, int16_t right) {
    static LoopbackCable cable;
    CableRelease(cable, &cable);
    const int16_t frame[2] = {left, right};
    const WaveFormat format = MakePcm16Format(2, 48000);
    for (int i = 0; i < 2000; ++i)
        CableWrite(cable, &cable, frame, 4, format);
    LoopbackReader reader;
    int16_t out = 0;
    CableRead(cable, &out, 2, MakePcm16Format(1, 48000), reader);
    return out;
}

// (-3 + 0) / 2 = -1.5 gives -1, and (-1 + 0) / 2 gives 0. Two -32768 samples sum to -65536, which
// needs more than 16 bits before it is halved.
TEST(LoopbackCable, StereoIsAveragedWithTruncationTowardZero) {
    EXPECT_EQ(MonoOf(-3, 0), -1);
    EXPECT_EQ(MonoOf(3, 0), 1);
    EXPECT_EQ(MonoOf(-32768, -32768), -32768);
    EXPECT_EQ(MonoOf(32767, 32767), 32767);
    EXPECT_EQ(MonoOf(-32768, 32767), 0);
    EXPECT_EQ(MonoOf(-1, 0), 0);
}

// The first writer becomes the owner, so b's write is dropped and writePosition stays at one
// frame. Release by the owner clears the rate and position and moves generation from 0 to 1.
TEST(LoopbackCable, OnlyTheOwnerWritesAndReleaseBumpsTheGeneration) {
    LoopbackCable cable;
    int a = 0, b = 0;
    const int16_t frame[2] = {10, 10};
    const WaveFormat format = MakePcm16Format(2, 44100);
    CableWrite(cable, &a, frame, 4, format);
    CableWrite(cable, &b, frame, 4, format);
    EXPECT_EQ(cable.owner, &a);
    EXPECT_EQ(cable.sourceRate, 44100u);
    EXPECT_EQ(cable.writePosition, 1u);
    CableRelease(cable, &b); // not the owner: nothing happens
    EXPECT_EQ(cable.generation, 0u);
    CableRelease(cable, &a);
    EXPECT_EQ(cable.owner, nullptr);
    EXPECT_EQ(cable.sourceRate, 0u);
    EXPECT_EQ(cable.writePosition, 0u);
    EXPECT_EQ(cable.generation, 1u);
}

// At 8 kHz, 80 ms is 640 samples. Of the 8000-sample burst only samples 7360 to 7999 remain,
// stored from ring index 0.
TEST(LoopbackCable, BurstLongerThan80msKeepsTheNewest80ms) {
    LoopbackCable cable;
    const WaveFormat format = MakePcm16Format(1, 8000);
    std::vector<int16_t> burst(8000); // one second
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<int16_t>(i);
    CableWrite(cable, &cable, burst.data(), 16000, format);
    EXPECT_EQ(cable.writePosition, 640u);
    EXPECT_EQ(cable.ring[0], 8000 - 640);
    EXPECT_EQ(cable.ring[639], 7999);
}

TEST(LoopbackCable, InterpolationOfFullScaleStepsDoesNotOverflow) {
    // 32000 -> 48000: the fraction reaches 2/3, and a full-scale difference
    // times that fraction does not fit a signed 32-bit product (UBSan traps it).
    LoopbackCable cable;
    // 32 samples per ms at 32 kHz, so 1280 samples. Alternating full-scale values make every
    // neighbouring difference ±65535.
    std::vector<int16_t> source(32 * 40); // 40 ms
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (i % 2) ? 32767 : -32768;
    CableWrite(cable, &cable, source.data(), source.size() * 2, MakePcm16Format(1, 32000));
    LoopbackReader reader;
    std::vector<int16_t> out(48 * 10);
    CableRead(cable, out.data(), out.size() * 2, MakePcm16Format(1, 48000), reader);

    // 16.16 fixed point: (32000 << 16) / 48000 = 43690. A fraction near 65535 times a difference
    // of 65535 is about 4.29e9, past 2^31 - 1. The 480 outputs advance about 320 samples from
    // index 320, so every index stays inside the source.
    const uint64_t step = (uint64_t{32000} << 16) / 48000;
    uint64_t position = (source.size() - 32 * 30) << 16; // 30 ms behind the writer
    for (size_t i = 0; i < out.size(); ++i, position += step) {
        const int64_t s0 = source[position >> 16];
        const int64_t s1 = source[(position >> 16) + 1];
        const double exact = s0 + double(s1 - s0) * double(position & 0xFFFF) / 65536.0;
        // A tolerance of one allows for rounding in the cable's integer arithmetic.
        ASSERT_NEAR(out[i], exact, 1.0) << i;
    }
}

TEST(LoopbackCable, ReaderWaitsFor30msAndStopsAtTheWriter) {
    LoopbackCable cable;
    const WaveFormat source = MakePcm16Format(1, 48000);
    std::vector<int16_t> ms(48, 500);
    for (int i = 0; i < 29; ++i)
        CableWrite(cable, &cable, ms.data(), 96, source);
    LoopbackReader reader;
    // Prefilled with 1, so any sample the read leaves untouched fails the zero check.
    std::vector<int16_t> out(48 * 5, 1);
    CableRead(cable, out.data(), out.size() * 2, source, reader);
    EXPECT_FALSE(reader.primed);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);

    CableWrite(cable, &cable, ms.data(), 96, source);
    // 40 ms asked, 30 ms buffered: 30 ms of sound, then silence and not primed.
    out.assign(48 * 40, 1);
    // The rates are equal, so no interpolation occurs and samples come back exactly. After running
    // dry the reader is unprimed again and counts one underrun.
    CableRead(cable, out.data(), out.size() * 2, source, reader);
    for (size_t i = 0; i < 48 * 30; ++i)
        ASSERT_EQ(out[i], 500) << i;
    for (size_t i = 48 * 30; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_FALSE(reader.primed);
    EXPECT_EQ(reader.underruns, 1u);
}

TEST(LoopbackCable, MonoCaptureOfStereoDestinationFillsEveryChannel) {
    LoopbackCable cable;
    std::vector<int16_t> ms(48 * 40, -700);
    CableWrite(cable, &cable, ms.data(), ms.size() * 2, MakePcm16Format(1, 48000));
    LoopbackReader reader;
    int16_t out[8] = {};
    // 8 samples is 4 stereo frames, and each mono sample is copied into both channels.
    CableRead(cable, out, sizeof(out), MakePcm16Format(2, 48000), reader);
    for (int16_t s : out)
        EXPECT_EQ(s, -700);
}

// [SECTION] Formats and negotiation tables

TEST(CableFormats, CableFormatCheck) {
    struct Case {
        WaveFormat format;
        bool accepted;
    };
    // The plain PCM tag with no extension bytes is accepted as well.
    WaveFormat pcm = MakePcm16Format(2, 48000);
    pcm.formatTag = kWaveFormatPcm;
    pcm.extraSize = 0;
    WaveFormat bits24 = MakePcm16Format(2, 48000);
    bits24.bitsPerSample = 24;
    WaveFormat valid20 = MakePcm16Format(2, 48000);
    valid20.validBitsPerSample = 20;
    WaveFormat shortExtension = MakePcm16Format(1, 16000);
    shortExtension.extraSize = 10;
    WaveFormat badBlock = MakePcm16Format(2, 48000);
    badBlock.blockAlign = 2;
    // The accepted rates run from 8000 to 192000 inclusive. 7999, 192001 and 3 channels are
    // rejected.
    const Case cases[] = {
        {MakePcm16Format(1, 8000), true},
        {MakePcm16Format(2, 192000), true},
        {MakePcm16Format(2, 7999), false},
        {MakePcm16Format(2, 192001), false},
        {MakePcm16Format(3, 48000), false},
        {pcm, true},
        {bits24, false},
        {valid20, false},
        {shortExtension, false},
        {badBlock, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCableFormat(c.format), c.accepted)
            << c.format.channels << "ch " << c.format.samplesPerSec;
    }
}

TEST(CableFormats, ProcessingModesOfEachPin) {
    ProcessingMode modes[8];
    uint32_t count = 0;
    const PinFormatRow* capture = FindPin(WaveFilterKind::MicIn, 1);
    ASSERT_NE(capture, nullptr);
    // Room for 2 modes fails, and count still reports the 5 needed.
    EXPECT_EQ(ListProcessingModes(*capture, modes, 2, &count), DriverStatus::BufferTooSmall);
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(ListProcessingModes(*capture, modes, 8, &count), DriverStatus::Success);
    EXPECT_EQ(modes[2], ProcessingMode::Speech);
    EXPECT_EQ(ListProcessingModes(*FindPin(WaveFilterKind::Speaker, 0), modes, 8, &count),
              DriverStatus::Success);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(ListProcessingModes(*FindPin(WaveFilterKind::Speaker, 2), modes, 8, &count),
              DriverStatus::NotSupported);
}

TEST(CableFormats, DataRangeIntersection) {
    const AudioDataRange render = PinDataRange(*FindPin(WaveFilterKind::Speaker, 0));
    EXPECT_EQ(render.minRate, 24000u);
    EXPECT_EQ(render.maxRate, 96000u);
    EXPECT_TRUE(render.processingModeAttribute);
    const AudioDataRange offload = PinDataRange(*FindPin(WaveFilterKind::Speaker, 1));
    EXPECT_EQ(offload.minRate, 44100u);
    EXPECT_EQ(offload.maxRate, 48000u);

    AudioDataRange client = render;
    uint32_t needed = 0;
    // With no buffer the call reports the 82 bytes needed. 81 bytes is too small, and 82 bytes
    // returns NotImplemented for a matching range. A different channel count or a cleared
    // WAVEFORMATEX specifier gives NoMatch.
    EXPECT_EQ(IntersectDataRanges(client, render, 0, &needed), DriverStatus::BufferOverflow);
    EXPECT_EQ(needed, 82u);
    EXPECT_EQ(IntersectDataRanges(client, render, 81, &needed), DriverStatus::BufferTooSmall);
    EXPECT_EQ(IntersectDataRanges(client, render, 82, &needed), DriverStatus::NotImplemented);
    client.maxChannels = 6;
    EXPECT_EQ(IntersectDataRanges(client, render, 82, &needed), DriverStatus::NoMatch);
    client = render;
    client.waveFormatExSpecifier = false;
    EXPECT_EQ(IntersectDataRanges(client, render, 82, &needed), DriverStatus::NoMatch);
}

TEST(CableFormats, ProcessingModeAttributes) {
    ProcessingMode mode;
    EXPECT_EQ(ResolveProcessingMode(nullptr, &mode), DriverStatus::Success);
    EXPECT_EQ(mode, ProcessingMode::Default);

    const FormatAttribute speech[] = {{40, true, ProcessingMode::Speech}};
    FormatAttributeList list{48, 1, speech};
    EXPECT_EQ(ResolveProcessingMode(&list, &mode), DriverStatus::Success);
    EXPECT_EQ(mode, ProcessingMode::Speech);

    // A list declared with 48 bytes holding one entry is accepted. Declaring 40 or 4 bytes is
    // rejected as invalid.
    list.declaredBytes = 40; // shorter than its one entry
    EXPECT_EQ(ResolveProcessingMode(&list, &mode), DriverStatus::InvalidParameter);
    list.declaredBytes = 4;
    EXPECT_EQ(ResolveProcessingMode(&list, &mode), DriverStatus::InvalidParameter);

    const FormatAttribute other[] = {{24, false, ProcessingMode::Raw}};
    FormatAttributeList otherList{32, 1, other};
    // An entry with a false flag and the Raw mode gives NotSupported rather than InvalidParameter.
    EXPECT_EQ(ResolveProcessingMode(&otherList, &mode), DriverStatus::NotSupported);
}

} // namespace
} // namespace zuvio
