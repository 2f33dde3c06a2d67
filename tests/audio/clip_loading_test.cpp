// Background decoding of the slot set: previews and whole clips in both memory modes, play
// when loaded, the load generation, memory trimming, cancelling loaders when the set goes,
// the memory-mode selector's decisions, and one real file through the FFmpeg codec.

#include "app/audio/memory_mode.h"
#include "foundation/uptime.h"
#include "platform/media/media_codecs.h"
#include "tests/audio/slot_set_fixture.h"

#include <cstdio>
#include <fstream>
#include <future>
#include <optional>

namespace zuvio {
namespace {

using test::GatedCodec;
using test::PlayheadOf;
using test::Ramp;
using test::SlotSetTest;

// Each test assigns clips through the SlotSetTest fixture, drives the set with presses, pulls
// output periods with Cable() and Ears(), and waits on WaitUntilIdle for background loaders before
// it reads QuerySlot. GatedCodec wraps the fixture's codec so that a test can hold decoder reads
// open, count the threads waiting in them and the cancels they received, and release them at a
// chosen moment. UseCodec swaps the codec the set reads through. Ramp clips let PlayheadOf turn an
// output sample back into a frame position, which is how playhead continuity is checked.
constexpr uint32_t P = kPeriodFrames;
// Ceiling for each WaitUntilIdle; a false return means a loader did not finish in 10 s, and
// ASSERT_TRUE then fails the test.
constexpr auto kWait = std::chrono::seconds(10);

TEST(ClipFrames, NeededAndPreviewFrames) {
    struct Case {
        float end, duration;
        uint64_t needed;
    };
    // Rows are {trim end, known duration, frames}. A zero end leaves the duration to decide, so 10
    // s gives 480000. An end past the duration is cut to it, so 20 over 10 also gives 480000. With
    // neither known, or above 600 s, the 600 s cap of 28800000 frames applies. A 0.5 s end alone
    // gives 24000.
    const Case needed[] = {
        {0, 0, 600 * 48000},  {0, 10, 10 * 48000},   {4, 10, 4 * 48000},
        {20, 10, 10 * 48000}, {0, 900, 600 * 48000}, {0.5f, 0, 24000},
    };
    for (const Case& c : needed)
        EXPECT_EQ(NeededFrames(c.end, c.duration), c.needed) << c.end << " " << c.duration;
    struct Preview {
        float start, end;
        uint64_t frames;
    };
    // Rows are {trim start, trim end, frames} at 48000 frames a second. The preview normally spans
    // the start plus 3.5 s, so a start of 10 s gives 13.5 s, which is 648000 frames. An end of 2 s
    // caps it at 2.5 s, which is 120000 frames.
    const Preview previews[] = {
        {0, 0, 168000},        // 3.5 s
        {10, 0, 648000},       // from the trim start on
        {1, 2, 120000},        // lowered to the trim end + 0.5 s
        {0, 0.5f, 2 * 48000},  // at least 2 s
        {-4, 0, 168000},       // a negative start counts as 0
        {700, 0, 600 * 48000}, // at most 600 s
    };
    for (const Preview& c : previews)
        EXPECT_EQ(PreviewFrames(c.start, c.end), c.frames) << c.start << " " << c.end;
}

// The same assignment runs in both modes, and Assign's second argument picks Memory saver. In that
// mode the 20 s clip holds only its 3.5 s preview, while the 1 s clip fits inside a preview and is
// therefore whole and measured in either mode.
TEST_F(SlotSetTest, NormalModeLoadsWholeClipsAndMemorySaverOnlyPreviews) {
    for (bool saver : {false, true}) {
        Assign({{0, Ramp(20 * 48000)}, {1, Ramp(48000)}}, saver);
        const SlotQuery longClip = slots->QuerySlot(0, false);
        EXPECT_TRUE(longClip.hasClip);
        EXPECT_DOUBLE_EQ(longClip.loadedSeconds, saver ? 3.5 : 20.0) << "saver " << saver;
        EXPECT_DOUBLE_EQ(longClip.durationSeconds, saver ? 0.0 : 20.0)
            << "a preview does not tell the length";
        EXPECT_DOUBLE_EQ(slots->QuerySlot(1, false).loadedSeconds, 1.0) << "short clip whole";
        EXPECT_DOUBLE_EQ(slots->QuerySlot(1, false).durationSeconds, 1.0);
    }
}

TEST_F(SlotSetTest, AFirstPressInMemorySaverPlaysThePreviewAtOnceAndLoadsTheRest) {
    Assign({{0, Ramp(20 * 48000)}}, true);
    // In Memory saver the press starts from the preview that is already decoded, so the first
    // period pulled by Cable() carries sound while a loader fetches the rest in the background.
    slots->PlaySlotToggle(0, false);
    EXPECT_EQ(PlayheadOf(Cable()[1]), 1) << "sounds in the first period";
    // Waiting here lets the loader swap the whole clip in between the first and second Cable()
    // periods. The second period must then start at frame P, right after the P frames already
    // played.
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).durationSeconds, 20.0);
    EXPECT_TRUE(slots->QuerySlot(0, false).playing);
    EXPECT_EQ(PlayheadOf(Cable()[0]), long(P)) << "the new buffer keeps the playhead";
}

TEST_F(SlotSetTest, AVoiceEndsAtThePreviewsEndWhenTheRestHasNotArrived) {
    // GatedCodec forwards to the fixture's codec but, once closed, holds each read until
    // SetOpen(true); it is installed before Assign so that the set reads through it.
    auto gated = std::make_shared<GatedCodec>(codec);
    UseCodec(gated);
    Assign({{0, Ramp(20 * 48000)}}, true);
    // Closing the gate only after Assign lets the preview decode normally, so only the loader
    // started by the press is held.
    gated->SetOpen(false);
    slots->PlaySlot(0);
    ASSERT_TRUE(gated->WaitForWaiting(1));
    // This is 168000 frames divided by P, rounded down, plus two more periods, so the voice has
    // surely run past the preview's end while the rest is still held.
    const int periods = int(PreviewFrames(0, 0) / P) + 2;
    for (int i = 0; i < periods; ++i) {
        Cable();
        Ears();
    }
    // The voice has stopped at the preview's end, yet the slot still reports a load in flight;
    // opening the gate then lets the load finish to the full 20 s.
    EXPECT_FALSE(slots->QuerySlot(0, false).playing);
    EXPECT_TRUE(slots->QuerySlot(0, false).loading);
    gated->SetOpen(true);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);
}

TEST_F(SlotSetTest, APressBeforeAnythingIsDecodedPlaysWhenTheBufferArrives) {
    auto gated = std::make_shared<GatedCodec>(codec);
    UseCodec(gated);
    // Here the gate closes before Assign, so in Normal mode the preload itself is held. Assign
    // returns while that read is pending, which WaitForWaiting below checks.
    gated->SetOpen(false);
    Assign({{4, Ramp(48000)}}, false, false);
    ASSERT_TRUE(gated->WaitForWaiting(1)); // the preload holds the first read
    // Nothing is decoded yet, so the press sounds nothing and the slot is not marked playing; it
    // starts once the buffer arrives.
    slots->PlaySlotToggle(4, false);
    EXPECT_TRUE(Silent(Cable()));
    EXPECT_FALSE(slots->QuerySlot(4, false).playing);
    gated->SetOpen(true);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_TRUE(slots->QuerySlot(4, false).playing);
    // Sample 3 mapping to frame 3 shows that the deferred start began at frame 0 and did not
    // advance while it waited.
    EXPECT_EQ(PlayheadOf(Cable()[3]), 3) << "from the start";
}

TEST_F(SlotSetTest, ALoadOfAnEarlierProfileIsDiscarded) {
    auto gated = std::make_shared<GatedCodec>(codec);
    UseCodec(gated);
    Assign({{0, Ramp(20 * 48000)}}, true);
    gated->SetOpen(false);
    slots->PlaySlot(0); // a loader fetches the rest and is held
    ASSERT_TRUE(gated->WaitForWaiting(1));
    // LoadGeneration counts profile loads. The held loader belongs to this value, so once the
    // switch below raises it by one, that loader's 20 s result must be dropped rather than land in
    // slot 0.
    const uint32_t before = slots->LoadGeneration();

    // Another profile with a different clip on the same key.
    std::array<SoundSlot, kSlotCount> other;
    other[0].file = "other.wav";
    codec->AddClip(folder / "other.wav", test::Constant(48000, 100));
    slots->LoadProfileSlots(other);
    EXPECT_EQ(slots->LoadGeneration(), before + 1);
    gated->SetOpen(true);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    // 1 s loaded means slot 0 holds the new profile's 48000-frame constant clip, not the 20 s ramp
    // that the old loader finished.
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 1.0) << "the new profile's clip";
    EXPECT_EQ(slots->SlotAssignment(0).file, "other.wav");
    // The press made under the old profile does not survive the switch.
    EXPECT_FALSE(slots->AnyVoicePlaying());
}

// A profile switch runs on the UI thread: it cancels the reads of the profile before but
// never waits for them.
TEST_F(SlotSetTest, ASwitchNeverWaitsForTheReadsOfTheProfileBefore) {
    auto gated = std::make_shared<GatedCodec>(codec);
    UseCodec(gated);
    gated->SetOpen(false);
    // With cancels ignored the held read cannot end early, so a switch that joined it would block
    // until the gate opens.
    gated->SetHonourCancel(false);
    Assign({{0, Ramp(48000)}}, false, false);
    ASSERT_TRUE(gated->WaitForWaiting(1)) << "the preload is inside a read";

    std::array<SoundSlot, kSlotCount> other;
    other[1].file = "other.wav";
    codec->AddClip(folder / "other.wav", test::Constant(48000, 100));
    for (int round = 0; round < 2; ++round) { // the second also meets the first's leftovers
        // The switch runs on its own thread, so a blocking call shows up as a timeout after 3 s
        // instead of a hung test.
        auto switched = std::async(std::launch::async, [&] { slots->LoadProfileSlots(other); });
        EXPECT_EQ(switched.wait_for(std::chrono::seconds(3)), std::future_status::ready)
            << "the switch waited for a read of the profile before";
        // Waiting for the result before the next round keeps the rounds apart; the std::async
        // future's destructor would block here as well.
        switched.wait();
    }
    gated->SetOpen(true);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    // Slot 0 has no file in the new assignment, and the old read that finished late did not put
    // one back.
    EXPECT_TRUE(slots->SlotAssignment(0).file.empty());
    EXPECT_DOUBLE_EQ(slots->QuerySlot(1, false).loadedSeconds, 1.0);
}

TEST_F(SlotSetTest, DestructionCancelsALoaderMidDecodeAndJoinsIt) {
    auto gated = std::make_shared<GatedCodec>(codec);
    UseCodec(gated);
    Assign({{0, Ramp(20 * 48000)}, {1, Ramp(20 * 48000)}}, true);
    gated->SetOpen(false);
    slots->PlaySlot(0);
    slots->SetAutoStop(false);
    slots->PlaySlot(1);
    ASSERT_TRUE(gated->WaitForWaiting(2)); // both loaders are inside a read
    // Taking the set out of the engine before destroying it means the engine holds no pointer to
    // the set during or after the reset.
    engine.RemoveSource(slots.get());
    slots.reset(); // returns only after the loaders ended
    EXPECT_EQ(gated->Cancelled(), 2) << "each read was told to stop";
    EXPECT_EQ(gated->Waiting(), 0);
    EXPECT_EQ(gated.use_count(), 1) << "no thread keeps the codec";
    UseCodec(codec); // for the fixture's teardown
}

TEST_F(SlotSetTest, APreloadIsCancelledWhenTheSetGoes) {
    auto gated = std::make_shared<GatedCodec>(codec);
    UseCodec(gated);
    gated->SetOpen(false);
    // This runs in Normal mode with the gate closed, so the preload, not a press, is what sits in
    // the read.
    Assign({{0, Ramp(48000)}}, false, false);
    ASSERT_TRUE(gated->WaitForWaiting(1));
    engine.RemoveSource(slots.get());
    slots.reset();
    // The single held preload read received exactly one cancel while the set was destroyed.
    EXPECT_EQ(gated->Cancelled(), 1);
    UseCodec(codec);
}

TEST_F(SlotSetTest, ABrokenFileGivesSilenceAndEachPressTriesAgain) {
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[3].file = "broken.wav";
    // The fake codec fails every read of this path with the given message.
    codec->AddBrokenFile(folder / "broken.wav", "unknown or damaged file");
    slots->SetMemorySaver(false);
    slots->LoadProfileSlots(assignment);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    // In Normal mode the preload tries the broken file once, so the count taken here after it is
    // the baseline.
    const int reads = codec->ReadCount();
    for (int press = 1; press <= 2; ++press) {
        slots->PlaySlotToggle(3, false);
        ASSERT_TRUE(slots->WaitUntilIdle(kWait));
        // Each press makes exactly one more read, so a failed load is not kept: press 1 gives the
        // baseline plus 1 and press 2 the baseline plus 2.
        EXPECT_EQ(codec->ReadCount(), reads + press);
        EXPECT_TRUE(Silent(Cable()));
        EXPECT_FALSE(slots->QuerySlot(3, false).playing);
        // The slot still counts as holding a clip, yet it stays silent and not playing.
        EXPECT_TRUE(slots->QuerySlot(3, false).hasClip);
    }
}

TEST_F(SlotSetTest, TheLengthIsTheDecodedOneNotTheContainersEstimate) {
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[0].file = "lies.wav";
    // The fake codec reports 95 s as the container's estimate but decodes only 2 s of frames.
    codec->AddClip(folder / "lies.wav", Ramp(2 * 48000), /*estimatedSeconds=*/95.0);
    slots->SetMemorySaver(false);
    slots->LoadProfileSlots(assignment);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).durationSeconds, 2.0);
    // The trim end is also taken from the decoded 2 s, not from the 95 s estimate.
    EXPECT_FLOAT_EQ(slots->SlotAssignment(0).endTime, 2.0f);
}

TEST_F(SlotSetTest, MemoryTrimShrinksIdleClipsToTheirPreviews) {
    Assign({{0, Ramp(20 * 48000)}, {1, Ramp(20 * 48000)}, {2, Ramp(48000)}}, true);
    // In Memory saver a press loads the whole clip, so playing all three in turn and waiting
    // brings slots 0 and 1 to 20 s before trimming is tested.
    for (int i : {0, 1, 2}) {
        slots->PlaySlot(i);
        ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    }
    slots->StopAll(false);
    slots->SetAutoStop(false);
    slots->PlaySlot(1); // a playing clip is never trimmed
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);

    slots->MemoryTrim(UptimeMs()); // used just now, little memory: nothing happens
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);
    // Claiming that 6000 ms have passed makes slot 0's last use old enough, so it shrinks to its
    // 3.5 s preview.
    slots->MemoryTrim(UptimeMs() + 6000);
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 3.5);
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).durationSeconds, 20.0) << "length kept";
    EXPECT_DOUBLE_EQ(slots->QuerySlot(1, false).loadedSeconds, 20.0) << "playing";
    EXPECT_DOUBLE_EQ(slots->QuerySlot(2, false).loadedSeconds, 1.0) << "short clip";

    // The trimmed clip plays again from its preview and loads the rest.
    slots->SetAutoStop(true);
    slots->PlaySlot(0);
    // Sample 2 of the first period maps to frame 2, so the trimmed clip restarts at once from its
    // preview.
    EXPECT_EQ(PlayheadOf(Cable()[2]), 2);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);

    // In Normal mode nothing is trimmed.
    slots->StopAll(false);
    // Switching Memory saver off loads every clip whole again, and after that even a trim a minute
    // later leaves slot 0 at 20 s.
    slots->SetMemorySaver(false);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    slots->MemoryTrim(UptimeMs() + 60000);
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);
}

TEST_F(SlotSetTest, MemoryTrimCutsRecentClipsOnceClipMemoryPassesTheThreshold) {
    // Three 6 M-sample clips: 36 MB, above the 32 MiB threshold.
    Assign({{0, Ramp(6'000'000)}, {1, Ramp(6'000'000)}, {2, Ramp(6'000'000)}}, false);
    EXPECT_GT(slots->ClipMemoryBytes(), kTrimThresholdBytes);
    slots->SetMemorySaver(true); // trims at once, although every clip was just loaded
    EXPECT_LE(slots->ClipMemoryBytes(), kTrimThresholdBytes);
    // Two whole clips plus one 168000-frame preview come to roughly 24 MB, already below 32 MiB,
    // so the trim stops after one clip.
    int trimmed = 0;
    for (int i : {0, 1, 2})
        trimmed += slots->QuerySlot(i, false).loadedSeconds == 3.5;
    EXPECT_EQ(trimmed, 1) << "only as many as needed to go below";
}

TEST_F(SlotSetTest, SwitchingMemorySaverOffLoadsTheRestOfEveryClip) {
    Assign({{0, Ramp(20 * 48000)}, {5, Ramp(10 * 48000)}}, true);
    // Before the switch, slot 5's 10 s clip holds only its 3.5 s preview.
    EXPECT_DOUBLE_EQ(slots->QuerySlot(5, false).loadedSeconds, 3.5);
    // ClickMemoryMode returns the new saver flag, false here, when the click changes mode. The
    // change starts loaders that bring both clips to their full length.
    ASSERT_EQ(ClickMemoryMode(*slots, MemoryMode::Normal), std::optional<bool>(false));
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(0, false).loadedSeconds, 20.0);
    EXPECT_DOUBLE_EQ(slots->QuerySlot(5, false).loadedSeconds, 10.0);
    EXPECT_EQ(ClickMemoryMode(*slots, MemoryMode::Normal), std::nullopt) << "already active";
}

TEST(MemoryModeSelector, ActiveHalfAndClicks) {
    struct Case {
        bool saver;
        MemoryMode clicked;
        std::optional<bool> result;
    };
    // Rows are {saver on, half clicked, result}. A click on the inactive half returns the new
    // saver flag; a click on the active half returns nullopt, meaning nothing changes.
    const Case cases[] = {
        {true, MemoryMode::Normal, false},
        {true, MemoryMode::MemorySaver, std::nullopt},
        {false, MemoryMode::MemorySaver, true},
        {false, MemoryMode::Normal, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoryModeClick(c.saver, c.clicked), c.result);
        // The active half follows the saver flag alone, whatever was clicked.
        EXPECT_EQ(ActiveMemoryMode(c.saver),
                  c.saver ? MemoryMode::MemorySaver : MemoryMode::Normal);
    }
    EXPECT_STREQ(MemoryModeHalfOf(MemoryMode::Normal).id, "##normal");
    EXPECT_STREQ(MemoryModeHalfOf(MemoryMode::MemorySaver).id, "##saver");
    EXPECT_STREQ(MemoryModeHalfOf(MemoryMode::MemorySaver).label, "Memory saver");
}

// [SECTION] A real file through the FFmpeg codec

void WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& samples,
              uint32_t rate) {
    // Writes a 44-byte header for mono 16-bit PCM. The RIFF size is the 36 header bytes after it
    // plus the data. The fmt chunk is 16 bytes long with format 1, one channel, the rate, a byte
    // rate of rate × 2 and a 2-byte block. For 144000 samples the data is 288000 bytes and the
    // RIFF size is 288036.
    std::ofstream f(path, std::ios::binary);
    // Integers go out as their in-memory bytes; the RIFF fields are little-endian.
    const auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST_F(SlotSetTest, ARealWavFilePlaysThroughTheFfmpegCodec) {
    // CreateMediaCodec gives the real FFmpeg-based codec, so this test decodes an actual file from
    // disk.
    UseCodec(std::shared_ptr<MediaCodec>(CreateMediaCodec()));
    std::vector<int16_t> tone(3 * 48000);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * double(k) / 48000));
    WriteWav(folder / "tone.wav", tone, 48000);
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[10].file = "tone.wav";
    // Even in Memory saver the 3 s clip is shorter than a 3.5 s preview, so it is decoded whole
    // and its length is known.
    slots->SetMemorySaver(true);
    slots->LoadProfileSlots(assignment);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(10, false).loadedSeconds, 3.0);
    EXPECT_DOUBLE_EQ(slots->QuerySlot(10, false).durationSeconds, 3.0);
    slots->PlaySlot(10);
    const auto cable = Cable();
    // Each cable sample must match the int16 tone scaled by 1/32768, within two steps of 16-bit
    // rounding.
    for (uint32_t k = 0; k < P; ++k)
        ASSERT_NEAR(cable[k], tone[k] / 32768.0f, 2.0f / 32768.0f) << k;
}

// A FIFO among the clips (or a device) in Normal memory mode: the preload and a press skip it
// at once instead of waiting in its open for a writer that never comes, so the set goes
// without delay.
TEST_F(SlotSetTest, AFifoClipIsRefusedWithoutBlockingAndTheSetGoesAtOnce) {
    UseCodec(std::shared_ptr<MediaCodec>(CreateMediaCodec()));
    // mkfifo makes a named pipe, and opening it for reading waits for a writer. WaitUntilIdle
    // returning within kWait shows that neither the preload nor the press stayed in such an open.
    ASSERT_EQ(::mkfifo((folder / "fifo.mp3").c_str(), 0600), 0);
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[3].file = "fifo.mp3";
    slots->SetMemorySaver(false);
    slots->LoadProfileSlots(assignment);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait)) << "the preload is stuck in the FIFO";
    slots->PlaySlot(3);
    ASSERT_TRUE(slots->WaitUntilIdle(kWait)) << "a loader is stuck in the FIFO";
    EXPECT_FALSE(slots->QuerySlot(3, false).playing);
    // Removing and destroying the set must also return promptly, with no loader left inside the
    // pipe.
    engine.RemoveSource(slots.get());
    slots.reset();
    UseCodec(codec);
}

// A read that no cancel flag reaches (a hung network mount): the set waits a bounded time for
// it and then ends the process, instead of hanging the exit for good.
TEST_F(SlotSetTest, AReadStuckInTheKernelEndsTheProcessInsteadOfHangingTheExit) {
    // The threadsafe style re-runs the test binary for the death statement, so the child builds
    // the fixture and its threads afresh instead of forking a running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with code 0 and print a message containing "stuck in a file read", which
    // only the set's reset can produce. Exit code 3 means the read was never reached, and exit
    // code 4 means the reset returned normally.
    EXPECT_EXIT(
        {
            auto gated = std::make_shared<GatedCodec>(codec);
            gated->SetHonourCancel(false);
            gated->SetOpen(false);
            UseCodec(gated);
            Assign({{0, Ramp(48000)}}, false, false); // Normal mode: the preload reads it
            if (!gated->WaitForWaiting(1)) std::_Exit(3);
            const auto start = std::chrono::steady_clock::now();
            engine.RemoveSource(slots.get());
            slots.reset();
            // Reached only when the set waited for the stuck read to end.
            std::fprintf(
                stderr, "waited %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "stuck in a file read");
}

} // namespace
} // namespace zuvio
