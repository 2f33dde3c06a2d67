#pragma once
// The current profile: its folder under "profiles", loading and saving its settings.dat,
// switching, creating and listing profiles, and "memes_data/last_profile.txt". The slots
// themselves live in the SlotSet; the store reads them as a snapshot to save and hands a
// whole new assignment to it on a switch.
//
// Mutual exclusion notes:
// - nameLock_ guards name_ (written by SwitchProfile on the UI thread, read by savers on
//   download workers). It is held only to copy the name.
// - saveLock_ serialises SaveSettings and covers a switch from the name change until the
//   new slots are installed, so a save never writes one profile's keys into another's file.
//   The slot set's voice lock is taken inside it (snapshot, install), never the reverse.
//   It also guards keptLines_ and copyAsidePending_ (what the last load could not use).
// - language_: atomic, any thread.
// Threads: Start, SwitchProfile, LoadSettings, ListProfiles, CreateProfileFolder and
// OpenProfilesFolder run on the UI thread; SaveSettings on any thread.

#include "app/audio/slot_set.h"
#include "app/profiles/settings_format.h"
#include "foundation/ui_language.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zuvio {

inline constexpr const char* kDefaultProfile = "Default";
inline constexpr const char* kPianoProfile = "Piano";
inline constexpr const char* kTempImportFolder = "_temp_import";
inline constexpr const char* kExportStagingFolder = "_export_staging";

// Opens a folder in the desktop's file manager; the program passes one that runs
// "xdg-open", tests pass a recorder. Returns false when nothing could be started.
using FolderOpener = std::function<bool(const std::filesystem::path& folder)>;

// False for "", ".", "..", the two reserved folder names, and names holding "/", "\" or a
// control character: such a name never becomes a folder or the current profile.
bool IsValidProfileName(std::string_view name);

class ProfileStore {
  public:
    // baseDir holds "profiles" and "memes_data". Installs SaveSettings as the slot set's
    // save handler.
    ProfileStore(SlotSet& slots, std::filesystem::path baseDir, FolderOpener openFolder);
    ~ProfileStore();
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // UI thread, once: makes "memes_data", "profiles/Default" and "profiles/Piano", then
    // switches to the profile last_profile.txt names (trailing CR, LF and spaces removed)
    // when that is a valid name with a folder, else to "Default".
    void Start();

    // UI thread. Makes `name` current and loads it: the slot set stops and drops every
    // clip (freed on a worker) and takes the keys of settings.dat undecoded; its loaders
    // decode them in the background. last_profile.txt is written on a worker (a flush to
    // the disk would hold up the frame). False (nothing changes) for an invalid name.
    bool SwitchProfile(const std::string& name);
    // Any thread: returns once the files posted so far (last_profile.txt) are written.
    void FlushWrites();
    // UI thread (from SwitchProfile, saveLock_ held): reads settings.dat of the current
    // profile into the slot set. A missing file leaves every key Empty. Lines of keys whose
    // clip is missing are kept for the next saves; a file that reads as nothing of ours (or
    // is too big to read whole) is copied to "settings.dat.bad" before the next save.
    void LoadSettings();
    // Any thread. Rewrites settings.dat of the current profile from a snapshot of the
    // slots plus the kept lines of keys still Empty, through a temporary file and a rename. False
    // when the profile folder is missing (nothing is written then) or the write failed.
    bool SaveSettings();

    // UI thread. Folders under "profiles", sorted by name, without the reserved ones.
    std::vector<std::string> ListProfiles() const;
    // Makes profiles/<name>; an existing folder is fine. False for an invalid name or when
    // the folder could not be made.
    bool CreateProfileFolder(const std::string& name);
    bool OpenProfilesFolder() const;

    std::string CurrentProfileName() const;
    std::filesystem::path ProfileFolder() const; // baseDir/profiles/<name>
    std::filesystem::path ProfilesRoot() const { return baseDir_ / "profiles"; }
    std::filesystem::path DataFolder() const { return baseDir_ / "memes_data"; }

    void SetLanguage(UiLanguage lang) { language_.store(lang); }
    UiLanguage Language() const { return language_.load(); }

  private:
    std::filesystem::path FolderOf(const std::string& name) const;

    SlotSet& slots_;
    const std::filesystem::path baseDir_;
    FolderOpener openFolder_;

    mutable std::mutex nameLock_;
    std::string name_ = kDefaultProfile;
    std::mutex saveLock_;
    KeptLineArray keptLines_{};     // saveLock_
    bool copyAsidePending_ = false; // saveLock_
    std::atomic<UiLanguage> language_{UiLanguage::En};
};

} // namespace zuvio
