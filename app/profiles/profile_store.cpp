/*
 * Tracks which folder under baseDir/profiles is current and moves its settings.dat in and out of
 * the SlotSet. Start creates the base folders and switches to the remembered profile.
 * SwitchProfile sets the name, points the slot set at the folder and runs LoadSettings, all under
 * saveLock_. SaveSettings is installed as the slot set's save handler: it takes a snapshot of the
 * slots and posts the file. Each load records the lines it could not use and whether the old file
 * must be copied aside, and the next save uses both.
 */
#include "app/profiles/profile_store.h"

#include "foundation/app_paths.h"
#include "foundation/settings_writer.h"

#include <algorithm>
#include <system_error>

namespace zuvio {

namespace {

constexpr size_t kMaxSettingsBytes = 16u << 20;

} // namespace

bool IsValidProfileName(std::string_view name) {
    // A byte below 0x20 or equal to 0x7F fails the name, and bytes above 0x7F pass, so UTF-8 names
    // are allowed. "Piano" passes, while "a/b" and "Tab\tName" fail.
    if (name.empty() || name == "." || name == ".." || name == kTempImportFolder ||
        name == kExportStagingFolder)
        return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
    });
}

ProfileStore::ProfileStore(SlotSet& slots, std::filesystem::path baseDir, FolderOpener openFolder)
    : slots_(slots), baseDir_(std::move(baseDir)), openFolder_(std::move(openFolder)) {
    // The handler captures this. The destructor clears it so the slot set cannot call into a
    // destroyed store.
    slots_.SetSaveHandler([this] { SaveSettings(); });
}

ProfileStore::~ProfileStore() {
    slots_.SetSaveHandler({});
}

void ProfileStore::FlushWrites() {
    FlushSettingsFiles();
}

void ProfileStore::Start() {
    std::error_code ec;
    std::filesystem::create_directories(DataFolder(), ec);
    CreateProfileFolder(kDefaultProfile);
    CreateProfileFolder(kPianoProfile);

    std::string wanted = kDefaultProfile;
    if (auto text = ReadTextFile(DataFolder() / "last_profile.txt", 4096)) {
        // Only the first line is read, and a name whose folder no longer exists falls back to
        // "Default". An error from is_directory reads as false.
        std::string first = text->substr(0, text->find('\n'));
        while (!first.empty() && (first.back() == '\r' || first.back() == ' '))
            first.pop_back();
        if (IsValidProfileName(first) && std::filesystem::is_directory(FolderOf(first), ec))
            wanted = first;
    }
    SwitchProfile(wanted);
}

bool ProfileStore::SwitchProfile(const std::string& name) {
    if (!IsValidProfileName(name)) return false;
    {
        // The name change and the slot reload happen under one saveLock_ hold. A concurrent
        // SaveSettings therefore sees the old name with the old slots or the new name with the new
        // slots, never a mix.
        std::lock_guard save(saveLock_);
        {
            std::lock_guard lock(nameLock_);
            name_ = name;
        }
        slots_.SetProfileFolder(FolderOf(name));
        LoadSettings();
    }
    // Posted after saveLock_ is released, so a save waiting on the lock is not held up by this
    // write.
    PostSettingsFile(DataFolder() / "last_profile.txt", name); // failure is harmless
    return true;
}

void ProfileStore::LoadSettings() {
    const std::filesystem::path folder = ProfileFolder();
    SettingsDatContent loaded;
    bool tooBig = false;
    // One byte over the limit tells a file that was cut from one that fits.
    if (auto bytes = ReadTextFile(folder / "settings.dat", kMaxSettingsBytes + 1)) {
        tooBig = bytes->size() > kMaxSettingsBytes;
        if (!tooBig)
            loaded = ReadSettingsDat(
                *bytes, [&](std::string_view field) { return ResolveClipFile(folder, field); });
    }
    // Both values are replaced on every load, so kept lines from the previous profile never reach
    // the new profile's file.
    keptLines_ = loaded.keptLines;
    copyAsidePending_ = tooBig || !loaded.recognised;
    // Metadata only: the slot set decodes on its loaders, and frees the old clips off this
    // thread.
    slots_.LoadProfileSlots(loaded.slots);
}

bool ProfileStore::SaveSettings() {
    // saveLock_ is taken before AllAssignments, which locks inside the slot set. This keeps the
    // lock order the header requires.
    std::lock_guard save(saveLock_);
    const std::filesystem::path folder = ProfileFolder();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    SlotArray snapshot;
    slots_.AllAssignments(&snapshot);
    // A key given a sound since the load lets its old line go for good.
    for (int i = 0; i < kSlotCount; ++i)
        if (snapshot[i].HoldsSound()) keptLines_[i].clear();
    // On a failed copy the flag stays set, so the next save tries again. If the file has vanished
    // in the meantime there is nothing to lose, so the save goes ahead.
    if (copyAsidePending_) {
        // Without the copy the file is not replaced: it would be lost without a trace.
        if (!CopyFileAsideOnce(folder / "settings.dat") &&
            std::filesystem::exists(folder / "settings.dat", ec))
            return false;
        copyAsidePending_ = false;
    }
    // The language is read at save time, so the LANG line follows the current UI language and not
    // the one in the loaded file.
    return PostSettingsFile(folder / "settings.dat",
                            FormatSettingsDat(LanguageCode(Language()), snapshot, &keptLines_));
}

std::vector<std::string> ProfileStore::ListProfiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // An error while iterating ends the listing quietly, and an entry whose type cannot be read is
    // skipped.
    for (std::filesystem::directory_iterator it(ProfilesRoot(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_directory(typeEc)) continue;
        std::string name = it->path().filename().string();
        if (name == kTempImportFolder || name == kExportStagingFolder) continue;
        names.push_back(std::move(name));
    }
    // Plain byte ordering, so "Zeta" sorts before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

bool ProfileStore::CreateProfileFolder(const std::string& name) {
    if (!IsValidProfileName(name)) return false;
    std::error_code ec;
    std::filesystem::create_directories(FolderOf(name), ec);
    // Success means the folder exists afterwards, so an existing folder gives true even if
    // create_directories reported an error.
    return std::filesystem::is_directory(FolderOf(name), ec);
}

bool ProfileStore::OpenProfilesFolder() const {
    if (!openFolder_) return false;
    std::error_code ec;
    // Opens the absolute path when one can be made, else the relative root.
    std::filesystem::path root = std::filesystem::absolute(ProfilesRoot(), ec);
    return openFolder_(ec ? ProfilesRoot() : root);
}

std::string ProfileStore::CurrentProfileName() const {
    std::lock_guard lock(nameLock_);
    return name_;
}

std::filesystem::path ProfileStore::ProfileFolder() const {
    return FolderOf(CurrentProfileName());
}

std::filesystem::path ProfileStore::FolderOf(const std::string& name) const {
    return ProfilesRoot() / name;
}

} // namespace zuvio
