#pragma once
// Installed fonts, for when the fonts the program ships with are missing.

#include <filesystem>
#include <optional>

namespace zuvio {

enum class SystemFontRole {
    SansSemiBold, // the bold interface face
    Sans,         // the regular interface face
    Cjk,          // a face with Chinese, Japanese kana and Korean glyphs
};

// A font file that fontconfig picks for the role and that really covers it (a face for
// Vietnamese text must have U+1EA0, a CJK face U+4E00 and U+3042). nullopt when none.
std::optional<std::filesystem::path> FindSystemFont(SystemFontRole role);

} // namespace zuvio
