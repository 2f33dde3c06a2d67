/*
 * Walks a NUL-separated id list one string at a time and compares each whole id with the wanted
 * one, folding only ASCII letters to lower case.
 */
#include "setup/hardware_id.h"

namespace zuvio {

namespace {

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

} // namespace

bool HardwareIdListContains(const char16_t* list, std::size_t length, std::u16string_view wanted) {
    if (list == nullptr || wanted.empty()) return false;
    std::size_t start = 0;
    // An empty string ends the list: u"A\0B\0\0" with length 5 checks "A" (0..1) and "B" (2..3),
    // then stops at index 4.
    while (start < length && list[start] != u'\0') {
        std::size_t end = start;
        while (end < length && list[end] != u'\0')
            ++end;
        if (EqualIgnoringAsciiCase({list + start, end - start}, wanted)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace zuvio
