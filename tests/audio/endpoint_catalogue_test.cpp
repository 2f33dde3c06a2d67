// Endpoint catalogue over a fake sound system: name rules, lists, automatic choices,
// vanished headphones, the default-output suggestion and the diagnostic texts.

#include "app/audio/endpoint_diagnostic.h"
#include "app/audio/endpoint_names.h"
#include "app/audio/endpoint_rescan.h"
#include "app/shell/settings_files.h"
#include "tests/audio/fake_device_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zuvio {
namespace {

using test::Endpoint;
using test::FakeFactory;
using test::FakeSoundSystem;

TEST(EndpointNames, ClassifyByName) {
    struct Case {
        const char* name;
        const char* interfaceName;
        bool own;
        bool cable;
        bool virtualMic;
    };
    const Case cases[] = {
        {"Zuvio Virtual Cable Input", "", true, true, true},
        {"Speakers", "ZUVIO VIRTUAL MICROPHONE driver", true, true, true},
        {"CABLE Input (VB-Audio Virtual Cable)", "", false, true, true},
        {"cable in 16ch", "", false, true, true},
        {"Cable Output", "", false, true, true},
        {"Line (VB-Audio Cable A)", "", false, true, true},
        {"My VB-CABLE thing", "", false, true, true},
        {"VoiceMeeter Input", "", false, true, true},
        {"Line 1 (Virtual Audio Cable)", "", false, true, true},
        // the interface name decides when it is set
        {"CABLE Input (VB-Audio Virtual Cable)", "Realtek HD Audio", false, false, false},
        {"Speakers", "", false, false, false},
        {"Cables and more", "", false, false, false},
        {"Microphone (Voicemod Virtual Audio Device)", "", false, false, true},
        {"Virtual Microphone", "NVIDIA Broadcast", false, false, true},
        {kDefaultEndpointName, "", false, false, false},
    };
    for (const Case& c : cases) {
        const AudioEndpoint e = Endpoint("id", c.name, false, c.interfaceName);
        EXPECT_EQ(IsZuvioCableEndpoint(e), c.own) << c.name << " / " << c.interfaceName;
        EXPECT_EQ(IsVirtualCable(e), c.cable) << c.name << " / " << c.interfaceName;
        EXPECT_EQ(IsVirtualMicrophone(e), c.virtualMic) << c.name << " / " << c.interfaceName;
    }
}

TEST(EndpointNames, LowerCasingLeavesUtf8Alone) {
    EXPECT_EQ(LowerAscii("Mặc ĐỊNH ABC"), "mặc ĐỊnh abc");
    EXPECT_TRUE(IsZuvioCable("Loa — ZUVIO Virtual Cable Input"));
}

// A table of endpoint sets and the automatic choices they lead to.
TEST(EndpointCatalogue, AutomaticChoices) {
    const AudioEndpoint own = Endpoint("own", "Zuvio Virtual Cable Input");
    const AudioEndpoint vb = Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)");
    const AudioEndpoint meeter = Endpoint("vm", "VoiceMeeter Input");
    const AudioEndpoint speakers = Endpoint("spk", "Speakers");
    const AudioEndpoint usb = Endpoint("usb", "USB Headset");
    const AudioEndpoint usbDefault = Endpoint("usb", "USB Headset", true);
    const AudioEndpoint ownDefault = Endpoint("own", "Zuvio Virtual Cable Input", true);
    struct Case {
        const char* what;
        std::vector<AudioEndpoint> render;
        int cable;
        int headphones;
    };
    const Case cases[] = {
        {"VB-CABLE wins over our own cable listed first", {own, vb, speakers}, 2, 3},
        {"first cable when none is 'cable input ('", {meeter, own, speakers}, 1, 3},
        {"default non-cable output as headphones", {speakers, own, usbDefault}, 2, 3},
        {"a default cable is not taken as headphones", {ownDefault, speakers, usb}, 1, 2},
        {"only cables: pseudo-entry headphones", {own, vb}, 2, 0},
        {"nothing at all", {}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto list = BuildEndpointList(c.render, true);
        EXPECT_EQ(AutomaticCableChoice(list), c.cable) << c.what;
        EXPECT_EQ(AutomaticDeviceChoice(list), c.headphones) << c.what;
    }
}

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The remembered-headphones file is relative to the data directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("zuvio-audio-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "memes_data");
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        system.scan.render = {Endpoint("own_cable", "Zuvio Virtual Cable Input"),
                              Endpoint("spk", "Speakers", true), Endpoint("usb", "USB Headset")};
        system.scan.capture = {Endpoint("usb_mic", "USB Mic", true),
                               Endpoint("own_mic", "Zuvio Virtual Microphone")};
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::optional<std::string> MonitorFile() { return ReadMonitorEndpointFile(); }

    FakeSoundSystem system;
    std::filesystem::path dir_, old_;
};

TEST_F(CatalogueTest, ScanBuildsListsAndSelects) {
    system.scan.render.push_back(Endpoint(std::string(256, 'x'), "Too long id"));
    system.scan.render.push_back(Endpoint("", "No id"));
    system.scan.inactiveRender = {Endpoint("vb_off", "CABLE Input (VB-Audio Virtual Cable)")};
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    const EndpointCatalogue& cat = engine.catalogue;

    ASSERT_EQ(cat.renderList.size(), 4u);
    EXPECT_EQ(cat.renderList[0].name, kDefaultEndpointName);
    EXPECT_TRUE(cat.renderList[0].id.empty());
    EXPECT_FALSE(IsVirtualCable(cat.renderList[0]));
    ASSERT_EQ(cat.captureList.size(), 3u);
    EXPECT_EQ(cat.cable, 1);
    EXPECT_EQ(cat.headphones, 2);
    EXPECT_EQ(cat.microphone, 1);
    EXPECT_TRUE(cat.cableFound);
    EXPECT_FALSE(cat.vbCablePresent); // the VB cable is inactive, so not listed
    EXPECT_EQ(cat.inactiveCableName, "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_EQ(cat.virtualMicName, "Zuvio Virtual Microphone");
}

TEST_F(CatalogueTest, RescanWithoutAutoSelectKeepsChoicesByIdAndLeavesNewOnesEmpty) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_EQ(engine.catalogue.cable, 0);
    EXPECT_EQ(engine.catalogue.headphones, 0);

    ASSERT_TRUE(RescanEndpoints(engine, true));
    engine.catalogue.headphones = 3; // usb
    // A new device at the front moves every index; the choices follow their ids.
    system.scan.render.insert(system.scan.render.begin(), Endpoint("hdmi", "HDMI"));
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_EQ(engine.catalogue.renderList[engine.catalogue.headphones].id, "usb");
    EXPECT_EQ(engine.catalogue.renderList[engine.catalogue.cable].id, "own_cable");
}

TEST_F(CatalogueTest, FailedEnumerationChangesNothing) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    const auto before = engine.catalogue.renderList.size();
    system.enumerateFails = true;
    system.scan.render.clear();
    EXPECT_FALSE(RescanEndpoints(engine, true));
    EXPECT_EQ(engine.catalogue.renderList.size(), before);
    EXPECT_EQ(engine.catalogue.cable, 1);
}

TEST_F(CatalogueTest, VanishedHeadphonesAreTakenAgainWhenTheyReturn) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    ASSERT_TRUE(SelectHeadphones(engine, 3)); // usb, starts the devices
    ASSERT_TRUE(engine.IsRunning());
    ASSERT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(MonitorFile(), "usb");

    // Unplugged: its stream dies, the rescan remembers it and selects nothing.
    const AudioEndpoint usb = system.scan.render[2];
    system.Headphones()->Lose();
    system.scan.render.pop_back();
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_EQ(engine.catalogue.headphones, -1);
    EXPECT_EQ(engine.catalogue.pendingHeadphonesId, "usb");
    EXPECT_FALSE(engine.HeadphonesRunning());
    // Something else changes meanwhile: still waiting for the same headphones.
    system.scan.render.push_back(Endpoint("hdmi", "HDMI"));
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_EQ(engine.catalogue.headphones, -1);

    // Plugged back: re-selected and re-opened without the user.
    system.scan.render.push_back(usb);
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_TRUE(engine.catalogue.pendingHeadphonesId.empty());
    ASSERT_EQ(engine.catalogue.headphones, 4);
    EXPECT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(system.Headphones()->request.playbackId, "usb");
}

TEST_F(CatalogueTest, ReturningHeadphonesThatCannotOpenStayPending) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    ASSERT_TRUE(SelectHeadphones(engine, 3));
    const AudioEndpoint usb = system.scan.render[2];
    system.scan.render.pop_back();
    ASSERT_TRUE(RescanEndpoints(engine, false));
    system.scan.render.push_back(usb);
    system.failOpen.insert("usb");
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_EQ(engine.catalogue.headphones, -1);
    EXPECT_EQ(engine.catalogue.pendingHeadphonesId, "usb");
    EXPECT_TRUE(SaveMonitorEndpoint(engine.catalogue));
    EXPECT_EQ(MonitorFile(), "usb");
}

TEST_F(CatalogueTest, SelectHeadphonesRefusesCablesAndFailedDevices) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    EXPECT_FALSE(SelectHeadphones(engine, 1)); // the cable
    EXPECT_FALSE(SelectHeadphones(engine, 9));
    EXPECT_FALSE(SelectHeadphones(engine, -1));
    // Stopped devices: the start must bring the headphones up, or it is undone.
    system.failStart.insert("usb");
    EXPECT_FALSE(SelectHeadphones(engine, 3));
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(MonitorFile().has_value());
    // 0 takes the automatic choice (the default "Speakers").
    EXPECT_TRUE(SelectHeadphones(engine, 0));
    EXPECT_EQ(engine.catalogue.headphones, 2);
    EXPECT_EQ(MonitorFile(), "spk");
}

TEST_F(CatalogueTest, RememberedHeadphones) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    ApplyRememberedHeadphones(engine.catalogue, std::string("usb"));
    EXPECT_EQ(engine.catalogue.headphones, 3);
    ApplyRememberedHeadphones(engine.catalogue, std::string("own_cable")); // a cable: ignored
    ApplyRememberedHeadphones(engine.catalogue, std::string("gone"));
    ApplyRememberedHeadphones(engine.catalogue, std::nullopt);
    EXPECT_EQ(engine.catalogue.headphones, 3);
}

TEST_F(CatalogueTest, DefaultOutputChangeSuggestsHeadphones) {
    AudioEngine engine(FakeFactory(system));
    ASSERT_TRUE(RescanEndpoints(engine, true));
    EndpointCatalogue& cat = engine.catalogue;
    CheckDefaultOutput(cat, true);
    EXPECT_EQ(cat.lastDefaultOutputId, "spk");
    EXPECT_TRUE(cat.suggestedHeadphonesId.empty());

    // Default moves to a cable: no offer.
    system.scan.render[0].isDefault = true;
    system.scan.render[1].isDefault = false;
    ASSERT_TRUE(RescanEndpoints(engine, false));
    CheckDefaultOutput(cat, false);
    EXPECT_TRUE(cat.suggestedHeadphonesId.empty());

    // Default moves to the USB headset, which is not the current headphones: offered.
    system.scan.render[0].isDefault = false;
    system.scan.render[2].isDefault = true;
    ASSERT_TRUE(RescanEndpoints(engine, false));
    cat.headphonesFailed = true;
    CheckDefaultOutput(cat, false);
    EXPECT_EQ(cat.suggestedHeadphonesId, "usb");
    EXPECT_FALSE(cat.headphonesFailed);
    EXPECT_EQ(SuggestedHeadphonesIndex(cat), 3);
    // The same default again changes nothing.
    CheckDefaultOutput(cat, false);
    EXPECT_EQ(cat.suggestedHeadphonesId, "usb");

    DeclineHeadphonesSuggestion(cat);
    EXPECT_TRUE(cat.suggestedHeadphonesId.empty());
    EXPECT_EQ(MonitorFile(), "spk");
}

TEST(EndpointDiagnostic, FirstRuleThatAppliesWins) {
    auto catalogueWith = [](std::vector<AudioEndpoint> render, int cable) {
        EndpointCatalogue cat;
        cat.renderList = BuildEndpointList(render, true);
        cat.captureList =
            BuildEndpointList({Endpoint("own_mic", "Zuvio Virtual Microphone")}, true);
        cat.cable = cable;
        cat.cableFound = AutomaticCableChoice(cat.renderList) > 0;
        return cat;
    };
    const AudioEndpoint own = Endpoint("own", "Zuvio Virtual Cable Input");
    const AudioEndpoint vb = Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)");
    const AudioEndpoint spk = Endpoint("spk", "Speakers");

    EndpointCatalogue disabled = catalogueWith({spk}, 0);
    disabled.inactiveCableName = "CABLE Input";
    disabled.virtualMicName = "CABLE Output";
    EndpointCatalogue seenMic = catalogueWith({spk}, 0);
    seenMic.virtualMicName = "CABLE Output";

    DeviceFacts running;
    running.duplexRunning = true;
    running.duplexPlaybackId = "own";
    DeviceFacts runningVb = running;
    runningVb.duplexPlaybackId = "vb";
    DeviceFacts ownMic = running;
    ownMic.runningMicIsOwnVirtualMic = true;
    DeviceFacts stopped;
    DeviceFacts setup;
    setup.firstRunSetupNeeded = true;
    DeviceFacts noServer;
    noServer.soundServer = false;

    struct Case {
        const char* what;
        EndpointCatalogue cat;
        DeviceFacts facts;
        const char* english; // nullptr = no message
        const char* vietnamese;
    };
    const Case cases[] = {
        {"no server", catalogueWith({own}, 1), noServer,
         "No sound server is running. Start PulseAudio or PipeWire, then rescan.",
         "Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire rồi quét lại."},
        {"disabled cable", disabled, running,
         "Playback device CABLE Input is unavailable. Enable it in the system sound settings.",
         "Đầu phát CABLE Input chưa hoạt động. Hãy bật thiết bị trong cài đặt âm thanh của hệ "
         "thống."},
        {"recording side only", seenMic, running,
         "The system lists the recording device CABLE Output, but Zuvio found no compatible "
         "playback device. Check the playback devices in the system sound settings.",
         "Hệ thống thấy đầu thu CABLE Output, nhưng Zuvio chưa thấy đầu phát tương thích. Hãy "
         "kiểm tra mục đầu phát trong cài đặt âm thanh của hệ thống."},
        {"pseudo-entry cable", catalogueWith({own, spk}, 0), running,
         "Select Zuvio Virtual Cable Input or CABLE Input.",
         "Chọn Zuvio Virtual Cable Input hoặc CABLE Input."},
        {"speakers as cable", catalogueWith({own, spk}, 2), running,
         "Select Zuvio Virtual Cable Input or CABLE Input.",
         "Chọn Zuvio Virtual Cable Input hoặc CABLE Input."},
        {"devices stopped", catalogueWith({own}, 1), stopped,
         "Could not open the virtual mic playback device. Rescan and select the device again.",
         "Chưa mở được đầu phát mic ảo. Hãy quét lại rồi chọn lại thiết bị."},
        {"plays elsewhere", catalogueWith({own, vb}, 1), runningVb,
         "Could not open the virtual mic playback device. Rescan and select the device again.",
         "Chưa mở được đầu phát mic ảo. Hãy quét lại rồi chọn lại thiết bị."},
        {"stopped during first-run setup", catalogueWith({own}, 1), setup,
         "In your game or Discord, select Zuvio Virtual Microphone.",
         "Trong game hoặc Discord, chọn Zuvio Virtual Microphone."},
        {"VB cable in use", catalogueWith({own, vb}, 2), runningVb, nullptr, nullptr},
        {"own cable, real mic", catalogueWith({own}, 1), running,
         "In your game or Discord, select Zuvio Virtual Microphone.",
         "Trong game hoặc Discord, chọn Zuvio Virtual Microphone."},
        {"own cable, own mic", catalogueWith({own}, 1), ownMic,
         "Select a physical microphone to send your voice through the Zuvio cable.",
         "Chọn mic vật lý ở mục Micro để gửi giọng nói qua cáp Zuvio."},
    };
    for (const Case& c : cases) {
        const auto en = EndpointDiagnostic(c.cat, c.facts, UiLanguage::En);
        const auto vi = EndpointDiagnostic(c.cat, c.facts, UiLanguage::Vi);
        if (!c.english) {
            EXPECT_FALSE(en.has_value()) << c.what;
            EXPECT_FALSE(vi.has_value()) << c.what;
            continue;
        }
        EXPECT_EQ(en.value_or("<none>"), c.english) << c.what;
        EXPECT_EQ(vi.value_or("<none>"), c.vietnamese) << c.what;
    }
}

TEST(EndpointDiagnostic, DeviceNameIsNotAFormat) {
    EndpointCatalogue cat;
    cat.inactiveCableName = "CABLE %s%n Input";
    const auto text = EndpointDiagnostic(cat, DeviceFacts{}, UiLanguage::En);
    EXPECT_EQ(text.value_or(""),
              "Playback device CABLE %s%n Input is unavailable. Enable it in the system sound "
              "settings.");
}

} // namespace
} // namespace zuvio
