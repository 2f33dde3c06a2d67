// Interface text lookup over the fixed table. The table is searched through a hash index built
// once (thread-safe static initialisation); each text maps to the first row that holds it, which
// is the row a linear scan in table order would find. Results are returned by value so a page
// may keep them for as long as it likes, whatever other lookups happen meanwhile.

#include "foundation/translate_text.h"

#include <cstdint>
#include <unordered_map>

namespace zuvio {
namespace {

constexpr std::string_view kIdSeparator = "##";

using RowIndex = std::unordered_map<std::string_view, std::uint32_t>;

RowIndex BuildRowIndex() {
    const auto rows = TranslationTable();
    RowIndex index;
    index.reserve(rows.size() * 4);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        // emplace keeps an existing entry, so an earlier row keeps a text it shares.
        for (const char* text : {rows[i].vi, rows[i].en, rows[i].alt, rows[i].oldVi}) {
            if (text != nullptr && text[0] != '\0') index.emplace(text, i);
        }
    }
    return index;
}

const RowIndex& Index() { // any thread
    static const RowIndex index = BuildRowIndex();
    return index;
}

} // namespace

int FindTranslationRow(std::string_view key) { // any thread
    const auto& index = Index();
    const auto it = index.find(key);
    return it == index.end() ? -1 : static_cast<int>(it->second);
}

std::string TranslateText(std::string_view text, UiLanguage lang) { // any thread
    if (text.empty()) return {};
    const std::size_t cut = text.find(kIdSeparator);
    const std::string_view key = text.substr(0, cut);
    const int row = FindTranslationRow(key);
    if (row < 0) return std::string(text);

    const TranslationRow& match = TranslationTable()[static_cast<std::size_t>(row)];
    std::string result = lang == UiLanguage::Vi ? match.vi : match.en;
    if (cut != std::string_view::npos) result.append(text.substr(cut));
    return result;
}

std::string TranslateText(const char* text, UiLanguage lang) { // any thread
    if (text == nullptr) return {};
    return TranslateText(std::string_view(text), lang);
}

} // namespace zuvio
