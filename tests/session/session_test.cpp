// The application session composed from fakes (sound system, media codec, desktop): every port
// wired, the profile switch with its rules, the interface language kept in settings.dat, and
// settings files written off the thread that dispatches keys.

#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/dj/dj_decks.h"
#include "app/piano/piano_page_state.h"
#include "app/profiles/profile_store.h"
#include "app/profiles/settings_format.h"
#include "app/session/session.h"
#include "app/soundboard/key_event_word.h"
#include "foundation/app_paths.h"
#include "foundation/latest_file_writer.h"
#include "foundation/settings_writer.h"
#include "foundation/ui_mailbox.h"
#include "foundation/uptime.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/session/fake_desktop.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace zuvio {
namespace {

namespace fs = std::filesystem;

// Slot indices 27 and 28, the keys the tests load clips into.
constexpr int kQ = 27, kW = 28;
// Virtual-key codes for the minus and equals keys, which step the selected key's volume down and
// up.
constexpr uint8_t kMinusVk = 0xBD, kEqualVk = 0xBB;

// The session's platform made of fakes.
class FakePlatform final : public SessionPlatform {
  public:
    // The monitor choice written in SetUp names "headphones", one of these render endpoints.
    FakePlatform() {
        system.scan.render = {test::Endpoint("headphones", "Headphones", true),
                              test::Endpoint("zuvio_cable", "Zuvio Virtual Cable Input")};
        system.scan.capture = {test::Endpoint("usb_mic", "USB Microphone", true),
                               test::Endpoint("zuvio_mic", "Zuvio Virtual Microphone")};
    }
    // Each backend points at the one shared system, so every backend sees the same endpoints.
    std::unique_ptr<DeviceBackend> CreateDeviceBackend() override {
        return std::make_unique<test::FakeBackend>(&system);
    }
    // The same codec object is returned each time, so clips added by AddClip are visible to the
    // session.
    std::shared_ptr<MediaCodec> CreateMediaCodec() override { return codec; }
    std::unique_ptr<ServiceHandle> WatchEndpoints(std::atomic<uint64_t>*) override {
        return std::make_unique<ServiceHandle>();
    }
    std::unique_ptr<ServerWatch> StartServerWatch() override {
        struct Idle final : ServerWatch {
            void SetActive(bool) override {}
            bool Reachable() const override { return false; }
        };
        return std::make_unique<Idle>();
    }
    std::unique_ptr<MidiKeyboardInput> CreateMidiInput() override { return nullptr; }
    // Returning null leaves key input to DispatchKeyWord and RunKeys, as the tests do.
    std::unique_ptr<BackgroundKeyboard> StartBackgroundKeyboard(BackgroundKeysStatus*) override {
        return nullptr; // the window's keys stand in
    }
    DesktopServices& Desktop() override { return desktop; }

    test::FakeSoundSystem system;
    std::shared_ptr<test::FakeMediaCodec> codec = std::make_shared<test::FakeMediaCodec>();
    test::FakeDesktop desktop;
};

class SessionTest : public test::TempDirTest {
  protected:
    // Creates three profiles, Piano among them, and a saved monitor endpoint so Start finds setup
    // already done.
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* profile : {"Default", "Piano", "Other"})
            fs::create_directories(fs::path("profiles") / profile);
        fs::create_directories("memes_data");
        // The user chose the cable and devices before: no first-run dialog.
        WriteFile("memes_data/monitor_endpoint.txt", "headphones");
    }
    // The session is destroyed before the base teardown, so its files are flushed first.
    void TearDown() override {
        session.reset();
        TempDirTest::TearDown();
    }

    // A key with a 10 s clip in a profile's settings.dat.
    void AddClip(const std::string& profile, int slot, const std::string& file,
                 const std::string& lang = "EN") {
        const fs::path folder = fs::path("profiles") / profile;
        WriteFile(folder / file, "x");
        // The clip is registered under both path spellings so the codec finds it whichever one the
        // session opens; 10 s at 48000 samples per second is 480000 samples.
        for (const fs::path& p : {folder / file, fs::path(".") / folder / file})
            platform.codec->AddClip(p, std::vector<int16_t>(10 * 48000, 1000));
        // Overwrites the profile's settings.dat, so each call leaves one key: name and file are
        // both the file name, volume 1, field 4 is 0x51 and field 16 (the length) is 10.
        WriteFile(folder / "settings.dat", "LANG=" + lang + "\r\n" + std::to_string(slot) + "|" +
                                               file + "|" + file + "|1|" + std::to_string(0x51) +
                                               "|0|0|0|0|0|0|0|0|0|0|0|10|\r\n");
    }

    Session& Start() {
        session = std::make_unique<Session>(platform, mailbox);
        session->Start();
        return *session;
    }

    FakePlatform platform;
    UiMailbox mailbox;
    std::unique_ptr<Session> session;
};

TEST_F(SessionTest, EveryPortIsWiredOnceStarted) {
    Session& s = Start();
    EXPECT_TRUE(s.UnwiredPorts().empty()) << s.UnwiredPorts().front();
    ASSERT_NE(s.Engine(), nullptr);
    EXPECT_TRUE(s.Engine()->IsRunning());
    EXPECT_FALSE(s.Nav().setupNeeded);
    s.Stop();
    EXPECT_NE(s.UnwiredPorts().size(), 0u) << "a stopped session has nothing wired";
}

// The profile switch and its rules, one row each.
TEST_F(SessionTest, ProfileSwitchAppliesItsRules) {
    struct Case {
        const char* what;
        SessionPage before;
        const char* to;
        bool pianoShownAfter;
        int deckGainApplications;
    };
    const Case cases[] = {
        {"to Piano from the board: the piano page opens", SessionPage::Soundboard, "Piano", true,
         0},
        {"away from Piano: the piano page stays, its song and keys stop", SessionPage::Piano,
         "Other", true, 0},
        {"from the board to another profile: nothing opens", SessionPage::Soundboard, "Other",
         false, 0},
        {"while the DJ page shows: the decks' gains apply once", SessionPage::Dj, "Other", false,
         1},
        {"to Piano from the DJ page: the piano replaces it", SessionPage::Dj, "Piano", true, 1},
    };
    // Each row writes last_profile.txt and starts a fresh session, so every switch begins from
    // Default; the session is reset at the end of the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("memes_data/last_profile.txt", "Default");
        Session& s = Start();
        ASSERT_TRUE(s.ShowPage(c.before));
        PianoPageState& piano = *s.PianoModel();
        // Simulates a running song and a held key so the switch can be seen to stop both.
        piano.playing = true; // a song runs and a key is held
        piano.computerDown[0] = true;
        ASSERT_TRUE(s.SwitchProfile(c.to));
        EXPECT_EQ(s.Profiles()->CurrentProfileName(), c.to);
        EXPECT_EQ(s.Nav().pianoShown, c.pianoShownAfter);
        EXPECT_FALSE(piano.playing) << "any switch leaves the piano page";
        EXPECT_FALSE(piano.computerDown[0]);
        EXPECT_EQ(s.DeckGainApplications(), c.deckGainApplications);
        // The decks count as shown only when the DJ page is shown and the piano page is not over
        // it.
        EXPECT_EQ(s.Dj()->Shown(), s.Nav().djShown && !s.Nav().pianoShown);
        session.reset();
    }
}

TEST_F(SessionTest, StartingInThePianoProfileOpensThePianoPage) {
    WriteFile("memes_data/last_profile.txt", "Piano");
    Session& s = Start();
    EXPECT_EQ(s.Profiles()->CurrentProfileName(), "Piano");
    EXPECT_TRUE(s.Nav().pianoShown);
    // A path-like name is refused and the current profile stays.
    EXPECT_FALSE(s.SwitchProfile("../Other")) << "not a profile name";
    EXPECT_EQ(s.Profiles()->CurrentProfileName(), "Piano");
}

// The language lives in settings.dat for users without language.txt; a key edit must not turn
// it into English.
TEST_F(SessionTest, TheInterfaceLanguageSurvivesAKeyEditAndARestart) {
    AddClip("Default", kQ, "q.wav", "VI");
    {
        Session& s = Start();
        EXPECT_EQ(s.Prefs().language, UiLanguage::Vi);
        // Clips load asynchronously; editing before they finish could race the load.
        ASSERT_TRUE(s.Slots()->WaitUntilIdle(std::chrono::seconds(10)));
        s.Operations()->selected = kQ;
        s.Operations()->stepSelectedVolume(-0.1f);
        session.reset(); // exit: every settings file is on the disk
    }
    // rfind at position 0 tests that the file starts with the LANG line.
    EXPECT_EQ(ReadFile("profiles/Default/settings.dat").rfind("LANG=VI\r\n", 0), 0u)
        << ReadFile("profiles/Default/settings.dat");
    // The language stays in settings.dat and is not moved to language.txt.
    EXPECT_FALSE(fs::exists("memes_data/language.txt"));
    Session& s = Start();
    EXPECT_EQ(s.Prefs().language, UiLanguage::Vi);
    s.SetLanguage(UiLanguage::En);
    session.reset();
    EXPECT_EQ(ReadFile("profiles/Default/settings.dat").rfind("LANG=EN\r\n", 0), 0u);
    EXPECT_EQ(ReadFile("memes_data/language.txt"), "EN\n");
}

// A disk that takes 200 ms per file: the thread that dispatches keys never writes one, and the
// last value is what the file holds after exit.
TEST_F(SessionTest, VolumeHotkeysNeverWaitOnTheDisk) {
    AddClip("Default", kQ, "q.wav");
    std::mutex lock;
    std::set<std::thread::id> writers;
    int writes = 0;
    // Each write sleeps 200 ms, then records its thread and count under the lock before writing
    // atomically.
    LatestFileWriter slowDisk([&](const fs::path& path, std::string_view bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard hold(lock);
        writers.insert(std::this_thread::get_id());
        ++writes;
        return WriteFileBytesAtomically(path, bytes);
    });
    Session& s = Start();
    ASSERT_TRUE(s.Slots()->WaitUntilIdle(std::chrono::seconds(10)));
    // Installed after the clips load, so only writes caused by the keys pass through the slow
    // writer.
    InstallSettingsWriter(&slowDisk);
    s.Operations()->selected = kQ;

    const auto key = [&](uint8_t vk, bool down) {
        KeyEvent e;
        e.vk = vk;
        e.down = down;
        s.DispatchKeyWord(PackKeyEvent(e));
    };
    // 20 presses of "-", then "=" held for 2 s of repeats.
    for (int i = 0; i < 20; ++i) {
        key(kMinusVk, true);
        key(kMinusVk, false);
    }
    key(kEqualVk, true);
    const uint64_t t0 = UptimeMs();
    // Ticks every 17 ms for 2 s, about 118 calls, so held-key repeats step the volume many times.
    for (uint64_t t = t0; t < t0 + 2000; t += 17)
        s.RunKeys(t);
    key(kEqualVk, false);
    // Read before exit, so the file can be compared with the last value the keys set.
    const float expected = s.Slots()->SlotAssignment(kQ).volume;

    session.reset(); // exit flushes the writer
    // Uninstalled once the session is gone, because slowDisk is a local that dies with the test.
    InstallSettingsWriter(nullptr);
    {
        std::lock_guard hold(lock);
        EXPECT_GT(writes, 0);
        EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u)
            << "a settings file was written on the thread that dispatches keys";
    }
    // The row holds the file name followed by the volume, formatted as the writer formats it.
    const std::string field = "q.wav|" + FormatSettingsNumber(expected) + "|";
    const std::string saved = ReadFile("profiles/Default/settings.dat");
    EXPECT_NE(saved.find(field), std::string::npos) << saved << " should hold " << field;
    // Guards against a pass where the keys changed nothing and the default 1 was simply saved.
    EXPECT_NE(expected, 1.0f) << "the keys changed the volume";
}

// A worker's play request takes the same route as a key: on the DJ page the deck takes it.
TEST_F(SessionTest, APlayRequestGoesThroughTheDecksLikeAKey) {
    AddClip("Default", kW, "w.wav");
    Session& s = Start();
    ASSERT_TRUE(s.Slots()->WaitUntilIdle(std::chrono::seconds(10)));
    ASSERT_TRUE(s.ShowPage(SessionPage::Dj));
    ASSERT_TRUE(s.Dj()->Shown());
    s.PlayRequest(kW);
    // Deck A is the active deck here and takes the request instead of the board.
    EXPECT_EQ(s.Dj()->DeckSlot(kDeckA), kW) << "the active deck took the press";
    EXPECT_TRUE(s.Slots()->QuerySlot(kW, false).playing);
}

TEST_F(SessionTest, TheFirstRunSwitchesHaveOneOwner) {
    Session& s = Start();
    s.SetAutoStop(false);
    EXPECT_FALSE(s.Slots()->AutoStop());
    EXPECT_FALSE(s.Keys().shortcuts.switches.autoStop);
    s.SetHearMusic(false);
    EXPECT_FALSE(s.Engine()->HearMusic());
    s.SetKeyboardPlayback(false);
    EXPECT_FALSE(s.Keys().shortcuts.switches.keyboard);
    // The DJ page keeps stop-previous off while it shows and gives the user's value back.
    s.SetAutoStop(true);
    ASSERT_TRUE(s.ShowPage(SessionPage::Dj));
    EXPECT_FALSE(s.Slots()->AutoStop());
    ASSERT_TRUE(s.ShowPage(SessionPage::Soundboard));
    EXPECT_TRUE(s.Slots()->AutoStop());
}

TEST_F(SessionTest, SigningOutClosesTheDjPageAndStopsTheDecks) {
    AddClip("Default", kW, "w.wav");
    Session& s = Start();
    ASSERT_TRUE(s.Slots()->WaitUntilIdle(std::chrono::seconds(10)));
    ASSERT_TRUE(s.ShowPage(SessionPage::Dj));
    s.PlayRequest(kW);
    ASSERT_TRUE(s.Slots()->QuerySlot(kW, false).playing);
    // The call the test names signing out; it must close the DJ page, leave DJ mode and stop the
    // decks.
    s.SetAccountState(true, false);
    EXPECT_FALSE(s.Nav().djShown);
    EXPECT_FALSE(s.Dj()->Shown());
    EXPECT_FALSE(s.Slots()->DjMode());
    EXPECT_FALSE(s.Slots()->QuerySlot(kW, false).playing) << "the decks stop";
    EXPECT_FALSE(s.ShowPage(SessionPage::Piano)) << "locked until a sign-in";
}

TEST_F(SessionTest, EmptyingAKeyKeepsItsVolume) {
    AddClip("Default", kQ, "q.wav");
    Session& s = Start();
    ASSERT_TRUE(s.Slots()->WaitUntilIdle(std::chrono::seconds(10)));
    // The volume is set to 0.4 so that removing the clip can be shown to keep it.
    s.Slots()->SetSlotVolume(kQ, 0.4f, true);
    s.Operations()->removeFromKey(kQ);
    EXPECT_FALSE(s.Slots()->SlotAssignment(kQ).HoldsSound());
    EXPECT_FLOAT_EQ(s.Slots()->SlotAssignment(kQ).volume, 0.4f);
}

} // namespace
} // namespace zuvio
