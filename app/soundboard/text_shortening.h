#pragma once
// UTF-8 text cut to fit: by characters for key faces, by bytes for fixed-size edit buffers.
// A cut never falls inside a character's byte sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvio {

// Characters (UTF-8 code points; a stray continuation byte counts as one).
size_t CountCodePoints(std::string_view text);
// At most n characters: unchanged when it fits, else the first n − 2 (n when n is below 3)
// followed by "..".
std::string shortenText(std::string_view text, int n);
// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string Utf8Prefix(std::string_view text, size_t maxBytes);

} // namespace zuvio
