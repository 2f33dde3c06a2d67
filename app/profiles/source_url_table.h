#pragma once
// The web link each key's sound was downloaded from, for the current profile
// (source_urls.dat). Not part of the slot record.
//
// Mutual exclusion notes:
// - lock_ guards urls_ and the file: Set and Swap keep it while writing source_urls.dat,
//   Load while reading. It is never held together with the slot set's voice lock.
// Threads: Load on the UI thread after a switch; Set, Get, Swap on any thread.

#include "app/profiles/profile_store.h"

#include <mutex>
#include <string>

namespace zuvio {

// A link that holds a control character (it could end the line it is stored on).
bool IsStorableLink(std::string_view url);

class SourceUrlTable {
  public:
    explicit SourceUrlTable(const ProfileStore& store) : store_(store) {}

    // Empties the table, then reads source_urls.dat of the current profile.
    void Load();
    // Makes the profile folder when missing and writes the links that are set.
    bool Save();
    // Replaces the link and saves when it changed; false (nothing changes) for an index
    // outside 0..98 or a link that is not storable.
    bool Set(int index, const std::string& url);
    std::string Get(int index) const;
    // Exchanges two keys' links (a key swap) and saves unless they were equal.
    void Swap(int a, int b);

  private:
    bool SaveLocked();

    const ProfileStore& store_;
    mutable std::mutex lock_;
    SourceUrlArray urls_{};
};

} // namespace zuvio
