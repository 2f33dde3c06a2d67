// Bank loading: regions built from preset and instrument zones, and clean failures for
// broken files.

#include "tests/piano/audio_probe.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/synth_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zuvio::test {
namespace {

void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    PutU16(b, at, v & 0xFFFF);
    PutU16(b, at + 2, v >> 16);
}

TEST(SoundFontBank, FlattensZonesWithGlobalValuesAndRangeIntersection) {
    Sf2Bank bank = SineBank();
    // Instrument: a global zone (attenuation 60 cB) and two sample zones with key ranges.
    bank.instruments[0].zones = {
        Sf2Zone{{GenValue(48, 60)}, -1},
        Sf2Zone{{GenRange(43, 0, 59), GenValue(51, 2)}, 0},
        Sf2Zone{{GenRange(43, 60, 127), GenValue(48, 200)}, 0},
    };
    // Preset: keys 50..70 only, +40 cB and pan right.
    bank.presets[0].zones = {
        Sf2Zone{{GenRange(43, 50, 70), GenValue(48, 40), GenValue(17, 250)}, 0}};
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    ASSERT_EQ(synth->presetCount(), 1);
    const auto& regions = synth->bank->presets[0].regions;
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].loKey, 50);
    EXPECT_EQ(regions[0].hiKey, 59);
    EXPECT_EQ(regions[0].transpose, 2);
    EXPECT_FLOAT_EQ(regions[0].attenuation, 1.0f); // (60 + 40) cB, scaled by 0.01
    EXPECT_FLOAT_EQ(regions[0].pan, 0.25f);
    EXPECT_EQ(regions[1].loKey, 60);
    EXPECT_EQ(regions[1].hiKey, 70);
    EXPECT_FLOAT_EQ(regions[1].attenuation, 2.4f); // the zone's own value replaces the global
    EXPECT_EQ(regions[1].pitchKeyCenter, 69);      // from the sample header
    EXPECT_EQ(regions[1].sampleRate, 44100u);
}

TEST(SoundFontBank, NonOverlappingPresetAndInstrumentRangesGiveNoRegion) {
    Sf2Bank bank = SineBank();
    bank.instruments[0].zones[0].gens.push_back(GenRange(43, 0, 40));
    bank.presets[0].zones = {Sf2Zone{{GenRange(43, 60, 127)}, 0}};
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    EXPECT_TRUE(synth->bank->presets[0].regions.empty());
}

TEST(SoundFontBank, PresetsSortByBankAndNumberKeepingFileOrder) {
    Sf2Bank bank = SineBank();
    bank.presets = {{"Drums", 0, 128, {Sf2Zone{{}, 0}}},
                    {"Second", 5, 0, {Sf2Zone{{}, 0}}},
                    {"First", 5, 0, {Sf2Zone{{}, 0}}},
                    {"Low", 1, 0, {Sf2Zone{{}, 0}}},
                    {"Bank1", 0, 1, {Sf2Zone{{}, 0}}}};
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    std::vector<std::string> names;
    for (int i = 0; i < synth->presetCount(); ++i)
        names.push_back(presetName(*synth, i));
    EXPECT_EQ(names, (std::vector<std::string>{"Low", "Second", "First", "Bank1", "Drums"}));
    EXPECT_EQ(findPresetIndex(*synth, 0, 5), 1); // the first in file order
}

TEST(SoundFontBank, ConvertsEnvelopeTimesAndSustain) {
    auto synth = LoadTestBank(SineBank({GenValue(34, 0), GenValue(38, 1200), GenValue(37, 60),
                                        GenValue(29, 250), GenValue(36, -12000)}));
    ASSERT_TRUE(synth);
    const SynthRegion& r = synth->bank->presets[0].regions.at(0);
    EXPECT_FLOAT_EQ(r.ampEnv.attack, 1.0f);
    EXPECT_FLOAT_EQ(r.ampEnv.release, 2.0f);
    EXPECT_FLOAT_EQ(r.ampEnv.decay, 0.0f); // below -11950 timecents
    EXPECT_NEAR(r.ampEnv.sustain, std::pow(10.0, -6.0 / 20), 1e-6);
    EXPECT_FLOAT_EQ(r.modEnv.sustain, 0.75f);
}

TEST(SoundFontBank, SampleAndLoopBoundsAreForcedInsideTheData) {
    Sf2Bank bank = SineBank({GenValue(2, -30000), GenValue(1, 20000), GenValue(12, 100)});
    bank.samples[0].rate = 0;
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    const SynthRegion& r = synth->bank->presets[0].regions.at(0);
    EXPECT_LE(r.end, synth->bank->sampleCount);
    EXPECT_LE(r.offset, r.end);
    EXPECT_EQ(r.loopMode, 0); // loop start before the data: loop dropped
    EXPECT_EQ(r.sampleRate, 44100u);
    // Playing it must stay inside the data (ASan would catch a read past the end).
    ASSERT_TRUE(noteOn(*synth, 0, 127, 1.0f));
    RenderMono(*synth, 48000);
}

std::vector<std::uint8_t> GoodBank() {
    return WriteSf2(SineBank());
}

struct BrokenCase {
    const char* name;
    void (*corrupt)(std::vector<std::uint8_t>&);
};

const BrokenCase kBroken[] = {
    {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
    {"not printable id", [](std::vector<std::uint8_t>& b) { b[0] = 1; }},
    {"wrong form", [](std::vector<std::uint8_t>& b) { b[8] = 'x'; }},
    {"truncated in samples", [](std::vector<std::uint8_t>& b) { b.resize(200); }},
    {"truncated before shdr",
     [](std::vector<std::uint8_t>& b) { b.resize(FindChunkData(b, "shdr") - 8); }},
    {"missing phdr",
     [](std::vector<std::uint8_t>& b) {
         std::memcpy(&b[FindChunkData(b, "phdr") - 8], "xxxx", 4);
     }},
    {"phdr size not a record multiple",
     [](std::vector<std::uint8_t>& b) {
         const std::size_t at = FindChunkData(b, "phdr") - 4;
         PutU32(b, at, 38 * 2 - 2);
     }},
    {"chunk larger than its list",
     [](std::vector<std::uint8_t>& b) { PutU32(b, FindChunkData(b, "igen") - 4, 0x7FFFFFF0); }},
    {"instrument index out of range",
     [](std::vector<std::uint8_t>& b) { PutU16(b, FindChunkData(b, "pgen") + 2, 7); }},
    {"sample index out of range",
     [](std::vector<std::uint8_t>& b) { PutU16(b, FindChunkData(b, "igen") + 6, 9); }},
    {"preset bag index out of range",
     [](std::vector<std::uint8_t>& b) { PutU16(b, FindChunkData(b, "phdr") + 38 + 24, 500); }},
    {"instrument bag index out of range",
     [](std::vector<std::uint8_t>& b) { PutU16(b, FindChunkData(b, "inst") + 22 + 20, 300); }},
    {"generator index out of range",
     [](std::vector<std::uint8_t>& b) { PutU16(b, FindChunkData(b, "ibag") + 4, 999); }},
    {"bags going backwards",
     [](std::vector<std::uint8_t>& b) {
         PutU16(b, FindChunkData(b, "phdr") + 24, 1);
         PutU16(b, FindChunkData(b, "phdr") + 62, 0);
     }},
    {"only the terminal preset",
     [](std::vector<std::uint8_t>& b) { PutU32(b, FindChunkData(b, "phdr") - 4, 38); }},
};

TEST(SoundFontBank, BrokenFilesFailCleanly) {
    for (const BrokenCase& c : kBroken) {
        std::vector<std::uint8_t> bytes = GoodBank();
        c.corrupt(bytes);
        std::string error;
        EXPECT_FALSE(LoadBytes(bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(SoundFontBank, RegionCapFailsTheLoad) {
    Sf2Bank bank = SineBank();
    bank.presets.push_back({"Two", 1, 0, {Sf2Zone{{}, 0}}});
    bank.presets.push_back({"Three", 2, 0, {Sf2Zone{{}, 0}}});
    const auto bytes = WriteSf2(bank);
    SynthLoadLimits limits;
    limits.maxRegions = 3;
    MemoryReader fits(bytes);
    EXPECT_TRUE(loadBank(fits, nullptr, limits));
    limits.maxRegions = 2;
    MemoryReader over(bytes);
    std::string error;
    EXPECT_FALSE(loadBank(over, &error, limits));
    EXPECT_EQ(error, "too many regions");
}

TEST(SoundFontBank, HugeDeclaredSizesDoNotAllocate) {
    // A RIFF and a sample chunk claiming gigabytes in a file of a few hundred bytes.
    std::vector<std::uint8_t> bytes = GoodBank();
    PutU32(bytes, 4, 0xFFFFFFF0);
    PutU32(bytes, FindChunkData(bytes, "smpl") - 4, 0xFFFFFF00);
    std::string error;
    EXPECT_FALSE(LoadBytes(bytes, &error));
}

TEST(SoundFontBank, LoadsFromAFileAndCopiesShareTheBank) {
    const auto path = UniqueTempPath("zuvio_piano_bank_test").replace_extension(".sf2");
    const auto bytes = GoodBank();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::string error;
    auto synth = loadBankFile(path, &error);
    ASSERT_TRUE(synth) << error;
    EXPECT_EQ(synth->outSampleRate, 44100.0f);
    auto copy = copySynth(*synth);
    EXPECT_EQ(copy->bank.get(), synth->bank.get());
    EXPECT_EQ(synth->bank.use_count(), 2);
    closeSynth(std::move(synth));
    EXPECT_EQ(copy->bank.use_count(), 1);
    EXPECT_FALSE(loadBankFile(path.string() + ".missing"));
    std::filesystem::remove(path);
}

TEST(SoundFontBank, DecodesOggVorbisSamples) {
    const auto ogg = UniqueTempPath("zuvio_piano_sine").replace_extension(".ogg");
    const std::string cmd =
        "sox -q -n -r 44100 -c 1 '" + ogg.string() + "' synth 0.5 sine 441 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sox cannot write Ogg Vorbis here";
    std::ifstream in(ogg, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(ogg);

    Sf2Bank bank = SineBank({}, false);
    // A plain sample first, then the compressed one, then another plain one.
    Sf2Sample compressed;
    compressed.name = "ogg";
    compressed.ogg = data;
    compressed.type = 0x11;
    compressed.originalPitch = 69;
    compressed.loopStart = 100;
    compressed.loopEnd = 200;
    Sf2Sample after = bank.samples[0];
    after.name = "after";
    bank.samples.push_back(compressed);
    bank.samples.push_back(after);
    bank.instruments.push_back({"ogg", {Sf2Zone{{}, 1}}});
    bank.instruments.push_back({"after", {Sf2Zone{{}, 2}}});
    bank.presets.push_back({"Ogg", 1, 0, {Sf2Zone{{}, 1}}});
    bank.presets.push_back({"After", 2, 0, {Sf2Zone{{}, 2}}});
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    const SynthRegion& r = synth->bank->presets[1].regions.at(0);
    EXPECT_NEAR(r.end - r.offset, 22050.0, 2048.0);
    EXPECT_EQ(r.loopStart, r.offset + 100);
    const SynthRegion& moved = synth->bank->presets[2].regions.at(0);
    EXPECT_EQ(moved.offset, r.end - 1);          // right after the decoded samples
    EXPECT_EQ(moved.end - moved.offset, 44100u); // the last sample ends at the total

    // The decoded size is capped: the same stream with a cap below its length fails.
    SampleVector capped;
    EXPECT_FALSE(DecodeOggVorbis(data.data(), data.size(), capped, 10000));
    EXPECT_LE(capped.size(), 10000u);
    // A cut stream fails or yields a part, without leaking what the decoder had set up.
    SampleVector cut;
    (void)DecodeOggVorbis(data.data(), data.size() / 8, cut, 1 << 20);

    // The decoded sine plays at its pitch.
    noteOn(*synth, 1, 69, 1.0f);
    auto out = RenderMono(*synth, 12000);
    EXPECT_NEAR(ZeroCrossingFrequency(out.data() + 2400, out.size() - 2400, 48000), 441.0, 1.0);
}

// Sample arrays change allocation kind at a size (huge-page blocks above it): growing across
// it and shrinking back must keep every sample, and free each block the way it was made
// (the sanitizer build reports a mismatch).
TEST(SoundFontBank, SampleArraysKeepTheirSamplesAcrossTheLargeBlockSize) {
    constexpr std::size_t kCount = 6u << 20; // 12 MB, past the huge-page size
    SampleVector samples;
    for (std::size_t i = 0; i < kCount; ++i)
        samples.push_back(static_cast<std::int16_t>(i * 7));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(samples.data()) % (2u << 20), 0u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        wrong += samples[i] != static_cast<std::int16_t>(i * 7);
    EXPECT_EQ(wrong, 0u);
    samples.resize(1000);
    samples.shrink_to_fit();
    ASSERT_EQ(samples.size(), 1000u);
    EXPECT_EQ(samples[999], static_cast<std::int16_t>(999 * 7));
}

std::vector<std::uint8_t> SoxOgg(const char* stem, const char* synth) {
    const auto ogg = UniqueTempPath(stem).replace_extension(".ogg");
    const std::string cmd =
        "sox -q -n -r 44100 -c 1 '" + ogg.string() + "' synth " + synth + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(ogg, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(ogg);
    return data;
}

// A bank of the plain sine followed by `copies` compressed samples of the same stream.
Sf2Bank CompressedBank(const std::vector<std::uint8_t>& ogg, int copies) {
    Sf2Bank bank = SineBank({}, false);
    for (int i = 0; i < copies; ++i) {
        Sf2Sample compressed;
        compressed.name = "ogg" + std::to_string(i);
        compressed.ogg = ogg;
        compressed.type = 0x11;
        bank.samples.push_back(compressed);
        bank.instruments.push_back({compressed.name, {Sf2Zone{{}, i + 1}}});
        bank.presets.push_back({"Ogg", static_cast<std::uint16_t>(i + 1), 0, {Sf2Zone{{}, i + 1}}});
    }
    return bank;
}

// The sample cap is a memory budget for the whole loaded bank, plain and decoded samples
// together; a bank past it is refused as too large, never as a broken stream.
TEST(SoundFontBank, BankPastTheSampleBudgetIsTooLarge) {
    const auto ogg = SoxOgg("zuvio_piano_budget", "0.5 sine 441"); // 22050 samples
    ASSERT_FALSE(ogg.empty()) << "sox cannot write Ogg Vorbis; make deps installs it";
    const auto bytes = WriteSf2(CompressedBank(ogg, 3)); // 44100 plain + 3 x 22050 decoded
    struct Case {
        std::uint64_t budget;
        bool loads;
    };
    for (const Case c : {Case{44100 + 3 * 22050 + 4096, true}, Case{44100 + 2 * 22050, false},
                         Case{44100 + 22050 / 2, false}, Case{30000, false}}) {
        SynthLoadLimits limits;
        limits.maxDecodedSamples = c.budget;
        MemoryReader reader(bytes);
        std::string error;
        auto synth = loadBank(reader, &error, limits);
        EXPECT_EQ(static_cast<bool>(synth), c.loads) << c.budget << ": " << error;
        if (!c.loads) {
            EXPECT_EQ(error, "the bank is too large") << c.budget;
        }
    }
    // The default budget is memory, not a sample count picked for small banks: it holds the
    // 245 million samples of Debian's SF3 bank (MuseScore General) with room to spare.
    EXPECT_GE(SynthLoadLimits{}.maxDecodedSamples, 4 * 245000000ull);
}

// Loading sizes the sample array once from what the streams announce, so a large compressed
// bank never needs a second, doubled copy of its samples while it loads.
TEST(SoundFontBank, CompressedBankSizesItsSampleArrayOnce) {
    const auto ogg = SoxOgg("zuvio_piano_plan", "1.5 sine 441");
    ASSERT_FALSE(ogg.empty()) << "sox cannot write Ogg Vorbis; make deps installs it";
    SampleVector decoded;
    ASSERT_TRUE(DecodeOggVorbis(ogg.data(), ogg.size(), decoded, 1 << 20));
    const std::uint64_t announced = OggVorbisSampleCount(ogg.data(), ogg.size());
    EXPECT_NEAR(static_cast<double>(announced), static_cast<double>(decoded.size()), 4096.0);
    EXPECT_EQ(OggVorbisSampleCount(ogg.data(), 20), 0u); // no page: nothing announced

    auto synth = LoadTestBank(CompressedBank(ogg, 8));
    ASSERT_TRUE(synth);
    const SampleVector& samples = synth->bank->samples;
    EXPECT_EQ(samples.size(), synth->bank->sampleCount + kSampleGuard);
    EXPECT_EQ(synth->bank->sampleCount, 44100 + 8 * decoded.size());
    // Spare room is at most what was planned for the streams, not a doubling's leftover.
    EXPECT_LE(samples.capacity() - samples.size(), 8 * 4096u);
}

// A version-3 bank keeps its compressed data in pieces that are freed as decoding moves on;
// streams that cross a piece boundary and plain samples read from pieces load the same.
TEST(SoundFontBank, VersionThreeBankLoadsTheSameFromPieces) {
    const auto ogg = SoxOgg("zuvio_piano_v3", "0.3 sine 441");
    ASSERT_FALSE(ogg.empty()) << "sox cannot write Ogg Vorbis; make deps installs it";
    Sf2Bank bank = CompressedBank(ogg, 6);
    // The plain sample ends 200 bytes before the first 1 MiB boundary of the sample data
    // (46 zero frames follow every sample), so the first stream lies across it.
    bank.samples[0].data = SineSamples(441.0, 44100, (1u << 19) - 100 - 46);
    Sf2Sample after = bank.samples[0];
    after.name = "after";
    after.data.resize(5000);
    bank.samples.push_back(after);
    bank.instruments.push_back({"after", {Sf2Zone{{}, 7}}});
    bank.presets.push_back({"After", 99, 0, {Sf2Zone{{}, 7}}});
    auto two = LoadTestBank(bank);
    bank.versionMajor = 3;
    auto three = LoadTestBank(bank);
    ASSERT_TRUE(two);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->bank->sampleCount, two->bank->sampleCount);
    EXPECT_TRUE(std::equal(two->bank->samples.begin(), two->bank->samples.end(),
                           three->bank->samples.begin(), three->bank->samples.end()));
    for (std::size_t p = 0; p < two->bank->presets.size(); ++p) {
        const SynthRegion& a = two->bank->presets[p].regions.at(0);
        const SynthRegion& b = three->bank->presets[p].regions.at(0);
        EXPECT_EQ(a.offset, b.offset) << p;
        EXPECT_EQ(a.end, b.end) << p;
    }
    // A version-3 file whose samples are all plain is read from pieces too.
    Sf2Bank plain = SineBank();
    plain.versionMajor = 3;
    auto plain3 = LoadTestBank(plain);
    ASSERT_TRUE(plain3);
    const auto& stored = plain.samples[0].data;
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), plain3->bank->samples.begin()));
}

// Samples are kept as the bank stores them, 16-bit, and read as value / 32767.
TEST(SoundFontBank, SamplesStayAsTheBankStoresThem) {
    Sf2Bank bank = SineBank({}, false);
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    const auto& stored = bank.samples[0].data;
    const SampleVector& samples = synth->bank->samples;
    ASSERT_GE(synth->bank->sampleCount, stored.size()); // the writer pads with zeros
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), samples.begin()));
    ASSERT_EQ(samples.size(), synth->bank->sampleCount + kSampleGuard);
    for (std::uint32_t i = 0; i < kSampleGuard; ++i)
        EXPECT_EQ(samples[synth->bank->sampleCount + i], 0);
    EXPECT_EQ(SampleToFloat(32767), 1.0f);
    EXPECT_EQ(SampleToFloat(-16384), -16384.0f / 32767.0f);
    // Float input (a WAV instrument) is rounded to the same steps and clipped.
    EXPECT_EQ(FloatToSample(0.5f), 16384);
    EXPECT_EQ(FloatToSample(-2.0f), -32767);
    EXPECT_EQ(FloatToSample(1.0f), 32767);
    const std::int16_t pcm[] = {0, 1000, -1000, 32767};
    auto single = makeSingleSampleSynth(pcm, 4, 44100, "pcm");
    ASSERT_TRUE(single);
    EXPECT_TRUE(std::equal(std::begin(pcm), std::end(pcm), single->bank->samples.begin()));
}

TEST(SoundFontBank, OggStreamWithAHostileCommentHeaderFailsCleanly) {
    const auto ogg = UniqueTempPath("zuvio_piano_comment").replace_extension(".ogg");
    const std::string cmd =
        "sox -q -n -r 8000 -c 1 '" + ogg.string() + "' synth 0.05 sine 440 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sox cannot write Ogg Vorbis here";
    std::ifstream in(ogg, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(ogg);
    // The comment count of the second header packet becomes two billion.
    const std::uint8_t tag[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    auto it = std::search(data.begin(), data.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(it, data.end());
    const std::size_t at = static_cast<std::size_t>(it - data.begin()) + 7;
    const std::uint32_t vendor =
        data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24;
    PutU32(data, at + 4 + vendor, 0x7FFFFFFF);

    Sf2Bank bank = SineBank({}, false);
    Sf2Sample compressed;
    compressed.ogg = data;
    compressed.type = 0x11;
    bank.samples.push_back(compressed);
    std::string error;
    EXPECT_FALSE(LoadBytes(WriteSf2(bank), &error));
    EXPECT_FALSE(error.empty());
}

TEST(SoundFontBank, CompressedSampleWithoutOggDataBecomesEmpty) {
    Sf2Bank bank = SineBank({}, false);
    Sf2Sample bogus;
    bogus.name = "bogus";
    bogus.ogg = std::vector<std::uint8_t>(64, 0x55); // not "OggS"
    bogus.type = 0x11;
    bank.samples.push_back(bogus);
    bank.instruments.push_back({"bogus", {Sf2Zone{{}, 1}}});
    bank.presets.push_back({"Bogus", 1, 0, {Sf2Zone{{}, 1}}});
    auto synth = LoadTestBank(bank);
    ASSERT_TRUE(synth);
    const SynthRegion& r = synth->bank->presets[1].regions.at(0);
    EXPECT_EQ(r.offset, r.end);
    noteOn(*synth, 1, 60, 1.0f);
    auto out = RenderMono(*synth, 4800);
    EXPECT_EQ(Rms(out, 0, out.size()), 0.0); // silence, not the rest of the bank
    EXPECT_EQ(activeVoiceCount(*synth), 0);
}

} // namespace
} // namespace zuvio::test
