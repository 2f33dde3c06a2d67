// The interface fonts hold every letter the Vietnamese interface shows: a letter missing from
// the atlas would be drawn as the fallback box, which a screenshot's colour count cannot see.

#include "app/shell/ui/fonts.h"
#include "foundation/translate_text.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <string>

namespace zuvio {
namespace {

// Decodes UTF-8 into the set of distinct code points, skipping spaces and control characters.
// Decoding stops at the first byte ImGui cannot read, so any later letters would go unchecked.
std::set<unsigned> CodepointsOf(const char* text) {
    std::set<unsigned> out;
    for (const char* p = text; *p != '\0';) {
        unsigned c = 0;
        const int n = ImTextCharFromUtf8(&c, p, nullptr);
        if (n <= 0) break;
        p += n;
        if (c > ' ') out.insert(c);
    }
    return out;
}

class ShellFontsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ImGui::CreateContext();
        fonts_ = LoadShellFonts(files_);
        // Glyphs exist only after the atlas is built, so the lookups below depend on this step.
        ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    }
    void TearDown() override { ImGui::DestroyContext(); }

    FontFileCache files_;
    PageFonts fonts_;
};

TEST_F(ShellFontsTest, EveryFontHoldsTheVietnameseLetters) {
    std::set<unsigned> letters =
        CodepointsOf("ặ ư ơ đ Đ Ế ế ở ữ ỳ ỹ ạ ầ ẩ ẫ ậ ắ ằ ẳ ẵ ố ồ ổ ỗ ộ ớ ờ ợ ứ "
                     "ừ ử ự ỉ ị ọ ụ ủ ũ ĩ ẽ ẹ ẻ ề ể ễ ệ ỏ õ à á â ã è é ê "
                     "ì í ò ó ô ù ú ý Ă Â Ê Ô Ơ Ư");
    // Everything the Vietnamese column of the interface text shows, too.
    for (const TranslationRow& row : TranslationTable()) {
        // Merges the letters of every Vietnamese translation into the hand-written list.
        const std::set<unsigned> used = CodepointsOf(row.vi);
        letters.insert(used.begin(), used.end());
    }
    const struct {
        const char* name;
        ImFont* font;
    } fonts[] = {{"main", fonts_.main},
                 {"smallBold", fonts_.smallBold},
                 {"caption", fonts_.caption},
                 {"title", fonts_.title},
                 {"body", fonts_.body}};
    for (const auto& f : fonts) {
        // A null font would crash the glyph lookup, so this aborts the test instead.
        ASSERT_NE(f.font, nullptr) << f.name;
        std::string missing;
        for (unsigned c : letters) {
            const ImFontGlyph* glyph = f.font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            // A glyph counts as missing when it is absent, when it is the fallback box, or when it
            // draws nothing visible.
            if (glyph == nullptr || glyph == f.font->FallbackGlyph || !glyph->Visible) {
                char utf8[8] = {};
                // Re-encodes the code point so the failure message shows the letter itself.
                ImTextCharToUtf8(utf8, c);
                missing += std::string(utf8) + " ";
            }
        }
        // Comparing against an empty string makes the failure print every missing letter for that
        // font.
        EXPECT_EQ(missing, "") << "font " << f.name << " lacks these letters";
    }
}

} // namespace
} // namespace zuvio
