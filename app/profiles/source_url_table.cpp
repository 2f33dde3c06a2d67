/*
 * Keeps one web link per key of the current profile in urls_, guarded by lock_. Load replaces the
 * whole table from source_urls.dat in the folder ProfileStore reports, with 4u << 20 (4 MiB)
 * passed to ReadTextFile. Set and Swap change entries and then rewrite the file through SaveLocked
 * while still holding the lock, so every write shows the table as it stood under that lock.
 */
#include "app/profiles/source_url_table.h"

#include "foundation/app_paths.h"
#include "foundation/settings_writer.h"

#include <algorithm>
#include <system_error>

namespace zuvio {

bool IsStorableLink(std::string_view url) {
    return std::none_of(url.begin(), url.end(), [](char ch) {
        // Only bytes below 0x20 and 0x7F fail, so UTF-8 bytes pass: "a\tb" is refused and "café"
        // is kept.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

void SourceUrlTable::Load() {
    std::lock_guard lock(lock_);
    // Emptied first, so a missing or unreadable file leaves no links from the previous profile.
    urls_ = {};
    if (auto bytes = ReadTextFile(store_.ProfileFolder() / "source_urls.dat", 4u << 20))
        urls_ = ParseSourceUrls(*bytes);
}

bool SourceUrlTable::Save() {
    std::lock_guard lock(lock_);
    return SaveLocked();
}

bool SourceUrlTable::SaveLocked() {
    const std::filesystem::path folder = store_.ProfileFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return PostSettingsFile(folder / "source_urls.dat", FormatSourceUrls(urls_));
}

bool SourceUrlTable::Set(int index, const std::string& url) {
    if (!IsSlotIndex(index) || !IsStorableLink(url)) return false;
    std::lock_guard lock(lock_);
    // An unchanged link counts as success without rewriting the file.
    if (urls_[index] == url) return true;
    urls_[index] = url;
    SaveLocked();
    return true;
}

std::string SourceUrlTable::Get(int index) const {
    if (!IsSlotIndex(index)) return {};
    std::lock_guard lock(lock_);
    return urls_[index];
}

void SourceUrlTable::Swap(int a, int b) {
    if (!IsSlotIndex(a) || !IsSlotIndex(b)) return;
    std::lock_guard lock(lock_);
    if (urls_[a] == urls_[b]) return;
    std::swap(urls_[a], urls_[b]);
    SaveLocked();
}

} // namespace zuvio
