/*
 * Builds the interface fonts in the ImGui atlas from font files mapped through a cache, so one
 * mapping serves every size. LoadShellFonts finds the candidate files, the shipped faces and
 * installed system faces, then asks FirstFont for each role. FirstFont takes the first candidate
 * that AddFont manages to load. Kana glyphs are merged into the main and body fonts right after
 * those are added. Each role that finds no file falls back to a role already loaded, ending at
 * ImGui's built-in font.
 */
#include "app/shell/ui/fonts.h"

#include "foundation/app_paths.h"
#include "platform/files/mapped_file.h"
#include "platform/fonts/system_fonts.h"

#include <imgui.h>

#include <initializer_list>
#include <optional>

namespace zuvio {
namespace fs = std::filesystem;

FontFileCache::~FontFileCache() = default;

namespace {

// Glyph ranges in ImGui's format: pairs of first and last code point, ended by 0.
const ImWchar kVietnameseRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x0180, 0x01FF, 0x0300, 0x036F,
                                     0x1EA0, 0x1EF9, 0x2000, 0x206F, 0x20AB, 0x20AB, 0};
const ImWchar kWideRanges[] = {0x0020, 0x00FF, 0x0102, 0x0103, 0x0110, 0x0111, 0x0128, 0x0129,
                               0x0168, 0x0169, 0x01A0, 0x01B0, 0x1EA0, 0x1EF9, 0x3040, 0x309F,
                               0x30A0, 0x30FF, 0x4E00, 0x9FAF, 0xAC00, 0xD7A3, 0};
const ImWchar kKanaRanges[] = {0x3040, 0x309F, 0x30A0, 0x30FF, 0};

struct FontSource {
    fs::path path;
    const ImWchar* ranges;
};

ImFont* AddFont(FontFileCache& cache, const FontSource& src, float size, bool merge) {
    // An empty path stands for a font that was not found, so a missing asset or system font is
    // skipped without an error.
    if (src.path.empty()) return nullptr;
    auto it = cache.files.find(src.path);
    if (it == cache.files.end()) {
        std::unique_ptr<MappedFile> file = MappedFile::Open(src.path);
        if (!file) return nullptr;
        it = cache.files.emplace(src.path, std::move(file)).first;
    }
    ImFontConfig cfg;
    // The atlas reads the mapped bytes in place; const_cast only satisfies ImGui's non-const
    // parameter.
    cfg.FontDataOwnedByAtlas = false; // the mapping stays owned by the cache
    cfg.MergeMode = merge;
    cfg.OversampleH = 2;
    ImGuiIO& io = ImGui::GetIO();
    return io.Fonts->AddFontFromMemoryTTF(const_cast<void*>(it->second->data()),
                                          static_cast<int>(it->second->size()), size, &cfg,
                                          src.ranges);
}

ImFont* FirstFont(FontFileCache& cache, std::initializer_list<FontSource> sources, float size,
                  int* index = nullptr) {
    int i = 0;
    for (const FontSource& src : sources) {
        if (ImFont* font = AddFont(cache, src, size, false)) {
            if (index) *index = i;
            return font;
        }
        ++i;
    }
    return nullptr;
}

fs::path ExistingAsset(const char* relative) {
    fs::path p = ResolveAsset(relative);
    std::error_code ec;
    // Anything that is not a regular file becomes an empty path, which AddFont treats as absent.
    return fs::is_regular_file(p, ec) ? p : fs::path();
}

fs::path SystemFont(SystemFontRole role) {
    return FindSystemFont(role).value_or(fs::path());
}

} // namespace

PageFonts LoadShellFonts(FontFileCache& cache) {
    const fs::path semiBold = ExistingAsset("src/data/fonts/BeVietnamPro-SemiBold.ttf");
    const fs::path regular = ExistingAsset("src/data/fonts/BeVietnamPro-Regular.ttf");
    const fs::path sysBold = SystemFont(SystemFontRole::SansSemiBold);
    const fs::path sysRegular = SystemFont(SystemFontRole::Sans);
    const fs::path cjk = SystemFont(SystemFontRole::Cjk);

    PageFonts fonts;
    ImGuiIO& io = ImGui::GetIO();

    int mainChoice = -1;
    fonts.main = FirstFont(cache,
                           {{semiBold, kVietnameseRanges},
                            {sysBold, kVietnameseRanges},
                            {sysRegular, kVietnameseRanges},
                            {cjk, kWideRanges}},
                           21.0f, &mainChoice);
    // Sources 0 to 2 carry only the Vietnamese ranges, so the kana ranges are merged from the CJK
    // face; source 3 already has them, since kWideRanges contains the same two pairs as
    // kKanaRanges. MergeMode merges into the last font added, so this call must come directly
    // after the main font, and it does nothing when no CJK font was found.
    if (fonts.main && mainChoice <= 2) AddFont(cache, {cjk, kKanaRanges}, 21.0f, true);
    if (!fonts.main) fonts.main = io.Fonts->AddFontDefault();

    fonts.smallBold =
        FirstFont(cache, {{semiBold, kVietnameseRanges}, {sysBold, kVietnameseRanges}}, 18.0f);
    // Fallbacks point at roles already loaded, so every field ends up non-null: smallBold falls
    // back to main, caption to smallBold, and title and body to main.
    if (!fonts.smallBold) fonts.smallBold = fonts.main;

    fonts.caption =
        FirstFont(cache, {{regular, kVietnameseRanges}, {sysRegular, kVietnameseRanges}}, 13.5f);
    if (!fonts.caption) fonts.caption = fonts.smallBold;

    fonts.title = FirstFont(
        cache, {{semiBold, kVietnameseRanges}, {sysBold, kVietnameseRanges}, {cjk, kWideRanges}},
        25.0f);
    if (!fonts.title) fonts.title = fonts.main;

    fonts.body =
        FirstFont(cache, {{regular, kVietnameseRanges}, {sysRegular, kVietnameseRanges}}, 16.0f);
    // The kana merge follows the body font directly, for the same reason as for the main font;
    // without a body face there is nothing to merge into.
    if (fonts.body)
        AddFont(cache, {cjk, kKanaRanges}, 16.0f, true);
    else
        fonts.body = fonts.main;
    // Text drawn without an explicit font uses the body font.
    io.FontDefault = fonts.body;
    return fonts;
}

} // namespace zuvio
