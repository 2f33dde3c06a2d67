// Integrity of the interface text table: what the lookup relies on and what a page would show.

#include "foundation/translate_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zuvio {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

TEST(Utf8Check, RejectsBrokenSequences) {
    EXPECT_TRUE(IsValidUtf8("Tiếng Việt → ok"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));         // cut short
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));     // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(IsValidUtf8("a\xE1\xBA"));    // cut short at the end
    EXPECT_FALSE(IsValidUtf8("\xE1\x41\x80")); // bad continuation
}

std::vector<std::string_view> TextsOf(const TranslationRow& row) {
    std::vector<std::string_view> texts;
    for (const char* t : {row.vi, row.en, row.alt, row.oldVi}) {
        if (t != nullptr) texts.emplace_back(t);
    }
    return texts;
}

TEST(TranslationTable, EveryRowHasBothLanguagesInValidUtf8) {
    const auto table = TranslationTable();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TranslationRow& row = table[i];
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_NE(row.vi, nullptr);
        ASSERT_NE(row.en, nullptr);
        EXPECT_GT(std::strlen(row.vi), 0u);
        EXPECT_GT(std::strlen(row.en), 0u);
        if (row.alt != nullptr) {
            EXPECT_GT(std::strlen(row.alt), 0u) << "use nullptr for no alternative";
            EXPECT_STRNE(row.alt, row.vi);
            EXPECT_STRNE(row.alt, row.en);
        }
        if (row.oldVi != nullptr) {
            EXPECT_GT(std::strlen(row.oldVi), 0u) << "use nullptr for no old wording";
            EXPECT_STRNE(row.oldVi, row.vi);
        }
        for (std::string_view text : TextsOf(row)) {
            EXPECT_TRUE(IsValidUtf8(text)) << text;
            // The key is cut at the first "##", so a text holding one could never match.
            EXPECT_EQ(text.find("##"), std::string_view::npos) << text;
            EXPECT_NE(text.front(), ' ') << text;
            EXPECT_NE(text.back(), ' ') << text;
        }
    }
}

// A text in two rows would let the earlier row silently shadow the later one.
TEST(TranslationTable, NoTextAppearsInTwoRows) {
    const auto table = TranslationTable();
    std::map<std::string_view, std::size_t> firstRow;
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::string_view text : TextsOf(table[i])) {
            const auto [it, inserted] = firstRow.emplace(text, i);
            EXPECT_TRUE(inserted || it->second == i)
                << '"' << text << "\" is in rows " << it->second << " and " << i;
        }
    }
}

// The hash index must give the row a scan in table order gives: vi, en, alt of each row.
TEST(TranslationTable, IndexAgreesWithScanInTableOrder) {
    const auto table = TranslationTable();
    auto scan = [&](std::string_view key) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            for (std::string_view text : TextsOf(table[i])) {
                if (text == key) return static_cast<int>(i);
            }
        }
        return -1;
    };
    for (const TranslationRow& row : table) {
        for (std::string_view text : TextsOf(row))
            EXPECT_EQ(FindTranslationRow(text), scan(text));
    }
    EXPECT_EQ(FindTranslationRow("not a table text"), -1);
    EXPECT_EQ(FindTranslationRow(""), -1);
}

// Rows reworded for Linux keep the old Windows wording only as the third spelling.
TEST(TranslationTable, ShownTextsDoNotNameWindows) {
    for (const TranslationRow& row : TranslationTable()) {
        EXPECT_EQ(std::string_view(row.vi).find("Windows"), std::string_view::npos) << row.vi;
        EXPECT_EQ(std::string_view(row.en).find("Windows"), std::string_view::npos) << row.en;
    }
}

// A row whose old English wording named Windows was reworded in Vietnamese too; the old
// Vietnamese wording must still find it.
TEST(TranslationTable, RowsRewordedForLinuxKeepTheOldVietnamese) {
    for (const TranslationRow& row : TranslationTable()) {
        if (row.alt == nullptr ||
            std::string_view(row.alt).find("Windows") == std::string_view::npos)
            continue;
        EXPECT_NE(row.oldVi, nullptr) << row.en;
    }
}

TEST(TranslationTable, KnowsTheUnaccentedTooltipSpellings) {
    for (const char* alt :
         {"Tu dong khoi dong cung Windows", "Tu dong ngat am thanh cu khi bam am thanh moi",
          "Nghe lai nhac tren tai nghe cua ban",
          "Su dung ban phim de phat am thanh khi choi game"}) {
        const int row = FindTranslationRow(alt);
        ASSERT_GE(row, 0) << alt;
        EXPECT_STREQ(TranslationTable()[static_cast<std::size_t>(row)].alt, alt);
    }
}

} // namespace
} // namespace zuvio

namespace zuvio {
namespace {

bool IdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The string literals passed as the text of T(...), Tr(...) or TranslateText(...) (after an
// optional "ctx,"), adjacent literals joined; calls with anything else are skipped.
std::vector<std::string> TranslatedLiterals(const std::string& src) {
    std::vector<std::string> found;
    for (const char* name : {"T(", "Tr(", "TranslateText("}) {
        const std::string call = name;
        for (size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
            if (at > 0 && (IdentifierChar(src[at - 1]) || src[at - 1] == ':')) continue;
            size_t i = at + call.size();
            auto skipSpace = [&] {
                while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i])))
                    ++i;
            };
            skipSpace();
            if (src.compare(i, 4, "ctx,") == 0) {
                i += 4;
                skipSpace();
            }
            std::string text;
            bool any = false;
            while (i < src.size() && src[i] == '"') {
                ++i;
                while (i < src.size() && src[i] != '"') {
                    if (src[i] == '\\' && i + 1 < src.size()) text += src[i++];
                    text += src[i++];
                }
                ++i;
                any = true;
                skipSpace();
            }
            if (any && i < src.size() && (src[i] == ',' || src[i] == ')')) found.push_back(text);
        }
    }
    return found;
}

// Every literal the pages pass through the text table (T, Tr or TranslateText, adjacent
// literals joined, the "##id" part dropped) has a row: a text without one shows in Vietnamese
// in the English interface.
TEST(TranslationTable, EveryTranslatedLiteralOfThePagesHasARow) {
    std::set<std::string> known;
    for (const TranslationRow& row : TranslationTable())
        for (const char* text : {row.vi, row.en, row.alt, row.oldVi})
            if (text) known.insert(text);
    int literals = 0;
    std::vector<std::string> missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(ZUVIO_SOURCE_DIR) / "app")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        const std::string src((std::istreambuf_iterator<char>(in)), {});
        for (std::string text : TranslatedLiterals(src)) {
            if (const size_t id = text.find("##"); id != std::string::npos) text.resize(id);
            if (text.empty() || text.find('\\') != std::string::npos) continue;
            ++literals;
            if (!known.count(text))
                missing.push_back(entry.path().filename().string() + ": " + text);
        }
    }
    EXPECT_GT(literals, 100) << "the scan found too few literals: the pattern is off";
    for (const std::string& m : missing)
        ADD_FAILURE() << "no row for " << m;
}

} // namespace
} // namespace zuvio
