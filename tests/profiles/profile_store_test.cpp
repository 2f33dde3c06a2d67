// The profile store against a real slot set (fake codec) in a temporary base directory:
// start-up, switching, saving, listing, names it refuses, and the source-link table.

#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace zuvio {
namespace {

class ProfileStoreTest : public test::TempDirTest {
  protected:
    // The store is built over *slots, so the slot set must exist first. The folder opener only
    // records the paths it is given and reports success.
    void SetUp() override {
        TempDirTest::SetUp();
        codec = std::make_shared<test::FakeMediaCodec>();
        slots = std::make_unique<SlotSet>(codec);
        store =
            std::make_unique<ProfileStore>(*slots, dir_, [this](const std::filesystem::path& p) {
                opened.push_back(p);
                return true;
            });
    }
    void TearDown() override {
        // The store is reset before the slot set it refers to.
        store.reset();
        slots.reset();
        TempDirTest::TearDown();
    }
    // A profile with one key line per (index, name) and the clips they name.
    void MakeProfile(const std::string& profile, std::vector<std::pair<int, std::string>> keys) {
        std::string dat = "LANG=EN\r\n";
        for (const auto& [index, name] : keys) {
            // Each key gets its own clip file, named slot_<index>_1.wav, in the profile folder.
            const std::string file = "slot_" + std::to_string(index) + "_1.wav";
            WriteFile(dir_ / "profiles" / profile / file, "x");
            // The fake codec serves 4800 samples of value 100 for that path.
            codec->AddClip(dir_ / "profiles" / profile / file, std::vector<int16_t>(4800, 100));
            // Writes a short line of seven fields ending in a separator. The expected saves below
            // show the full line written back with twenty-one fields.
            dat += std::to_string(index) + "|" + name + "|" + file + "|1|0|0|0|\r\n";
        }
        WriteFile(dir_ / "profiles" / profile / "settings.dat", dat);
    }
    std::string LastProfileFile() {
        // Pending writes are flushed first, so the file reflects the last switch.
        store->FlushWrites();
        return ReadFile(dir_ / "memes_data" / "last_profile.txt");
    }

    std::shared_ptr<test::FakeMediaCodec> codec;
    std::unique_ptr<SlotSet> slots;
    std::unique_ptr<ProfileStore> store;
    std::vector<std::filesystem::path> opened;
};

// [SECTION] Start-up

TEST_F(ProfileStoreTest, FreshStartIsDefaultWithBothFolders) {
    // A fresh start creates both the Default and Piano folders but writes no settings.dat in
    // either. It still records Default as the last profile.
    store->Start();
    EXPECT_EQ(store->CurrentProfileName(), "Default");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "profiles" / "Default"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "profiles" / "Piano"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "profiles" / "Default" / "settings.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "profiles" / "Piano" / "settings.dat"));
    EXPECT_EQ(LastProfileFile(), "Default");
    EXPECT_EQ(slots->ProfileFolder(), dir_ / "profiles" / "Default");
}

// Only the first line of the file is used, and trailing space and CR LF are trimmed from it. A
// missing folder, a reserved name, "..", an empty file and no file all fall back to Default. Each
// fallback is also written back to last_profile.txt.
TEST_F(ProfileStoreTest, StartRestoresTheLastProfile) {
    const struct {
        const char* name;
        const char* fileText; // nullptr: no last_profile.txt
        const char* folder;   // made under profiles/, nullptr: none
        const char* expected;
    } cases[] = {
        {"trailing space and CR LF", "Games \r\n", "Games", "Games"},
        {"second line ignored", "Games\nOther\n", "Games", "Games"},
        {"deleted profile", "Gone\r\n", nullptr, "Default"},
        {"reserved name", "_temp_import", "_temp_import", "Default"},
        {"parent folder", "..", nullptr, "Default"},
        {"empty file", "", nullptr, "Default"},
        {"no file", nullptr, nullptr, "Default"},
    };
    for (const auto& c : cases) {
        // Both folders are cleared for each case, so nothing from the previous case's Start leaks
        // into the next.
        std::filesystem::remove_all(dir_ / "profiles");
        std::filesystem::remove_all(dir_ / "memes_data");
        if (c.fileText) WriteFile(dir_ / "memes_data" / "last_profile.txt", c.fileText);
        if (c.folder) std::filesystem::create_directories(dir_ / "profiles" / c.folder);
        store->Start();
        EXPECT_EQ(store->CurrentProfileName(), c.expected) << c.name;
        EXPECT_EQ(LastProfileFile(), c.expected) << c.name;
    }
}

// [SECTION] Switching and saving

TEST_F(ProfileStoreTest, SwitchLoadsKeysUndecodedAndSavesEdits) {
    // Key 65 is written like the others, but the slot set never loads it. Its line is also absent
    // from the later save.
    MakeProfile("A", {{12, "twelve"}, {68, "space"}, {65, "ctrl"}});
    MakeProfile("B", {{3, "three"}});
    store->Start();
    ASSERT_TRUE(store->SwitchProfile("A"));
    EXPECT_EQ(LastProfileFile(), "A");
    EXPECT_EQ(slots->SlotAssignment(12).name, "twelve");
    EXPECT_EQ(slots->SlotAssignment(68).state, SlotState::Ready);
    EXPECT_EQ(slots->SlotAssignment(65).state, SlotState::Empty) << "position 65 never loads";

    ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10))); // decoding sets the length
    slots->SetName(12, "renamed"); // the slot set saves through the store
    const std::string a = ReadFile(dir_ / "profiles" / "A" / "settings.dat");
    // Both loaded keys are written back in full width with the decoded values filled in. Key 65's
    // line is not kept.
    EXPECT_EQ(a, "LANG=EN\r\n"
                 "12|renamed|slot_12_1.wav|1|0|0|0.1|0|0|0|0|0|0|0|0|0|0.1|0|0|0|0|\r\n"
                 "68|space|slot_68_1.wav|1|0|0|0.1|0|0|0|0|0|0|0|0|0|0.1|0|0|0|0|\r\n");
    // The save goes through settings.dat.tmp, which must be gone once the file is in place.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "profiles" / "A" / "settings.dat.tmp"));

    ASSERT_TRUE(store->SwitchProfile("B"));
    // Switching to B clears A's key 12, and A's file is left byte for byte as it was.
    EXPECT_EQ(slots->SlotAssignment(12).state, SlotState::Empty);
    EXPECT_EQ(slots->SlotAssignment(3).name, "three");
    EXPECT_EQ(ReadFile(dir_ / "profiles" / "A" / "settings.dat"), a)
        << "switching away saves nothing";
    EXPECT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(slots->QuerySlot(3, false).hasClip) << "the loaders decode after the switch";
}

// A codec whose reads wait until the test opens the gate.
class GatedCodec final : public MediaCodec {
  public:
    // The gated codec wraps the fake codec, so clips added to the fake are still served once the
    // gate opens.
    explicit GatedCodec(std::shared_ptr<test::FakeMediaCodec> inner) : inner_(std::move(inner)) {}
    // Sets the flag under the mutex before notifying, so a reader checking the predicate cannot
    // miss the change.
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    MediaResult ReadClip(const std::filesystem::path& path, uint64_t limit, ClipData* out,
                         const std::atomic<bool>* cancel = nullptr) override {
        std::unique_lock lock(m_);
        // The predicate guards against spurious wakeups, so every read stays blocked until Open
        // has run.
        cv_.wait(lock, [&] { return open_; });
        // The lock is released before delegating, so reads waiting in parallel do not serialize on
        // the inner codec.
        lock.unlock();
        return inner_->ReadClip(path, limit, out, cancel);
    }
    // Encoding is passed straight through without waiting on the gate.
    MediaResult EncodeMp3(const std::filesystem::path& path,
                          std::span<const int16_t> samples) override {
        return inner_->EncodeMp3(path, samples);
    }

  private:
    std::shared_ptr<test::FakeMediaCodec> inner_;
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The switch returns while no clip can be decoded: decoding happens on the loaders.
TEST_F(ProfileStoreTest, SwitchDoesNotDecodeOnTheCallingThread) {
    MakeProfile("A", {{12, "twelve"}, {30, "thirty"}});
    auto gated = std::make_shared<GatedCodec>(codec);
    // The old store still refers to the old slot set, so it is dropped before that set is
    // replaced.
    store.reset();
    slots = std::make_unique<SlotSet>(gated);
    // A null opener is accepted here because the folder is never opened in this test.
    store = std::make_unique<ProfileStore>(*slots, dir_, nullptr);
    store->Start();
    auto switched = std::async(std::launch::async, [&] { return store->SwitchProfile("A"); });
    // Waits up to ten seconds for the switch. A switch that blocked on the gated reads would miss
    // this.
    const bool returned = switched.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Opens the gate whether or not the switch returned, so the loader threads and the future can
    // finish.
    gated->Open(); // let the loaders finish either way, so nothing hangs
    ASSERT_TRUE(returned) << "SwitchProfile waited for a decode";
    EXPECT_TRUE(switched.get());
    // The key is Ready once the switch returns, even before its clip is decoded.
    EXPECT_EQ(slots->SlotAssignment(30).state, SlotState::Ready);
    EXPECT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(slots->QuerySlot(30, false).hasClip);
}

TEST_F(ProfileStoreTest, RefusedNamesNeverBecomeCurrent) {
    store->Start();
    // The refused names cover the empty name, the dot names, both separators, line and tab
    // characters, the two reserved underscore names and an absolute path. The last name is built
    // with length 3 so that its embedded NUL is kept.
    const std::vector<std::string> names = {"",
                                            "..",
                                            ".",
                                            "a/b",
                                            "a\\b",
                                            "a\nb",
                                            "tab\there",
                                            "_temp_import",
                                            "_export_staging",
                                            "/abs",
                                            std::string("x\0y", 3)};
    for (const std::string& name : names) {
        EXPECT_FALSE(store->CreateProfileFolder(name)) << name;
        EXPECT_FALSE(store->SwitchProfile(name)) << name;
        EXPECT_EQ(store->CurrentProfileName(), "Default") << name;
    }
    // No refused name left a folder behind, so the list still holds only the two default profiles.
    EXPECT_EQ(store->ListProfiles(), (std::vector<std::string>{"Default", "Piano"}));
    EXPECT_EQ(LastProfileFile(), "Default");
}

TEST_F(ProfileStoreTest, CreatingAnExistingProfileKeepsItsKeys) {
    MakeProfile("A", {{5, "five"}});
    store->Start();
    // Creating an existing folder succeeds without touching its settings.dat.
    EXPECT_TRUE(store->CreateProfileFolder("A"));
    ASSERT_TRUE(store->SwitchProfile("A"));
    EXPECT_EQ(slots->SlotAssignment(5).name, "five");
}

// A key whose clip is on a drive that is not mounted stays in settings.dat through edits of
// other keys, until that key itself is given a sound.
TEST_F(ProfileStoreTest, KeysThatDidNotLoadSurviveSaves) {
    MakeProfile("A", {{12, "twelve"}});
    const std::filesystem::path dat = dir_ / "profiles" / "A" / "settings.dat";
    // An absolute path to a clip that cannot be read, in a full twenty-one-field line.
    const std::string gone =
        "30|On USB|/media/usb/horn.wav|0.5|66|1|2|0|0|0|0|0|0|0|0|0|3|0|0|0|0|";
    WriteFile(dat, ReadFile(dat) + gone + "\r\n");
    store->Start();
    ASSERT_TRUE(store->SwitchProfile("A"));
    ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_EQ(slots->SlotAssignment(30).state, SlotState::Empty);

    slots->SetSlotVolume(12, 0.5f, true); // saves through the store
    const std::string saved = ReadFile(dat);
    EXPECT_NE(saved.find("12|twelve|slot_12_1.wav|0.5|"), std::string::npos) << saved;
    // The unloaded line is kept whole, on a line of its own after key 12's line.
    EXPECT_NE(saved.find("\r\n" + gone + "\r\n"), std::string::npos) << saved;
    slots->SetName(12, "again");
    EXPECT_NE(ReadFile(dat).find(gone), std::string::npos) << "lost at the second save";

    // The key is given a sound: its old line goes, and stays gone after the key is cleared.
    slots->SwapSlots(12, 30, 0, 0);
    // Key 30 now holds key 12's clip, so its old line is removed.
    EXPECT_EQ(ReadFile(dat).find(gone), std::string::npos);
    slots->ClearSlot(30, false);
    // Clearing key 30 leaves only the header. Key 12 was emptied by the swap with the empty key
    // 30.
    EXPECT_EQ(ReadFile(dat), "LANG=EN\r\n") << "an old line came back";
}

// A settings.dat that holds nothing of the format is copied to settings.dat.bad before the
// first save replaces it, once; a later unreadable file never overwrites that copy.
TEST_F(ProfileStoreTest, UnreadableSettingsAreCopiedAsideOnce) {
    const std::filesystem::path dat = dir_ / "profiles" / "A" / "settings.dat";
    const std::filesystem::path bad = dir_ / "profiles" / "A" / "settings.dat.bad";
    // 512 zero bytes contain nothing of the line format.
    const std::string zeroed(512, '\0');
    WriteFile(dat, zeroed);
    store->Start();
    ASSERT_TRUE(store->SwitchProfile("A"));
    // Switching alone does not make the copy; the first save does.
    EXPECT_FALSE(std::filesystem::exists(bad)) << "copied before anything replaced it";
    ASSERT_TRUE(store->SaveSettings());
    EXPECT_EQ(ReadFile(bad), zeroed);
    EXPECT_EQ(ReadFile(dat), "LANG=EN\r\n");
    // The copy is written through its own .tmp file, which must not remain.
    EXPECT_FALSE(std::filesystem::exists(bad.string() + ".tmp"));

    // A second unreadable file is saved over without replacing the existing copy.
    WriteFile(dat, "another program's text\n");
    ASSERT_TRUE(store->SwitchProfile("A"));
    ASSERT_TRUE(store->SaveSettings());
    EXPECT_EQ(ReadFile(bad), zeroed) << "the first copy was overwritten";

    // A readable file, even with every clip missing, is no reason for a copy.
    std::filesystem::remove(bad);
    // The file starts with a UTF-8 byte order mark and has a short line whose clip is missing. The
    // save drops the mark but keeps the line exactly as read.
    WriteFile(dat, "\xEF\xBB\xBFLANG=EN\r\n4|x|missing.wav|1|0|\r\n");
    ASSERT_TRUE(store->SwitchProfile("A"));
    ASSERT_TRUE(store->SaveSettings());
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_EQ(ReadFile(dat), "LANG=EN\r\n4|x|missing.wav|1|0|\r\n");
}

TEST_F(ProfileStoreTest, SaveWithoutAFolderWritesNothing) {
    store->Start();
    // Switching to a name with no folder succeeds. Saving then fails and does not create the
    // folder.
    ASSERT_TRUE(store->SwitchProfile("Nowhere"));
    EXPECT_FALSE(store->SaveSettings());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "profiles" / "Nowhere"));
}

// Saves from workers while the UI thread switches: a file only ever holds its own keys.
TEST_F(ProfileStoreTest, SavesDuringSwitchesStayInTheirProfile) {
    MakeProfile("A", {{1, "a-key"}});
    MakeProfile("B", {{2, "b-key"}});
    store->Start();
    std::atomic<bool> done{false};
    std::thread saver([&] {
        // Saves run back to back on a second thread while the switches below run on this one.
        while (!done.load())
            store->SaveSettings();
    });
    // There are 200 switches alternating between B and A, starting with B.
    for (int i = 0; i < 200; ++i)
        store->SwitchProfile(i % 2 ? "A" : "B");
    done.store(true);
    saver.join();
    // A save must never write one profile's keys into the other profile's file.
    EXPECT_EQ(ReadFile(dir_ / "profiles" / "A" / "settings.dat").find("b-key"), std::string::npos);
    EXPECT_EQ(ReadFile(dir_ / "profiles" / "B" / "settings.dat").find("a-key"), std::string::npos);
    // A's file still holds its own key, so the saves did not leave it empty.
    EXPECT_NE(ReadFile(dir_ / "profiles" / "A" / "settings.dat").find("a-key"), std::string::npos);
}

// [SECTION] Listing and the folder

TEST_F(ProfileStoreTest, ListingIsSortedAndSkipsReservedNamesAndFiles) {
    store->Start();
    for (const char* folder : {"zeta", "alpha", "_temp_import", "_export_staging"})
        std::filesystem::create_directories(dir_ / "profiles" / folder);
    WriteFile(dir_ / "profiles" / "plain_file", "x");
    // Reserved folders and the plain file are left out. The names sort by byte, so the capitalized
    // Default and Piano come before alpha and zeta.
    EXPECT_EQ(store->ListProfiles(),
              (std::vector<std::string>{"Default", "Piano", "alpha", "zeta"}));
}

TEST_F(ProfileStoreTest, OpenProfilesFolderPassesTheAbsolutePath) {
    store->Start();
    EXPECT_TRUE(store->OpenProfilesFolder());
    ASSERT_EQ(opened.size(), 1u);
    // The opener receives the profiles folder under the base directory.
    EXPECT_EQ(opened[0], dir_ / "profiles");
}

// [SECTION] Source links

TEST_F(ProfileStoreTest, SourceLinksFollowTheProfile) {
    MakeProfile("A", {{1, "one"}});
    // Each line of source_urls.dat holds a key index and a link separated by a bar.
    WriteFile(dir_ / "profiles" / "A" / "source_urls.dat", "1|https://a/1\r\n");
    store->Start();
    // The table reads and writes through whichever profile is current, so it is loaded again after
    // each switch.
    SourceUrlTable urls(*store);
    ASSERT_TRUE(store->SwitchProfile("A"));
    urls.Load();
    EXPECT_EQ(urls.Get(1), "https://a/1");

    // A link that holds CR LF is refused, so it cannot add a line of its own to the file.
    EXPECT_FALSE(urls.Set(2, "https://x\r\n7|https://injected")) << "a link with a line end";
    EXPECT_FALSE(urls.Set(99, "https://x"));
    EXPECT_TRUE(urls.Set(2, "https://b/2"));
    // Swapping with the empty key 3 moves the link to key 3. The file is rewritten in index order
    // after each change.
    urls.Swap(1, 3);
    EXPECT_EQ(ReadFile(dir_ / "profiles" / "A" / "source_urls.dat"),
              "2|https://b/2\r\n3|https://a/1\r\n");

    ASSERT_TRUE(store->SwitchProfile("Default"));
    urls.Load();
    // Default has no source_urls.dat, so key 3 reads as empty.
    EXPECT_EQ(urls.Get(3), "");
}

} // namespace
} // namespace zuvio
