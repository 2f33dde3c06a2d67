#pragma once
// Small UTF-8 rules every reader shares.
//
// Editors on Windows (Notepad before 2019, many others still) put a UTF-8 byte-order mark in
// front of a text file. Every text format of the program starts after it: one mark, once.

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvio {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The text after a leading byte-order mark; the text itself when there is none.
inline std::string_view SkipUtf8Bom(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    return text;
}

// In place, for text already held in a string.
inline void StripUtf8Bom(std::string& text) {
    if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
}

// The longest prefix of at most maxBytes bytes that ends on a character boundary (a cut
// never leaves half a character behind).
inline std::string_view Utf8PrefixView(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace zuvio
