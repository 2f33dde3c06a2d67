// The library-link list and the raw-text key lookup it reads with.

#include "app/profiles/library_list.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

TEST(JsonFindStringTest, Lookups) {
    const struct {
        const char* text;
        const char* key;
        std::string value;
    } cases[] = {
        {R"({"url":"https://a"})", "url", "https://a"},
        {R"({"url" :  "x"})", "url", "x"},
        {R"({"name":"q\"b\\s\tt\/u"})", "name", "q\"b\\s\tt/u"},
        {R"({"name":"\u0041"})", "name", "u0041"},
        {R"({"name":"end\)", "name", "end\\"},
        {R"({"name":"open)", "name", "open"},
        {R"({"volume":1})", "volume", ""},
        {R"({"url"})", "url", ""},
        {R"({"other":"x"})", "url", ""},
        {R"({"sourceUrl":"s","url":"u"})", "url", "u"},
    };
    // Streaming the case text makes each failure name the input that caused it.
    for (const auto& c : cases)
        EXPECT_EQ(JsonFindString(c.text, c.key), c.value) << c.text;
}

// The URL is taken from a markdown link or from angle brackets, and surrounding spaces, tabs, CR
// and LF are trimmed. A markdown link with no closing parenthesis is returned as given.
TEST(CleanLinkTextTest, Forms) {
    EXPECT_EQ(CleanLinkText("  [clip](https://a/b)  "), "https://a/b");
    EXPECT_EQ(CleanLinkText("<https://a/b>\r"), "https://a/b");
    EXPECT_EQ(CleanLinkText("\thttps://a/b \n"), "https://a/b");
    EXPECT_EQ(CleanLinkText("[broken](https://a"), "[broken](https://a");
}

class LibraryListTest : public test::TempDirTest {
  protected:
    // The writer callback records every list it is handed and reports success. Tests can therefore
    // count and inspect saves without reading files.
    LibraryList MakeList() {
        return LibraryList(dir_ / "memes_data", [this](const std::vector<LibraryEntry>& e) {
            writes.push_back(e);
            return true;
        });
    }
    std::vector<std::vector<LibraryEntry>> writes;
};

// Entries are filtered as they load. An empty name takes the URL as its name, a repeated URL is
// dropped, and the ftp entry is dropped. Because the JSON gives entries, library.txt is never read
// and nothing is written. AddIfNew compares URLs only, so a new name with a known URL is refused.
TEST_F(LibraryListTest, ReadsTheJsonRecord) {
    WriteFile(
        dir_ / "memes_data/library.json",
        "{\r\n  \"profile\":\"P\",\r\n  \"library\":[\r\n"
        "  {\"name\":\"One\",\"url\":\"https://one\"},\r\n"
        "  {\"name\":\"\",\"url\":\"http://two\"},\r\n"
        "  {\"name\":\"Dup\",\"url\":\"https://one\"},\r\n"
        "  {\"name\":\"Ftp\",\"url\":\"ftp://x\"}\r\n  ],\r\n  \"slots\":[\r\n\r\n  ]\r\n}\r\n");
    WriteFile(dir_ / "memes_data/library.txt", "https://legacy\n");
    LibraryList list = MakeList();
    list.Load();
    EXPECT_EQ(list.Entries(),
              (std::vector<LibraryEntry>{{"One", "https://one"}, {"http://two", "http://two"}}));
    EXPECT_TRUE(writes.empty()) << "the legacy file is only read while the JSON gives nothing";
    EXPECT_FALSE(list.AddIfNew({"again", "https://one"}));
    EXPECT_TRUE(list.AddIfNew({"three", "https://three"}));
}

TEST_F(LibraryListTest, ConvertsTheLegacyList) {
    WriteFile(dir_ / "memes_data/library.txt",
              "[A clip](https://a/1)\r\n<https://b/2>\r\nnot a link\r\n https://a/1 \r\n");
    LibraryList list = MakeList();
    list.Load();
    const std::vector<LibraryEntry> expected = {{"https://a/1", "https://a/1"},
                                                {"https://b/2", "https://b/2"},
                                                {"https://a/1", "https://a/1"}};
    EXPECT_EQ(list.Entries(), expected);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], expected);
    // A second Load in the same run writes nothing more.
    list.Load();
    EXPECT_EQ(writes.size(), 1u) << "loaded once per run";
}

// With no files at all, Save still succeeds and leaves an empty list. It also creates the
// memes_data folder.
TEST_F(LibraryListTest, MissingFilesGiveAnEmptyList) {
    LibraryList list = MakeList();
    EXPECT_TRUE(list.Save());
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "memes_data"));
}

} // namespace
} // namespace zuvio
