// Putting clips on keys and taking them off: ImportMediaIntoSlot (audio copied, video turned
// into MP3), ReplaceClip and ClearSlot. File names are reserved with an exclusive create, so
// an import never overwrites another key's file, and a file is only ever deleted when its
// resolved path lies inside the profile folder.

#include "app/audio/slot_set.h"

#include "foundation/ascii_lower.h"
#include "foundation/uptime.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>

namespace zuvio {

namespace fs = std::filesystem;

namespace {

bool IsVideoExtension(const std::string& extension) {
    const std::string ext = AsciiLower(extension);
    for (const char* video : {".mp4", ".mkv", ".mov", ".avi", ".webm"}) {
        if (ext == video) return true;
    }
    return false;
}

// True when folder/file, with "..", symbolic links and absolute names resolved, is a path
// below the folder itself.
bool LiesInside(const fs::path& folder, const std::string& file) {
    if (folder.empty() || file.empty()) return false;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(folder / file, ec);
    if (ec) return false;
    if (base.filename().empty()) base = base.parent_path(); // a trailing separator
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (t == target.end() || *b != *t) return false;
    }
    return t != target.end();
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

} // namespace

// voice lock held
bool SlotSet::FileInUseLocked(const std::string& file) const {
    for (const SlotRecord& r : slots_) {
        if (r.slot.file == file) return true;
    }
    return false;
}

bool SlotSet::ImportMediaIntoSlot(int i, const fs::path& sourcePath, uint32_t hotkey,
                                  const std::string& displayName, std::string* error) {
    return ImportInto(i, sourcePath, hotkey, displayName, false, nullptr, error);
}

// The calling thread (UI or a download worker): decodes and writes unlocked.
bool SlotSet::ImportInto(int i, const fs::path& sourcePath, std::optional<uint32_t> hotkey,
                         const std::string& displayName, bool resetVolume, std::string* oldFile,
                         std::string* error) {
    const auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (!IsSlotIndex(i)) return fail("no such key");
    const uint32_t generation = loadGeneration_.load();
    const fs::path folder = ProfileFolder();
    if (folder.empty()) return fail("no profile folder");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) return fail("cannot create the profile folder");

    std::string name = displayName.empty() ? sourcePath.stem().string() : displayName;
    const std::string extension = sourcePath.extension().string();
    const bool video = IsVideoExtension(extension);

    // Reserve a fresh name: an existing file (or one another key names) takes another n.
    std::string newFile;
    uint64_t n = UptimeMs() % 100'000;
    for (int tries = 0; tries < 100'000 && newFile.empty(); ++tries, n = (n + 1) % 100'000) {
        std::string candidate = "slot_" + std::to_string(i) + "_" + std::to_string(n) +
                                (video ? std::string(".mp3") : extension);
        {
            std::lock_guard lock(voiceLock_);
            if (FileInUseLocked(candidate)) continue;
        }
        if (FILE* f = std::fopen((folder / candidate).c_str(), "wx")) {
            std::fclose(f);
            newFile = std::move(candidate);
        } else if (errno != EEXIST) {
            return fail("cannot write into the profile folder");
        }
    }
    if (newFile.empty()) return fail("no free file name");
    const fs::path dest = folder / newFile;

    // The whole clip is decoded once so that its length is the decoded one.
    ClipData clip;
    if (video) {
        const MediaResult read = codec_->ReadClip(sourcePath, 0, &clip);
        if (!read.ok || clip.samples.empty()) {
            RemoveQuietly(dest);
            return fail(read.ok ? "no audio" : read.error);
        }
        const MediaResult written = codec_->EncodeMp3(dest, clip.samples);
        if (!written.ok) {
            RemoveQuietly(dest);
            return fail(written.error);
        }
    } else {
        fs::copy_file(sourcePath, dest, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            RemoveQuietly(dest);
            return fail("cannot copy the file");
        }
        const MediaResult read = codec_->ReadClip(dest, 0, &clip);
        if (!read.ok || clip.samples.empty()) {
            RemoveQuietly(dest);
            return fail(read.ok ? "no audio" : read.error);
        }
    }
    const uint64_t decoded = clip.samples.size();
    const float length = static_cast<float>(double(decoded) / kClipRate);
    const uint64_t limit = memorySaver_.load() ? PreviewFrames(0, 0) : 0;
    if (limit > 0 && decoded > limit) clip.samples.resize(limit);
    clip.samples.shrink_to_fit();
    const uint64_t kept = clip.samples.size();
    ClipPcm fresh = std::make_shared<const std::vector<int16_t>>(std::move(clip.samples));

    SlotRecord incoming; // built unlocked; the record it replaces leaves with it
    incoming.slot.name = std::move(name);
    incoming.slot.file = newFile;
    incoming.slot.length = length;
    incoming.slot.endTime = length;
    incoming.slot.state = SlotState::Ready;
    incoming.voice.pcm = std::move(fresh);
    incoming.voice.fullyLoaded = kept + 1 >= NeededFrames(length, length);
    incoming.voice.lastUse = UptimeMs();
    bool installed = false;
    {
        std::lock_guard lock(voiceLock_);
        // After a profile switch meanwhile the file belongs to no slot.
        if (loadGeneration_.load() == generation) {
            SlotRecord& r = slots_[i];
            CancelLoadLocked(r.voice);
            incoming.slot.hotkey = hotkey ? *hotkey : r.slot.hotkey;
            incoming.slot.volume = resetVolume ? 1.0f : r.slot.volume;
            std::swap(r, incoming);
            if (!memorySaver_.load() && !r.voice.fullyLoaded) ClipLoadLocked(i, false);
            installed = true;
        }
    }
    if (!installed) {
        RemoveQuietly(dest);
        return fail("the profile changed during the import");
    }
    if (oldFile) *oldFile = incoming.slot.file;
    Save();
    return true;
}

bool SlotSet::ReplaceClip(int i, const fs::path& sourcePath, const std::string& displayName,
                          std::string* error) {
    std::string oldFile;
    if (!ImportInto(i, sourcePath, std::nullopt, displayName, true, &oldFile, error)) return false;
    if (oldFile.empty()) return true;
    bool stillUsed;
    {
        std::lock_guard lock(voiceLock_);
        stillUsed = FileInUseLocked(oldFile);
    }
    const fs::path folder = ProfileFolder();
    if (!stillUsed && LiesInside(folder, oldFile)) RemoveQuietly(folder / oldFile);
    return true;
}

void SlotSet::ClearSlot(int i, bool deleteFile) {
    if (!IsSlotIndex(i)) return;
    SlotRecord old; // an empty record; the slot's clip and echo lines leave with `old`
    bool stillUsed = false;
    {
        std::lock_guard lock(voiceLock_);
        CancelLoadLocked(slots_[i].voice);
        std::swap(slots_[i], old);
        // The key keeps its volume: a file added to it later plays at the user's level.
        slots_[i].slot.volume = old.slot.volume;
        if (!old.slot.file.empty()) stillUsed = FileInUseLocked(old.slot.file);
    }
    Save();
    const fs::path folder = ProfileFolder();
    if (deleteFile && !stillUsed && LiesInside(folder, old.slot.file))
        RemoveQuietly(folder / old.slot.file);
}

} // namespace zuvio
