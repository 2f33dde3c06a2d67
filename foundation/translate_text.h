#pragma once
// Interface text lookup: a fixed table of Vietnamese / English / alternative spellings.

#include "foundation/ui_language.h"

#include <span>
#include <string>
#include <string_view>

namespace zuvio {

struct TranslationRow {
    const char* vi;
    const char* en;
    const char* alt; // upper-case label, unaccented spelling or the Windows build's English
                     // wording; nullptr when none
    // The Windows build's Vietnamese wording of a row reworded for Linux; nullptr when none.
    const char* oldVi = nullptr;
};

// The whole table, in lookup order.
std::span<const TranslationRow> TranslationTable();

// Text before the first "##" is looked up (Vietnamese, then English, then the alternative
// spelling, then the old Vietnamese wording of each row in order); the "##..." suffix is kept. No
// match returns the input. The result is owned by the caller, so it never changes under a page that
// holds it.
std::string TranslateText(std::string_view text, UiLanguage lang);

// Same lookup for a C string; a null pointer gives an empty text.
std::string TranslateText(const char* text, UiLanguage lang);

// Position of the first row whose Vietnamese, English or alternative text equals key exactly,
// or -1. This is the row TranslateText uses for that key.
int FindTranslationRow(std::string_view key);

} // namespace zuvio
