// Imports, replacing and clearing clips: file naming for audio and video sources, never
// overwriting another key's file, failed imports that leave neither a file nor a changed
// slot, and deleting only files that lie inside the profile folder.

#include "tests/audio/slot_set_fixture.h"

#include "foundation/uptime.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace zuvio {
namespace {

namespace fs = std::filesystem;
using test::SlotSetTest;

// A codec over real files: a file's bytes are its 16-bit samples, an empty file has no
// audio; "MP3" writing stores the samples the same way through a temporary name.
class RawFileCodec final : public MediaCodec {
  public:
    // When set, EncodeMp3 fails with "disk full" after its empty-input check and before it writes
    // anything, so a test can make a video import fail without leaving a file behind.
    bool failEncode = false;
    // Reads the whole file and copies its bytes straight into 16-bit samples in native byte order;
    // a trailing odd byte is dropped by the division, so a 7-byte file gives 3 samples.
    MediaResult ReadClip(const fs::path& path, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* cancel = nullptr) override {
        // Cancellation is checked only once, before the file is opened.
        if (cancel && cancel->load()) return {false, "cancelled"};
        std::ifstream f(path, std::ios::binary);
        if (!f) return {false, "file not found"};
        std::stringstream bytes;
        bytes << f.rdbuf();
        const std::string data = bytes.str();
        // Fewer than two bytes hold no whole sample, so an empty file reports "no audio"; the
        // failure cases "silent.mkv" and "empty.wav" depend on this.
        if (data.size() < 2) return {false, "no audio"};
        ClipData clip;
        clip.samples.resize(data.size() / 2);
        std::memcpy(clip.samples.data(), data.data(), clip.samples.size() * 2);
        // A limit of zero means no caller limit, so kMaxClipFrames still caps the read.
        const uint64_t limit = limitFrames == 0 ? kMaxClipFrames : limitFrames;
        if (clip.samples.size() > limit) {
            clip.samples.resize(limit);
            clip.truncated = true;
        }
        // The duration comes from the samples kept, so a truncated read reports only the length
        // that was kept.
        clip.durationSeconds = double(clip.samples.size()) / kClipRate;
        *out = std::move(clip);
        return {true, {}};
    }
    // Stores the samples raw rather than as real MP3, so ReadClip can read the result back. Empty
    // input and failEncode return before any file exists.
    MediaResult EncodeMp3(const fs::path& path, std::span<const int16_t> samples) override {
        if (samples.empty()) return {false, "nothing to encode"};
        if (failEncode) return {false, "disk full"};
        const fs::path tmp = path.string() + ".part";
        {
            std::ofstream f(tmp, std::ios::binary);
            f.write(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
        }
        // The data is written under the ".part" name and then renamed, so a file at the target
        // name is always complete.
        fs::rename(tmp, path);
        return {true, {}};
    }
};

// Writes frames copies of value as raw 16-bit samples, the format RawFileCodec reads back. Zero
// frames gives an empty file, and the default 1000 plays back as 1000/32768.
void WriteSamples(const fs::path& path, size_t frames, int16_t value = 1000) {
    std::vector<int16_t> v(frames, value);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}

// "<prefix><digits><end>"
bool NamedLike(const std::string& name, const std::string& prefix, const std::string& end) {
    // At least one character must lie between prefix and end, so "slot_5_.ogg" does not match.
    if (name.size() <= prefix.size() + end.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - end.size(), end.size(), end) != 0) return false;
    // Every character between the prefix and the end must be a decimal digit.
    for (size_t k = prefix.size(); k < name.size() - end.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') return false;
    }
    return true;
}

// Returns the file's bytes as a string. A file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Lists only the names at the top level of the folder, as a set, so whole listings can be compared
// before and after a step.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Adds a source folder beside the profile folder, named after it with "-src", so
// "../<folder>-src/..." leads out of the profile folder to a real file.
class ImportTest : public SlotSetTest {
  protected:
    void SetUp() override {
        // Makes the slot set read and encode clips through the raw codec above.
        UseCodec(raw);
        source = folder.parent_path() / (folder.filename().string() + "-src");
        fs::create_directories(source);
    }
    void TearDown() override { fs::remove_all(source); }

    std::shared_ptr<RawFileCodec> raw = std::make_shared<RawFileCodec>();
    fs::path source;
};

TEST_F(ImportTest, AudioKeepsItsExtensionAsWrittenAndVideoBecomesMp3) {
    struct Case {
        const char* name;
        const char* displayName;
        const char* fileEnd; // the new file: "slot_5_<n>" then this
        const char* shownName;
    };
    const Case cases[] = {
        {"laugh.ogg", "", ".ogg", "laugh"}, {"Drum.Wav", "Drums", ".Wav", "Drums"},
        {"movie.MP4", "", ".mp3", "movie"}, {"clip.webm", "", ".mp3", "clip"},
        {"a.MkV", "", ".mp3", "a"},         {"b.mov", "", ".mp3", "b"},
        {"c.avi", "", ".mp3", "c"},         {"notes.flac", "", ".flac", "notes"},
    };
    slots->SetMemorySaver(false);
    for (const Case& c : cases) {
        // 48000 frames, which the length and end-time checks below expect to be exactly one
        // second.
        WriteSamples(source / c.name, 48000);
        std::string error;
        // The display name may be empty, in which case the shown name is the file name without its
        // extension.
        ASSERT_TRUE(slots->ImportMediaIntoSlot(5, source / c.name, 0x35, c.displayName, &error))
            << c.name << ": " << error;
        const SoundSlot s = slots->SlotAssignment(5);
        EXPECT_TRUE(NamedLike(s.file, "slot_5_", c.fileEnd)) << c.name << " -> " << s.file;
        EXPECT_TRUE(fs::exists(folder / s.file)) << s.file;
        EXPECT_EQ(s.name, c.shownName);
        EXPECT_EQ(s.hotkey, 0x35u);
        EXPECT_EQ(s.state, SlotState::Ready);
        EXPECT_FLOAT_EQ(s.length, 1.0f);
        EXPECT_FLOAT_EQ(s.endTime, 1.0f);
        slots->PlaySlot(5);
        // The first cable sample is the written value 1000 scaled by 1/32768, which shows that the
        // new file was really loaded.
        EXPECT_NEAR(Cable()[0], 1000.0f / 32768.0f, 1e-6) << c.name;
    }
    EXPECT_GE(saves, 8);
}

TEST_F(ImportTest, AnImportNeverOverwritesAnotherKeysFile) {
    WriteSamples(source / "new.wav", 4800);
    // Every name the clock could pick for the next few seconds already exists.
    const uint64_t now = UptimeMs() % 100'000;
    std::set<std::string> taken;
    for (uint64_t n = now; n < now + 3000; ++n) {
        const std::string name = "slot_7_" + std::to_string(n % 100'000) + ".wav";
        // The marker text lets the loop below detect any overwrite.
        std::ofstream(folder / name) << "another key's clip";
        taken.insert(name);
    }
    ASSERT_TRUE(slots->ImportMediaIntoSlot(7, source / "new.wav", 0, ""));
    const std::string chosen = slots->SlotAssignment(7).file;
    EXPECT_EQ(taken.count(chosen), 0u) << chosen;
    for (const std::string& name : taken)
        ASSERT_EQ(ReadText(folder / name), "another key's clip") << name;

    // A name another key uses (even with its file missing) is not taken either.
    std::array<SoundSlot, kSlotCount> assignment;
    // These names are taken from the clock again, at the moment of the second import.
    const uint64_t at = UptimeMs() % 100'000;
    for (int k = 0; k < 5; ++k)
        assignment[10 + k].file = "slot_7_" + std::to_string((at + k) % 100'000) + ".wav";
    // Keys 10 to 14 get these names with no file on disk, so only the assignment itself can rule
    // them out.
    slots->LoadProfileSlots(assignment);
    // Waits for the loading started by LoadProfileSlots before importing.
    ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    ASSERT_TRUE(slots->ImportMediaIntoSlot(7, source / "new.wav", 0, ""));
    for (int k = 0; k < 5; ++k)
        EXPECT_NE(slots->SlotAssignment(7).file, assignment[10 + k].file);
}

TEST_F(ImportTest, AFailedImportLeavesNoFileAndTheSlotAsItWas) {
    WriteSamples(source / "old.wav", 4800);
    ASSERT_TRUE(slots->ImportMediaIntoSlot(3, source / "old.wav", 0x33, "old"));
    // A volume other than the default would show if a failed import reset the slot.
    slots->SetSlotVolume(3, 2.5f, false);
    const SoundSlot before = slots->SlotAssignment(3);
    const std::set<std::string> filesBefore = FilesIn(folder);

    struct Case {
        const char* what;
        const char* name;
        size_t frames; // 0: an empty file (no audio)
        bool failEncode;
    };
    const Case cases[] = {
        {"video whose encode fails", "v.mp4", 4800, true},
        {"video without audio", "silent.mkv", 0, false},
        {"audio without audio", "empty.wav", 0, false},
        {"missing source", "nowhere.wav", 99, false},
    };
    for (const Case& c : cases) {
        // A frame count of 99 marks the missing-source case, so no file is written for it.
        if (c.frames != 99) WriteSamples(source / c.name, c.frames);
        raw->failEncode = c.failEncode;
        std::string error;
        EXPECT_FALSE(slots->ImportMediaIntoSlot(3, source / c.name, 0, "", &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(FilesIn(folder), filesBefore) << c.what;
        // ReplaceClip must fail the same way, leaving no file behind.
        EXPECT_FALSE(slots->ReplaceClip(3, source / c.name, "", &error)) << c.what;
        EXPECT_EQ(FilesIn(folder), filesBefore) << c.what;
        const SoundSlot after = slots->SlotAssignment(3);
        EXPECT_EQ(after.file, before.file) << c.what;
        EXPECT_FLOAT_EQ(after.volume, 2.5f) << c.what;
        EXPECT_EQ(after.state, SlotState::Ready) << c.what;
    }
}

TEST_F(ImportTest, ReplaceClipResetsTheSlotKeepsTheHotkeyAndDeletesTheOldFile) {
    // Two seconds at value 1000; the new clip is one second at value 2000, so the played sample
    // shows which clip is loaded.
    WriteSamples(source / "old.wav", 96000);
    WriteSamples(source / "new.wav", 48000, 2000);
    ASSERT_TRUE(slots->ImportMediaIntoSlot(4, source / "old.wav", 0x34, "old"));
    const std::string oldFile = slots->SlotAssignment(4).file;
    slots->SetSlotVolume(4, 3.0f, false);
    // The trim set here must not survive the replacement.
    slots->SetTrim(4, 0.5f, 1.5f);
    ASSERT_TRUE(slots->ReplaceClip(4, source / "new.wav", "fresh"));
    const SoundSlot s = slots->SlotAssignment(4);
    EXPECT_NE(s.file, oldFile);
    EXPECT_FALSE(fs::exists(folder / oldFile));
    EXPECT_TRUE(fs::exists(folder / s.file));
    EXPECT_EQ(s.name, "fresh");
    EXPECT_EQ(s.hotkey, 0x34u);
    // The volume returns to 1, and the trim returns to the whole new clip, from 0 to 1 second.
    EXPECT_FLOAT_EQ(s.volume, 1.0f);
    EXPECT_FLOAT_EQ(s.startTime, 0.0f);
    EXPECT_FLOAT_EQ(s.endTime, 1.0f);
    slots->PlaySlot(4);
    EXPECT_NEAR(Cable()[0], 2000.0f / 32768.0f, 1e-6);
}

TEST_F(ImportTest, OnlyFilesInsideTheProfileFolderAreEverDeleted) {
    const fs::path outside = source / "outside.wav";
    struct Case {
        std::string file;
        bool deleted;
    };
    // Both "inside" names resolve into the profile folder. The other three resolve outside it:
    // through "..", through an absolute path and through a symbolic link.
    std::vector<Case> cases = {
        {"inside.wav", true},
        {"sub/../inside2.wav", true},
        {"../" + folder.filename().string() + "-src/outside.wav", false},
        {outside.string(), false}, // an absolute name
        {"link.wav", false},       // a link inside that points outside
    };
    // The first pass clears the slot and the second replaces its clip; only useReplace chooses
    // between them.
    for (const auto& [clear, useReplace] : {std::pair{true, false}, std::pair{false, true}}) {
        (void)clear;
        for (const Case& c : cases) {
            // The files are recreated for every case because an earlier case may have deleted
            // them.
            WriteSamples(outside, 480);
            WriteSamples(folder / "inside.wav", 480);
            WriteSamples(folder / "inside2.wav", 480);
            fs::create_directories(folder / "sub");
            // create_symlink fails if the name already exists, so the old link is removed first.
            fs::remove(folder / "link.wav");
            fs::create_symlink(outside, folder / "link.wav");
            std::array<SoundSlot, kSlotCount> assignment;
            assignment[1].file = c.file;
            slots->LoadProfileSlots(assignment);
            ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
            // weakly_canonical resolves the ".." and the link, so for "link.wav" the target is the
            // outside file itself.
            const fs::path target = fs::weakly_canonical(folder / c.file);
            ASSERT_TRUE(fs::exists(target)) << c.file;
            if (useReplace) {
                WriteSamples(source / "next.wav", 480);
                ASSERT_TRUE(slots->ReplaceClip(1, source / "next.wav", ""));
            } else {
                slots->ClearSlot(1, true);
                EXPECT_EQ(slots->SlotAssignment(1).state, SlotState::Empty);
            }
            EXPECT_EQ(!fs::exists(target), c.deleted)
                << c.file << (useReplace ? " (replace)" : " (clear)");
            // The file outside the profile folder must survive every case, whatever the slot's
            // name pointed to.
            EXPECT_TRUE(fs::exists(outside));
        }
    }
}

TEST_F(ImportTest, AFileTwoKeysShareStaysUntilTheLastOneGoes) {
    WriteSamples(folder / "shared.wav", 480);
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[1].file = assignment[2].file = "shared.wav";
    slots->LoadProfileSlots(assignment);
    ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    // Clearing one of the two keys must keep the file, because key 2 still uses it.
    slots->ClearSlot(1, true);
    EXPECT_TRUE(fs::exists(folder / "shared.wav"));
    slots->ClearSlot(2, true);
    EXPECT_FALSE(fs::exists(folder / "shared.wav"));
}

TEST_F(ImportTest, InMemorySaverAnImportKeepsThePreviewButKnowsTheWholeLength) {
    // Ten seconds; in memory saver only a 3.5-second preview is loaded.
    WriteSamples(source / "long.wav", 10 * 48000);
    slots->SetMemorySaver(true);
    ASSERT_TRUE(slots->ImportMediaIntoSlot(9, source / "long.wav", 0, ""));
    const SlotQuery q = slots->QuerySlot(9, false);
    EXPECT_DOUBLE_EQ(q.loadedSeconds, 3.5);
    EXPECT_DOUBLE_EQ(q.durationSeconds, 10.0);
    slots->PlaySlot(9);
    // Playing loads the rest in the background, so after the wait the whole ten seconds are in
    // memory.
    ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_DOUBLE_EQ(slots->QuerySlot(9, false).loadedSeconds, 10.0);
}

} // namespace
} // namespace zuvio
