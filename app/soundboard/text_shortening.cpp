#include "app/soundboard/text_shortening.h"

#include "foundation/utf8_text.h"

#include <algorithm>
#include <vector>

namespace zuvio {

namespace {
bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Byte offset just past the first `count` characters.
size_t OffsetOfCharacter(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && IsContinuation(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return i;
}
} // namespace

size_t CountCodePoints(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A leading continuation byte (broken text) still counts, so nothing is lost.
        if (!IsContinuation(static_cast<unsigned char>(text[i])) || i == 0) ++n;
    }
    return n;
}

std::string shortenText(std::string_view text, int n) {
    if (n < 0) n = 0;
    if (CountCodePoints(text) <= static_cast<size_t>(n)) return std::string(text);
    const size_t keep = n < 3 ? static_cast<size_t>(n) : static_cast<size_t>(n - 2);
    std::string out(text.substr(0, OffsetOfCharacter(text, keep)));
    out += "..";
    return out;
}

std::string Utf8Prefix(std::string_view text, size_t maxBytes) {
    return std::string(Utf8PrefixView(text, maxBytes));
}

std::string FitTextToWidth(std::string_view text, float room, const TextWidthFn& width,
                           int maxChars) {
    // Byte offset of every character start, once: shortening to n characters is then a copy.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsContinuation(static_cast<unsigned char>(text[i])) || i == 0) starts.push_back(i);
    const int count = static_cast<int>(starts.size());
    const auto shortened = [&](int n) {
        if (n >= count) return std::string(text);
        const int keep = n < 3 ? n : n - 2;
        std::string out(text.substr(0, starts[static_cast<size_t>(keep)]));
        out += "..";
        return out;
    };
    const auto fits = [&](int n) { return width(shortened(n)) <= room; };

    const int top = std::min(std::max(maxChars, 0), count);
    if (top <= 2) return shortened(std::max(maxChars, 0));
    if (fits(top)) return shortened(top);
    // Invariant: lo is the answer or below it (2 stands when nothing fits); everything above
    // hi is known not to fit.
    int lo = 2, hi = top - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return shortened(lo);
}

} // namespace zuvio
