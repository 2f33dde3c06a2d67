// Reading a language code as the settings files and the language picker write it.

#include "foundation/ui_language.h"

#include <string>

namespace zuvio {
namespace {

// The C locale's whitespace set; the codes are ASCII, so locale rules must not matter.
constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr char ToAsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

UiLanguage NormaliseLanguageCode(std::string_view code) {
    std::string normalised;
    normalised.reserve(code.size());
    for (char c : code) {
        if (!IsAsciiSpace(c)) normalised.push_back(ToAsciiUpper(c));
    }
    return normalised == "VI" ? UiLanguage::Vi : UiLanguage::En;
}

} // namespace zuvio
