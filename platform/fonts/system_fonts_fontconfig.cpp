// fontconfig implementation of system_fonts.h.
// Implemented: best match per role with a coverage check. Not implemented: collection
// indices (the first face of a .ttc is used).

#include "platform/fonts/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <array>

namespace zuvio {

// Builds a sans-serif pattern, adds a weight or a language for the role, lets fontconfig fill in
// configured and default values, and takes its single best match, which is kept only when its
// charset holds every code point in mustHave.
std::optional<std::filesystem::path> FindSystemFont(SystemFontRole role) {
    if (!FcInit()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // Required code points for both sans roles; the Cjk case replaces them with its own pair.
    std::array<FcChar32, 2> mustHave{0x1EA0, 0x0110};
    switch (role) {
    case SystemFontRole::SansSemiBold:
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_SEMIBOLD);
        break;
    case SystemFontRole::Sans:
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        break;
    case SystemFontRole::Cjk:
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
        mustHave = {0x4E00, 0x3042};
        break;
    }
    // Substitution has to come before FcFontMatch: it applies the configured aliases for
    // sans-serif and fills defaults such as size and style.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::optional<std::filesystem::path> found;
    FcResult result = FcResultNoMatch;
    // FcFontMatch gives the closest font rather than none when nothing fits well, so coverage is
    // checked below instead of trusted.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch) {
            bool covers = true;
            for (FcChar32 c : mustHave)
                covers = covers && FcCharSetHasChar(charset, c);
            // Both file and charset point into match, so the path is copied here, before match is
            // destroyed.
            if (covers) found = std::filesystem::path(reinterpret_cast<const char*>(file));
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

} // namespace zuvio
