#pragma once
// UTF-8 text cut to fit: by characters for key faces, by bytes for fixed-size edit buffers.
// A cut never falls inside a character's byte sequence.

#include <climits>
#include <cstddef>
#include <functional>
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

// Measures text as drawn (pixels); the caller binds its font and size.
using TextWidthFn = std::function<float(std::string_view text)>;

// shortenText(text, n) for the largest n from 2 to maxChars whose width is at most room
// (n = 2 when none is; the text itself when it fits within maxChars). Widths grow with n, so
// this is a binary search over character boundaries: about log2(characters) measurements,
// never one per length, so a name of 100 kB costs no more than a few short ones.
std::string FitTextToWidth(std::string_view text, float room, const TextWidthFn& width,
                           int maxChars = INT_MAX);

} // namespace zuvio
