#include "app/soundboard/text_shortening.h"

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
    if (text.size() <= maxBytes) return std::string(text);
    size_t end = maxBytes;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return std::string(text.substr(0, end));
}

} // namespace zuvio
