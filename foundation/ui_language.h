#pragma once
// The interface language: "EN" or "VI". Everything that is not Vietnamese is English.

#include <string_view>

namespace zuvio {

enum class UiLanguage { En, Vi };

// "vi", " VI\n" → Vi; anything else (including "vn") → En.
UiLanguage NormaliseLanguageCode(std::string_view code);
inline const char* LanguageCode(UiLanguage lang) {
    return lang == UiLanguage::Vi ? "VI" : "EN";
}

} // namespace zuvio
