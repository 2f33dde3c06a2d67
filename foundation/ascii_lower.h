#pragma once
// Lower case for comparing file extensions and names the way users type them.

#include <algorithm>
#include <cctype>
#include <string>

namespace zuvio {

inline std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace zuvio
