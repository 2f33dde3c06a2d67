// hotkeys.dat: the defaults byte for byte, the old layouts mended and written back, bad lines
// skipped, a current file never rewritten by reading it.

#include "app/soundboard/hotkeys_file.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zuvio {
namespace {

// The sixteen lines of a table, with the lines given replaced.
std::string FileWith(const char* stopLine,
                     std::initializer_list<std::pair<int, const char*>> lines) {
    // Checks the hotkeys file through its text form and its load and save calls. FileWith builds
    // current-format text (a format=3 line, a stop line, then sixteen index=vk,ctrl,shift,alt rows
    // ending in CR LF), so each test can state the expected file as the defaults with a few rows
    // changed. Load tests write a file under memes_data, call LoadHotkeysFile, and then compare
    // the bytes left on disk. That way a rewrite, a copy set aside or a file left untouched all
    // show up. ParseHotkeysText returning true is read as "this text is an old layout". Its
    // optional flag is read as "the text was recognised".
    const char* defaults[16] = {"49,1,0,0",  "50,1,0,0",  "51,1,0,0",  "52,1,0,0",
                                "53,1,0,0",  "54,1,0,0",  "55,1,0,0",  "56,1,0,0",
                                "57,1,0,0",  "48,1,0,0",  "219,1,0,0", "221,1,0,0",
                                "121,1,1,0", "122,1,1,0", "123,1,1,0", "13,0,0,0"};
    // When an index repeats, the later pair wins. Indices must be rows 0 to 15 of the defaults
    // array, where row 15 is the stop key.
    for (const auto& [index, value] : lines)
        defaults[index] = value;
    // The stop line is passed whole, so a case can expect either stop_enabled=0 or stop_enabled=1.
    // The format line is fixed at 3, so the result matches what a current save produces.
    std::string out = std::string("format=3\r\n") + stopLine + "\r\n";
    for (int i = 0; i < 16; ++i)
        out += std::to_string(i) + "=" + defaults[i] + "\r\n";
    return out;
}

// The writer and FileWith must agree byte for byte, so every later expectation built with FileWith
// truly pictures a saved file.
TEST(HotkeysText, DefaultsAreWrittenByteForByte) {
    const std::string expected = "format=3\r\nstop_enabled=1\r\n"
                                 "0=49,1,0,0\r\n1=50,1,0,0\r\n2=51,1,0,0\r\n3=52,1,0,0\r\n"
                                 "4=53,1,0,0\r\n5=54,1,0,0\r\n6=55,1,0,0\r\n7=56,1,0,0\r\n"
                                 "8=57,1,0,0\r\n9=48,1,0,0\r\n10=219,1,0,0\r\n11=221,1,0,0\r\n"
                                 "12=121,1,1,0\r\n13=122,1,1,0\r\n14=123,1,1,0\r\n15=13,0,0,0\r\n";
    EXPECT_EQ(FormatHotkeysText(DefaultShortcutTable()), expected);
    EXPECT_EQ(FileWith("stop_enabled=1", {}), expected);
}

// One old-layout file: the text put on disk and the exact current-format bytes the load must leave
// behind.
struct MigrationCase {
    const char* what;
    const char* file;
    std::string expected;
};

class HotkeysFileTest : public test::TempDirTest {};

TEST_F(HotkeysFileTest, OlderLayoutsAreMendedAndWrittenBack) {
    // Case 1: the old row 8 holding Shift+1 ends as row 12 = 121,1,1,0, while row 8 keeps its
    // default 57,1,0,0. Row 14 is cleared because the file has no Keyboard line. Case 2: layout 1
    // rows 9, 10 and 11 land on rows 13, 14 and 15. Case 3: row 8 moves to 12, and row 8 is
    // cleared since its default Ctrl+9 is now row 5's. Case 4: row 9 moves to 13, and row 10,
    // whose default is 219,1,0,0, is cleared.
    const MigrationCase cases[] = {
        {"layout 1: the old Auto Shift+1 (index 8) becomes Ctrl+Shift+F10; no line for the "
         "Keyboard switch clears its Ctrl+Shift+F12",
         "8=49,0,1,0\r\n", FileWith("stop_enabled=1", {{12, "121,1,1,0"}, {14, "0,0,0,0"}})},
        {"layout 1: Shift+2 for Hear Music stays when Ctrl+Shift+F11 is already bound; Shift+3 "
         "for Keyboard is cleared; stop disabled and a new stop key kept; LF line ends",
         "stop_enabled=0\n9=50,0,1,0\n10=51,0,1,0\n11=32,0,0,1\n0=122,1,1,0\n",
         FileWith("stop_enabled=0",
                  {{0, "122,1,1,0"}, {13, "50,0,1,0"}, {14, "0,0,0,0"}, {15, "32,0,0,1"}})},
        {"layout 2: Noisy on Ctrl+9 leaves Tremolo (Ctrl+9 by default) unassigned; the old "
         "numbering of the switches still applies, the Keyboard switch is kept",
         "format=2\r\nstop_enabled=1\r\n5=57,1,0,0\r\n8=116,0,0,0\r\n12=65,0,0,0\r\n",
         FileWith("stop_enabled=1", {{5, "57,1,0,0"}, {8, "0,0,0,0"}, {12, "116,0,0,0"}})},
        {"layout 2: an old binding equal to a new effect row's default clears that row only",
         "format=2\r\n9=219,1,0,0\r\n",
         FileWith("stop_enabled=1", {{10, "0,0,0,0"}, {13, "219,1,0,0"}})},
    };
    // Each case checks four things: the rewritten bytes, that the rewrite parses as current, that
    // it gives the same table as the first load, and that no .tmp file remains.
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("memes_data/hotkeys.dat", c.file);
        const ShortcutTable loaded = LoadHotkeysFile();
        EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), c.expected);
        ShortcutTable reread;
        // The rewritten text must not ask for migration again, so the next start leaves the file
        // alone.
        EXPECT_FALSE(ParseHotkeysText(c.expected, &reread)) << "the rewrite is a current file";
        // Tables are compared through their text form.
        EXPECT_EQ(FormatHotkeysText(reread), FormatHotkeysText(loaded));
        EXPECT_FALSE(std::filesystem::exists("memes_data/hotkeys.dat.tmp"));
    }
}

// Bad lines cover an empty value, a missing field, rows outside 0..15, codes outside a byte, a
// number too large to fit and a doubled sign. Every bad line is dropped on its own, without
// stopping the read.
TEST_F(HotkeysFileTest, BadLinesAreSkippedAndTheRestIsRead) {
    const std::string text = "format=3\r\n"
                             "stop_enabled=yes\r\n" // anything but 0 leaves it on
                             "garbage\r\n"
                             "3=\r\n"
                             "3=65,1,0\r\n"    // a field short
                             "16=65,0,0,0\r\n" // no such action
                             "-1=65,0,0,0\r\n"
                             "4=256,0,0,0\r\n" // not a key code
                             "4=-3,0,0,0\r\n"
                             "5=99999999999,0,0,0\r\n" // does not fit
                             "6=+-7,0,0,0\r\n"
                             "1= 70,0,+1,0 trailing\r\n" // blanks before a number, a tail
                             "2=0,0,0,0\r\n"
                             "7=71,2,0,-1\r\n"; // any non-zero flag is on
    WriteFile("memes_data/hotkeys.dat", text);
    const ShortcutTable t = LoadHotkeysFile();
    const ShortcutTable d = DefaultShortcutTable();
    // "yes" is not 0, so stop stays enabled.
    EXPECT_TRUE(t.stopEnabled);
    // Rows whose every line was rejected (3, 4, 5, 6) and rows never named (0, 8, 15) keep their
    // defaults. A bad line never clears a row.
    for (int i : {0, 3, 4, 5, 6, 8, 15})
        EXPECT_TRUE(SameBinding(t.bindings[i], d.bindings[i])) << "row " << i;
    // Blanks before a number and text after the last field are accepted, so row 1 becomes 70 with
    // shift on.
    EXPECT_EQ(t.bindings[1].vk, 70u);
    EXPECT_TRUE(t.bindings[1].shift);
    EXPECT_FALSE(t.bindings[1].ctrl);
    // An explicit 0,0,0,0 is a valid line that clears the row.
    EXPECT_EQ(t.bindings[2].vk, 0u);
    // The flag 2 and the flag -1 both count as on; only 0 is off.
    EXPECT_TRUE(t.bindings[7].ctrl && t.bindings[7].alt && !t.bindings[7].shift);
    // format=3 alone makes it a current file, so it is not rewritten even though most lines were
    // bad.
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), text) << "a current file is never rewritten";
}

// Both line-end styles must be read without migration and without touching the file.
TEST_F(HotkeysFileTest, CurrentFilesAreReadAsTheyStand) {
    // CR LF (as written) and LF alone; the CR is not part of the format line.
    for (const char* end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        const std::string text = std::string("format=3") + end + "stop_enabled=0" + end +
                                 "14=123,1,1,0" + end + "8=0,0,0,0" + end;
        WriteFile("memes_data/hotkeys.dat", text);
        // Equal bytes alone would miss a rewrite with identical text. The inode number must also
        // stay the same, which shows the file was not replaced.
        struct stat before {};
        ASSERT_EQ(stat("memes_data/hotkeys.dat", &before), 0);
        const ShortcutTable t = LoadHotkeysFile();
        EXPECT_FALSE(t.stopEnabled);
        // Under layout 1, a file without a Keyboard line would have row 14 cleared, as in the
        // first migration case. Here it keeps 123 (0x7B).
        EXPECT_EQ(t.bindings[14].vk, 0x7Bu) << "a format-3 file is not migrated";
        // Row 8 is just row 8 here, not the old Auto row, so it stays cleared.
        EXPECT_EQ(t.bindings[8].vk, 0u);
        EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), text);
        struct stat after {};
        ASSERT_EQ(stat("memes_data/hotkeys.dat", &after), 0);
        EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
    }
}

// A byte-order mark in front of "format=3" made the file read as the oldest layout: rows
// moved and the file rewritten. With the mark skipped it is the current file, untouched.
TEST_F(HotkeysFileTest, ByteOrderMarkIsSkipped) {
    // Two spellings of a current file, each preceded by the three mark bytes.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"CR LF", "\xEF\xBB\xBF" + FileWith("stop_enabled=0", {{8, "65,0,0,0"}, {14, "0,0,0,0"}})},
        {"LF", "\xEF\xBB\xBF"
               "format=3\nstop_enabled=0\n8=65,0,0,0\n14=0,0,0,0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutTable parsed;
        bool recognised = false;
        // recognised is set as well as the old-layout answer being false, so the mark does not
        // make the text unreadable.
        EXPECT_FALSE(ParseHotkeysText(c.text, &parsed, &recognised)) << "read as an old layout";
        EXPECT_TRUE(recognised);
        WriteFile("memes_data/hotkeys.dat", c.text);
        const ShortcutTable t = LoadHotkeysFile();
        EXPECT_FALSE(t.stopEnabled);
        EXPECT_EQ(t.bindings[8].vk, 65u) << "row 8 moved";
        EXPECT_EQ(t.bindings[14].vk, 0u);
        // Row 12 keeps its default 121 because nothing moved into it.
        EXPECT_EQ(t.bindings[12].vk, 121u);
        EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), c.text) << "the file was rewritten";
    }
}

// A file of which no line could be read is kept as hotkeys.dat.bad before the defaults
// replace it; an earlier copy is never overwritten.
TEST_F(HotkeysFileTest, UnreadableFileIsCopiedAsideOnceBeforeItIsReplaced) {
    // Ten bytes with embedded zero bytes. The length is given explicitly, because a string built
    // from a char pointer alone would stop at the first zero.
    const std::string first = std::string("\xFF\xFE"
                                          "f\0o\0r\0m\0",
                                          10);
    WriteFile("memes_data/hotkeys.dat", first);
    const ShortcutTable t = LoadHotkeysFile();
    EXPECT_EQ(FormatHotkeysText(t), FormatHotkeysText(DefaultShortcutTable()));
    // The unreadable original is kept byte for byte as hotkeys.dat.bad, and hotkeys.dat then holds
    // the defaults.
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat.bad"), first);
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), FormatHotkeysText(DefaultShortcutTable()));
    EXPECT_FALSE(std::filesystem::exists("memes_data/hotkeys.dat.bad.tmp"));

    // A second unreadable file of 100 zero bytes. The existing .bad copy must still hold the first
    // one.
    WriteFile("memes_data/hotkeys.dat", std::string(100, '\0'));
    LoadHotkeysFile();
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat.bad"), first) << "the earlier copy was replaced";

    // Readable text with only bad lines is the user's, read leniently, and not copied.
    std::filesystem::remove("memes_data/hotkeys.dat.bad");
    // format=3 makes this recognised text, so it is read leniently and no copy is made.
    WriteFile("memes_data/hotkeys.dat", "format=3\r\ngarbage\r\n");
    LoadHotkeysFile();
    EXPECT_FALSE(std::filesystem::exists("memes_data/hotkeys.dat.bad"));
    // Empty text, blank lines and lines in the hotkeys form count as recognised. Plain words or
    // another key=value format do not.
    const struct {
        const char* text;
        bool recognised;
    } cases[] = {{"", true},           {"\r\n\r\n", true},   {"stop_enabled=0", true},
                 {"3=65,0,0,0", true}, {"hello\r\n", false}, {"[keys]\nfoo=bar", false}};
    for (const auto& c : cases) {
        ShortcutTable parsed;
        // The flag starts at the opposite of the expected value, which proves that
        // ParseHotkeysText writes it.
        bool recognised = !c.recognised;
        ParseHotkeysText(c.text, &parsed, &recognised);
        EXPECT_EQ(recognised, c.recognised) << c.text;
    }
}

// A missing file gives the defaults and does not even create the memes_data folder.
TEST_F(HotkeysFileTest, MissingFileKeepsDefaultsAndWritesNothing) {
    const ShortcutTable t = LoadHotkeysFile();
    EXPECT_EQ(FormatHotkeysText(t), FormatHotkeysText(DefaultShortcutTable()));
    EXPECT_FALSE(std::filesystem::exists("memes_data"));
}

TEST_F(HotkeysFileTest, SavingCreatesTheFolderAndReplacesTheFileWhole) {
    ShortcutTable t = DefaultShortcutTable();
    // A with Shift and Alt. It is written as 65,0,1,1 because the fields go in vk, ctrl, shift,
    // alt order.
    t.bindings[3] = {0x41, false, true, true};
    ASSERT_TRUE(SaveHotkeysFile(t));
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), FileWith("stop_enabled=1", {{3, "65,0,1,1"}}));
    EXPECT_FALSE(std::filesystem::exists("memes_data/hotkeys.dat.tmp"));

    // A folder in the file's place: the write fails and says so, nothing else changes.
    std::filesystem::create_directories("blocked/hotkeys.dat");
    // A folder in place of the file makes the save fail, and SaveHotkeysFile returns false.
    EXPECT_FALSE(SaveHotkeysFile(t, "blocked/hotkeys.dat"));
    // The folder is left as it was, not removed to make room.
    EXPECT_TRUE(std::filesystem::is_directory("blocked/hotkeys.dat"));
}

} // namespace
} // namespace zuvio
