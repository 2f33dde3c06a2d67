// settings.dat and source_urls.dat: golden bytes in and out, number formatting in every
// locale, clip lookup for profiles made on Windows.

#include "app/profiles/settings_format.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace zuvio {
namespace {

using test::TempDirTest;

// [SECTION] Numbers

TEST(SettingsNumberTest, FormatsLikePercentG) {
    // Each case follows C's %g with six significant digits: 12.345678 rounds to 12.3457; 100000
    // has exponent 5 < 6 and stays fixed, but 999999.5 rounds to 1.00000e+06, exponent 6, so it
    // switches to "1e+06"; 0.0001 (exponent -4) stays fixed while 0.00001 (exponent -5) does not.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1"},
        {0.5f, "0.5"},
        {12.345678f, "12.3457"},
        {0.00001f, "1e-05"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {0.0001f, "0.0001"},
        {100000.0f, "100000"},
        {1000000.0f, "1e+06"},
        {123456789.0f, "1.23457e+08"},
        {1.1f, "1.1"},
        {3.01f, "3.01"},
        {2.5f, "2.5"},
        {-1.5f, "-1.5"},
        {1e-10f, "1e-10"},
        {3.4e38f, "3.4e+38"},
        {999999.5f, "1e+06"},
        {0.1f, "0.1"},
    };
    // The streamed value names the failing case in the output.
    for (const auto& c : cases)
        EXPECT_EQ(FormatSettingsNumber(c.value), c.text) << c.value;
}

TEST(SettingsNumberTest, AgreesWithPrintfOverManyValues) {
    // Pins the numeric locale to "C" so snprintf writes '.' and the reference text is comparable;
    // a null return means the locale could not be set.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A linear congruential step from a fixed seed, so every run checks the same 20000 values;
        // unsigned arithmetic wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        float v;
        // The mask keeps the sign and the 23 mantissa bits, and the exponent field is set to 60 +
        // (0..79), that is 60..139; with the single-precision bias of 127 the values lie between
        // about 2^-67 and 2^13, with no zero, subnormal, infinite or NaN bit patterns.
        const uint32_t bits = (seed & 0x807FFFFFu) | ((60u + (seed >> 24) % 80u) << 23);
        // memcpy reinterprets the bits as a float without breaking aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", static_cast<double>(v));
        // The bit pattern is logged so a failing value can be rebuilt exactly.
        ASSERT_EQ(FormatSettingsNumber(v), expected) << "bits " << bits;
    }
}

// The file must not change with the user's locale: a comma-decimal one would otherwise
// write "0,5", which the reader (and the Windows program) cannot read back.
TEST(SettingsNumberTest, CommaDecimalLocaleChangesNothing) {
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (package locales-all)";
    }
    char viaPrintf[32];
    std::snprintf(viaPrintf, sizeof viaPrintf, "%g", 0.5);
    const std::string printed = viaPrintf;
    const std::string formatted = FormatSettingsNumber(0.5f);
    // The resolver returns the field unchanged, so no clip has to exist; field 3 is the volume and
    // field 5 the start time.
    const SlotArray parsed = ParseSettingsDat("4|n|f.wav|0.5|0|0.25|",
                                              [](std::string_view f) { return std::string(f); });
    // The old locale is restored before any expectation, so a failure cannot leave the comma
    // locale active for later tests.
    std::setlocale(LC_ALL, old.c_str());

    // Proves the locale really took effect; without it the checks below would pass even if the
    // switch had failed.
    EXPECT_EQ(printed, "0,5") << "the locale did not take effect";
    EXPECT_EQ(formatted, "0.5");
    EXPECT_FLOAT_EQ(parsed[4].volume, 0.5f);
    EXPECT_FLOAT_EQ(parsed[4].startTime, 0.25f);
}

// [SECTION] settings.dat

class SettingsDatTest : public TempDirTest {
  protected:
    // One clip sits in a subfolder with mixed-case name so lookups by case-insensitive and
    // backslash paths have something to find.
    void SetUp() override {
        TempDirTest::SetUp();
        WriteFile("p/clip_a.wav", "a");
        WriteFile("p/clip_b.wav", "b");
        WriteFile("p/sub/Clip_C.wav", "c");
    }
    // The folder is captured by value so the resolver stays usable after this call returns.
    ClipResolver Resolver() const {
        return [folder = dir_ / "p"](std::string_view f) { return ResolveClipFile(folder, f); };
    }
};

TEST_F(SettingsDatTest, LoadThenSaveGivesExactBytes) {
    const std::string input =
        "LANG=VI\r\n"
        "FX_PHONE|1|2|3|\r\n"
        "3|Old|clip_b.wav|2|81|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\n"       // LF only; replaced below
        "12|Twelve|clip_b.wav|1|49|0|0||||||||||2.5|||||\r\n"            // end takes the length
        "5|Loud|clip_a.wav|9|53|0.5|0|7|-1|0|0|0|0|0|0|0|4|0|0|0|0|\r\n" // clamps
        "64|RShift|clip_a.wav|1|16|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"
        "65|Ctrl|clip_a.wav|1|17|\r\n"
        "66|Win|clip_a.wav|1|91|\r\n"
        "67|Alt|clip_a.wav|1|18|\r\n"
        "68|Space|clip_a.wav|1|32|0|0|0|0|0|0|0|0|0|0|0|1|0|0|0|0|\r\n"
        "69|Alt|clip_a.wav|1|18|\r\n"
        "70|Win|clip_a.wav|1|92|\r\n"
        "71|Menu|clip_a.wav|1|93|\r\n"
        "72|Ctrl|clip_a.wav|1|17|\r\n"
        "7|Gone|missing.wav|1|55|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"
        "3|New|CLIP_A.WAV|0.25|81|1|3|0|0|0|0|0|2|0|0|1.5|10|0.5|0|0|1e-05|\r\n"
        "8|Bad\tname|clip_a.wav|abc|-5|nan|inf|1e50|x|||0|||||-3|||||\r\n"
        "20|Win path|SUB\\clip_c.WAV|1.1|90|0|0|0|0|0|0|0|0|0|0|0|0|0.3|0|0|0|\r\n"
        "|NoIndex|clip_a.wav|1|0|\r\n"
        "x1|Word|clip_a.wav|1|0|\r\n"
        "150|Far|clip_a.wav|1|0|\r\n"
        "-1|Negative|clip_a.wav|1|0|\r\n"
        "10|NoFile||1|0|\r\n"
        "11|Short|clip_b.wav\r\n";
    // One LANG line, then only the keys that loaded, in ascending index, each padded to 21 fields
    // ending in '|' and CRLF; the effect line, rows without a valid index or file, and indices
    // 64..72 other than 68 are dropped, and for slot 3 the later row wins.
    const std::string expected =
        "LANG=VI\r\n"
        "3|New|clip_a.wav|0.25|81|1|3|0|0|0|0|0|2|0|0|1.5|10|0.5|0|0|1e-05|\r\n"
        "5|Loud|clip_a.wav|5|53|0.5|4|3|0|0|0|0|0|0|0|0|4|0|0|0|0|\r\n"
        "8|Bad name|clip_a.wav|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"
        "11|Short|clip_b.wav|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"
        "12|Twelve|clip_b.wav|1|49|0|2.5|0|0|0|0|0|0|0|0|0|2.5|0|0|0|0|\r\n"
        "20|Win path|sub/Clip_C.wav|1.1|90|0|0|0|0|0|0|0|0|0|0|0|0|0.3|0|0|0|\r\n"
        "68|Space|clip_a.wav|1|32|0|1|0|0|0|0|0|0|0|0|0|1|0|0|0|0|\r\n";

    // Tab becomes a space, unreadable numbers fall back to defaults (volume 1, others 0), volume 9
    // clamps to 5, and an end time of 0 takes the length, as for slot 5 (0 to 4) and slot 12 (0 to
    // 2.5).
    const SlotArray loaded = ParseSettingsDat(input, Resolver());
    const std::string saved = FormatSettingsDat("VI", loaded);
    EXPECT_EQ(saved, expected);
    // Formatting output that was already formatted must reproduce it exactly.
    EXPECT_EQ(FormatSettingsDat("VI", ParseSettingsDat(saved, Resolver())), saved)
        << "a second save must not change the file";
    // The language is read straight from the raw text, independent of the slots.
    EXPECT_EQ(SettingsLanguage(input), "VI");

    // The mapping of the file's effect order onto the set's order, spot-checked.
    EXPECT_FLOAT_EQ(loaded[3].fx[VoiceFx::Bass], 2.0f);
    // Fields 12, 15 and 17 of slot 3's row (2, 1.5 and 0.5) land on the effects checked here.
    EXPECT_FLOAT_EQ(loaded[3].fx[VoiceFx::Robot], 1.5f);
    EXPECT_FLOAT_EQ(loaded[3].fx[VoiceFx::Tremolo], 0.5f);
    EXPECT_EQ(loaded[3].state, SlotState::Ready);
    // Slot 7 named a clip that does not exist, so it stays empty and keeps the default volume of
    // 1.
    EXPECT_EQ(loaded[7].state, SlotState::Empty);
    EXPECT_FLOAT_EQ(loaded[7].volume, 1.0f);
}

// A byte-order mark in front (Notepad) must not hide the first line; each row is a reading
// that goes wrong without the skip (the first key or the language lost).
TEST_F(SettingsDatTest, ByteOrderMarkIsSkipped) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"mark before the language", "\xEF\xBB\xBFLANG=VI\r\n3|A|clip_a.wav|1|0|\r\n",
         "LANG=VI\r\n3|A|clip_a.wav|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"},
        {"mark before a key line",
         "\xEF\xBB\xBF"
         "3|A|clip_a.wav|1|0|\r\n",
         "LANG=VI\r\n3|A|clip_a.wav|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"},
        {"a mark elsewhere is text",
         "LANG=VI\r\n3|\xEF\xBB\xBF"
         "A|clip_a.wav|1|0|\r\n",
         "LANG=VI\r\n3|\xEF\xBB\xBF"
         "A|clip_a.wav|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n"},
    };
    for (const auto& c : cases) {
        const SettingsDatContent read = ReadSettingsDat(c.in, Resolver());
        EXPECT_TRUE(read.recognised) << c.name;
        // The language is passed in, so every output starts with LANG=VI even when the input had
        // none; in the third case the mark is part of the name and is written back unchanged.
        EXPECT_EQ(FormatSettingsDat("VI", read.slots), c.out) << c.name;
    }
    // The mark is skipped by the language lookup as well.
    EXPECT_EQ(SettingsLanguage("\xEF\xBB\xBFLANG=DE\r\n"), "DE");
}

// Times are cut to 0..a day when read: 1e30 is a float, and converting it to a frame count
// later would be undefined.
TEST_F(SettingsDatTest, TimesAreClampedWhenRead) {
    // 3.4e38 is a finite float and clamps to the day-long cap, while 1e50 is beyond float range
    // and, like inf and nan, falls back to 0; 86399.5 is inside a day and kept.
    const struct {
        const char* field;
        float seconds;
    } cases[] = {
        {"1e30", kMaxClipTimeSeconds},
        {"3.4e38", kMaxClipTimeSeconds},
        {"90000", kMaxClipTimeSeconds},
        {"86399.5", 86399.5f},
        {"-1e30", 0.0f},
        {"-0.5", 0.0f},
        {"inf", 0.0f},
        {"-inf", 0.0f},
        {"nan", 0.0f},
        {"1e50", 0.0f},
        {"2.5", 2.5f},
    };
    for (const auto& c : cases) {
        const std::string f = c.field;
        // The same text goes into the start (5), end (6) and length (16) fields, so one value
        // tests all three.
        const SlotArray slots = ParseSettingsDat(
            "1|n|clip_a.wav|1|0|" + f + "|" + f + "|0|0|0|0|0|0|0|0|0|" + f + "|", Resolver());
        EXPECT_FLOAT_EQ(slots[1].startTime, c.seconds) << c.field;
        EXPECT_FLOAT_EQ(slots[1].endTime, c.seconds) << c.field;
        EXPECT_FLOAT_EQ(slots[1].length, c.seconds) << c.field;
    }
}

// Names are cut to the 255 bytes a rename allows, on a character boundary.
TEST_F(SettingsDatTest, LongNamesAreCutWhenRead) {
    std::string accented;
    // 200 two-byte characters, 400 bytes in all.
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // é
    // 255 plain bytes are kept whole; 400 accented bytes cut to 254 because byte 255 would split a
    // character; with a leading "x" the cut lands on exactly 255 bytes.
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(100000, 'b'), std::string(255, 'b')},
        {accented, accented.substr(0, 254)},
        {"x" + accented, "x" + accented.substr(0, 254)},
    };
    for (const auto& c : cases) {
        const SlotArray slots = ParseSettingsDat("2|" + c.name + "|clip_a.wav|1|0|", Resolver());
        EXPECT_EQ(slots[2].name, c.kept) << c.name.size() << " bytes";
    }
}

// A key whose clip is missing (a drive not mounted) keeps its line, byte for byte, until the
// key gets a sound; the other keys are written as always.
TEST_F(SettingsDatTest, LinesOfKeysThatDidNotLoadAreKept) {
    // Oddities such as "0.30000" and "weird" would not survive reformatting, which is why the line
    // is kept verbatim.
    const std::string gone = "7|Gone|E:\\clips\\x.wav|0.30000|55|1||weird|";
    const std::string input = "LANG=EN\r\n" + gone + "\r\n" +
                              "9|Later|missing.wav|1|0|\r\n"
                              "9|Found|clip_b.wav|1|0|\r\n" // a later loaded line wins
                              "4|First|clip_a.wav|1|0|\n"
                              "4|Lost|missing.wav|1|0|\r\n"; // a later missing line wins
    SettingsDatContent read = ReadSettingsDat(input, Resolver());
    EXPECT_TRUE(read.recognised);
    // Kept lines are stored without their line end.
    EXPECT_EQ(read.keptLines[7], gone);
    // Slot 9 first named a missing clip, then a loaded one, so the kept line is cleared.
    EXPECT_EQ(read.keptLines[9], "");
    // For slot 4 the order is reversed: the missing row comes later, so it is kept and the slot
    // ends empty.
    EXPECT_EQ(read.keptLines[4], "4|Lost|missing.wav|1|0|");
    EXPECT_EQ(read.slots[4].state, SlotState::Empty);
    EXPECT_EQ(read.slots[9].name, "Found");

    // Kept lines are merged with formatted slots in index order: 4 and 7 verbatim, 9 rebuilt.
    const std::string saved = FormatSettingsDat("EN", read.slots, &read.keptLines);
    EXPECT_EQ(saved, "LANG=EN\r\n"
                     "4|Lost|missing.wav|1|0|\r\n" +
                         gone + "\r\n" +
                         "9|Found|clip_b.wav|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n");
    const SettingsDatContent again = ReadSettingsDat(saved, Resolver());
    EXPECT_EQ(FormatSettingsDat("EN", again.slots, &again.keptLines), saved)
        << "kept lines survive any number of saves";

    // Once slot 7 holds a sound, its formatted row replaces the kept line.
    read.slots[7].state = SlotState::Ready; // the key was given a sound
    read.slots[7].name = "New";
    read.slots[7].file = "clip_a.wav";
    EXPECT_EQ(FormatSettingsDat("EN", read.slots, &read.keptLines).find("Gone"), std::string::npos);
}

// Text with no line of the format is not a settings file to replace silently.
TEST_F(SettingsDatTest, TellsTextThatIsNotTheFormat) {
    // Text counts as the format when it is empty or has at least one line the reader accepts; an
    // index beyond range, zero bytes, another program's syntax and UTF-16 all fail, while a
    // skipped position such as 65 still counts.
    const struct {
        const char* name;
        std::string in;
        bool recognised;
    } cases[] = {
        {"empty", "", true},
        {"blank lines", "\r\n \r\n", true},
        {"language only", "LANG=EN\r\n", true},
        {"effects line only", "FX_PHONE|1|\r\n", true},
        {"key with a missing clip", "5|x|missing.wav|1|0|\r\n", true},
        {"a skipped position", "65|Ctrl|clip_a.wav|1|17|\r\n", true},
        {"mark and language", "\xEF\xBB\xBFLANG=EN", true},
        {"zeroed by a crash", std::string(64, '\0'), false},
        {"another program's file", "[General]\nvolume=3\n", false},
        {"index out of range", "150|Far|clip_a.wav|1|0|\r\n", false},
        {"UTF-16 text", std::string("\xFF\xFEL\0A\0N\0G\0", 10), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadSettingsDat(c.in, Resolver()).recognised, c.recognised) << c.name;
}

TEST(SettingsDatWriteTest, FieldsThatWouldBreakTheLineAreMended) {
    // Value-initialised, so every slot starts empty and only slot 0 is marked Ready below.
    SlotArray slots{};
    slots[0].state = SlotState::Ready;
    slots[0].name = "a|b\r\nc\x01";
    slots[0].file = "f|g.wav";
    slots[0].volume = std::numeric_limits<float>::quiet_NaN();
    // Not Ready, so the slot is skipped even though it has a name.
    slots[1].name = "empty slots are not written";
    // The bar becomes the two-byte sequence shown, CR, LF and \x01 each become a space, the bar in
    // the file name is replaced the same way, and the NaN volume is written as 0.
    EXPECT_EQ(FormatSettingsDat("EN", slots),
              "LANG=EN\r\n"
              "0|a\xC2\xA6"
              "b  c |f\xC2\xA6g.wav|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n");
    EXPECT_EQ(SanitizeField("x\xC2\x85y\xC2\xA0z"), "x y\xC2\xA0z") << "C1 control, not NBSP";
}

// Lookup ignores case per path component and accepts '\' or '/', returning the path relative to
// the folder with the disk's spelling and '/'; a miss gives nullopt.
TEST_F(SettingsDatTest, ClipLookup) {
    const struct {
        const char* field;
        std::optional<std::string> found;
    } cases[] = {
        {"clip_a.wav", "clip_a.wav"},          {"Clip_A.WAV", "clip_a.wav"},
        {"sub\\Clip_C.wav", "sub/Clip_C.wav"}, {"SUB/CLIP_C.WAV", "sub/Clip_C.wav"},
        {"sub\\missing.wav", std::nullopt},    {"nothing.wav", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveClipFile(dir_ / "p", c.field), c.found) << c.field;
    const std::string absolute = (dir_ / "p" / "clip_b.wav").string();
    // An absolute path to an existing file is returned as-is, whatever folder is passed.
    EXPECT_EQ(ResolveClipFile("/elsewhere", absolute), absolute);
}

// [SECTION] source_urls.dat

TEST(SourceUrlsTest, ParseThenFormat) {
    // Output is sorted by index with CRLF; only the first bar splits index from link, later bars
    // are replaced on writing, and out-of-range, non-numeric, empty-link and bar-less lines are
    // dropped.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain and mixed line ends", "3|https://a/x\r\n0|https://b\n",
         "0|https://b\r\n3|https://a/x\r\n"},
        {"prefix not a number", "abc|https://a\r\n5|ok\r\n", "5|ok\r\n"},
        {"index out of range", "120|https://a\r\n-1|x\r\n98|y\r\n", "98|y\r\n"},
        {"empty link is no line", "7|\r\n", ""},
        {"no bar", "https://a\r\n", ""},
        {"later line wins", "4|a\r\n4|b\r\n", "4|b\r\n"},
        {"bar inside the link", "2|https://a/?q=1|2\r\n",
         "2|https://a/?q=1\xC2\xA6"
         "2\r\n"},
        {"control character", "2|a\tb\r\n", "2|a b\r\n"},
        {"no final line end", "9|z", "9|z\r\n"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "3|x\r\n4|y\r\n",
         "3|x\r\n4|y\r\n"},
        {"mark with CR LF only", "\xEF\xBB\xBF\r\n3|x", "3|x\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSourceUrls(ParseSourceUrls(c.in)), c.out) << c.name;
    // An empty link is still stored at its index, so it can overwrite an earlier link for the same
    // slot.
    EXPECT_EQ(ParseSourceUrls("7|\r\n")[7], "");
    // A blank before the index is tolerated.
    EXPECT_EQ(ParseSourceUrls(" 7|x\r\n")[7], "x");
}

TEST(TrimBlankTest, RemovesOnlyOuterBlanks) {
    // Spaces, tabs, CR and LF are stripped at both ends only; the inner space stays.
    EXPECT_EQ(TrimBlank(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimBlank("\r\n"), "");
    EXPECT_EQ(TrimBlank("x"), "x");
}

} // namespace
} // namespace zuvio
