/*
 * Keeps a list of named http(s) links without repeated urls, read from library.json one JSON
 * object per line by text search, or from library.txt when the JSON gives no entries. LibraryList
 * loads lazily under one mutex. Load, Save and AddIfNew each run LoadLocked first if nothing is
 * loaded yet, so any of them can be the first call. The free helpers serve both readers:
 * JsonFindString pulls one field out of a line, CleanLinkText reduces a pasted link to its url,
 * and IsHttpLink decides what is accepted.
 */
#include "app/profiles/library_list.h"

#include "app/profiles/settings_format.h"
#include "foundation/app_paths.h"

#include <algorithm>
#include <system_error>

namespace zuvio {

namespace {

// Calls fn for each piece between line feeds, and a CR stays on its line. For "a\nb\n" fn sees "a"
// and "b" and no empty third line, while "a\n\nb" gives "a", "" and "b".
template <typename Fn> void ForEachTextLine(std::string_view bytes, Fn&& fn) {
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        fn(bytes.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::string JsonFindString(std::string_view text, std::string_view key) {
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict) about "\"" + std::string(key).
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted += '"';
    quoted += key;
    quoted += '"';
    // Only the first occurrence counts. For {"url": "x"} the colon search starts just after the
    // key's closing quote, and blanks before the value's quote are skipped.
    const size_t at = text.find(quoted);
    if (at == std::string_view::npos) return {};
    size_t i = text.find(':', at + quoted.size());
    if (i == std::string_view::npos) return {};
    ++i;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    // A non-string value such as a number, true or null also gives "".
    if (i >= text.size() || text[i] != '"') return {};
    std::string out;
    // The value ends at the first unescaped quote or at the end of the text. An escaped quote goes
    // through the default case below, so it is copied and does not end the value.
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            out += '\\'; // a backslash as the very last character stays
            break;
        }
        const char c = text[++i];
        switch (c) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string CleanLinkText(std::string_view text) {
    std::string s = TrimBlank(text);
    const size_t open = s.find("](");
    const size_t close = open == std::string::npos ? std::string::npos : s.find(')', open + 2);
    if (close != std::string::npos) {
        s = s.substr(open + 2, close - open - 2);
    } else if (s.size() >= 2 && s.front() == '<' && s.back() == '>') {
        s = s.substr(1, s.size() - 2);
    }
    return TrimBlank(s);
}

bool IsHttpLink(std::string_view text) {
    return text.starts_with("http://") || text.starts_with("https://");
}

LibraryList::LibraryList(std::filesystem::path dataFolder, LibraryWriter writer)
    : dataFolder_(std::move(dataFolder)), writer_(std::move(writer)) {}

void LibraryList::Load() {
    std::lock_guard lock(lock_);
    if (!loaded_) LoadLocked();
}

// Caller holds lock_. The data folder is created first, and errors are ignored through ec. Both
// files are read with a 16 MiB limit.
void LibraryList::LoadLocked() {
    entries_.clear();
    std::error_code ec;
    std::filesystem::create_directories(dataFolder_, ec);
    if (auto json = ReadTextFile(dataFolder_ / "library.json", 16u << 20)) {
        ForEachTextLine(*json, [&](std::string_view line) {
            const std::string url = JsonFindString(line, "url");
            if (url.empty() || !IsHttpLink(url)) return;
            std::string name = JsonFindString(line, "name");
            if (name.empty()) name = url;
            const bool listed = std::any_of(entries_.begin(), entries_.end(),
                                            [&](const LibraryEntry& e) { return e.url == url; });
            if (!listed) entries_.push_back({std::move(name), url});
        });
    }
    // Set before the fallback, so a list that stays empty is not read again by later calls.
    loaded_ = true;
    if (!entries_.empty()) return;
    if (auto txt = ReadTextFile(dataFolder_ / "library.txt", 16u << 20)) {
        ForEachTextLine(*txt, [&](std::string_view line) {
            std::string url = CleanLinkText(line);
            if (IsHttpLink(url)) entries_.push_back({url, url}); // no duplicate check here
        });
    }
    // Only a list that came from library.txt reaches this writer call, because a non-empty JSON
    // list returned above. The writer's result is not checked here.
    if (!entries_.empty() && writer_) writer_(entries_);
}

bool LibraryList::Save() {
    std::lock_guard lock(lock_);
    if (!loaded_) LoadLocked();
    // Without a writer, Save reports false and the entries stay only in memory.
    return writer_ ? writer_(entries_) : false;
}

bool LibraryList::AddIfNew(const LibraryEntry& entry) {
    std::lock_guard lock(lock_);
    if (!loaded_) LoadLocked();
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const LibraryEntry& e) { return e.url == entry.url; }))
        return false;
    entries_.push_back(entry);
    return true;
}

// Returns a copy made under the lock. It does not load, so before the first load it is empty.
std::vector<LibraryEntry> LibraryList::Entries() const {
    std::lock_guard lock(lock_);
    return entries_;
}

} // namespace zuvio
