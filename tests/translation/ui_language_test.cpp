// Reading the interface language code.

#include "foundation/ui_language.h"

#include <gtest/gtest.h>

#include <string>

namespace zuvio {
namespace {

// Case is ignored and every whitespace character is dropped, even inside the code ("V I" still
// reads as Vietnamese). Anything else falls back to English, including "vn", "vi-VN" and an empty
// or blank code.
TEST(NormaliseLanguageCode, OnlyViMeansVietnamese) {
    struct Case {
        std::string code;
        UiLanguage expected;
    };
    // The last case keeps a trailing NUL in a three-byte string, so it is not trimmed as
    // whitespace and must read as English.
    const Case cases[] = {
        {"VI", UiLanguage::Vi},
        {"vi", UiLanguage::Vi},
        {"Vi", UiLanguage::Vi},
        {" vi\n", UiLanguage::Vi},
        {"\tV I\r\n", UiLanguage::Vi},
        {"\v\fvI ", UiLanguage::Vi},
        {"EN", UiLanguage::En},
        {"vn", UiLanguage::En},
        {"VN", UiLanguage::En},
        {"", UiLanguage::En},
        {" \n", UiLanguage::En},
        {"vie", UiLanguage::En},
        {"v", UiLanguage::En},
        {"vi-VN", UiLanguage::En},
        {std::string("vi\0", 3), UiLanguage::En},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormaliseLanguageCode(c.code), c.expected) << '"' << c.code << '"';
    }
}

TEST(LanguageCode, WritesTheTwoCodes) {
    EXPECT_STREQ(LanguageCode(UiLanguage::En), "EN");
    EXPECT_STREQ(LanguageCode(UiLanguage::Vi), "VI");
    // Each written code reads back as the same language.
    EXPECT_EQ(NormaliseLanguageCode(LanguageCode(UiLanguage::Vi)), UiLanguage::Vi);
    EXPECT_EQ(NormaliseLanguageCode(LanguageCode(UiLanguage::En)), UiLanguage::En);
}

} // namespace
} // namespace zuvio
