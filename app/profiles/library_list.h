#pragma once
// The library links collected from imported JSON documents ("memes_data/library.json", with
// the legacy "memes_data/library.txt" read while the JSON yields nothing), and the raw-text
// key lookup both readers use.
//
// Mutual exclusion notes:
// - lock_ guards entries_ and loaded_; it is held while the files are read and while the
//   writer runs, so a save never interleaves with a load.
// Threads: any (the JSON import's UI-thread part and workers).

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zuvio {

// The string value after the first quoted `key` and the ":" that follows it, with the
// escapes \b \f \n \r \t decoded and any other escaped character taken as itself; "" when
// the key, the colon or the opening quote is missing. Not a JSON parser: a search over text.
std::string JsonFindString(std::string_view text, std::string_view key);

// A link as users paste it: blanks trimmed, a Markdown link "[..](url)" reduced to its
// target, "<url>" to the url.
std::string CleanLinkText(std::string_view text);

bool IsHttpLink(std::string_view text);

struct LibraryEntry {
    std::string name;
    std::string url; // begins "http://" or "https://"

    bool operator==(const LibraryEntry&) const = default;
};

// Writes library.json from the entries (the JSON writer's library mode, which also lists
// the current profile's keys); false when the file could not be written.
using LibraryWriter = std::function<bool(const std::vector<LibraryEntry>& entries)>;

class LibraryList {
  public:
    LibraryList(std::filesystem::path dataFolder, LibraryWriter writer);

    // Reads the list once per run; later calls do nothing while it is loaded. A list that
    // came from library.txt is saved at once, which converts the legacy file.
    void Load();
    // Loads first when needed, then writes through the writer.
    bool Save();
    // Appends the entry unless an entry with exactly its url is listed; true when added.
    bool AddIfNew(const LibraryEntry& entry);
    std::vector<LibraryEntry> Entries() const;

  private:
    void LoadLocked();

    const std::filesystem::path dataFolder_;
    LibraryWriter writer_;
    mutable std::mutex lock_;
    std::vector<LibraryEntry> entries_;
    bool loaded_ = false;
};

} // namespace zuvio
