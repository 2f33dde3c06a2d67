// Endpoint catalogue and device policy over a fake sound system: name rules, lists,
// automatic choices, selections kept by id, vanished devices kept pending until they return
// (headphones, microphone, cable; also across a sound-server restart) and the default-output
// suggestion.

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_names.h"
#include "tests/audio/fake_device_backend.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

using test::Endpoint;
using test::FakeFactory;
using test::FakeSoundSystem;

// Checks how endpoint names are classified and how AudioDevices keeps its catalogue in step with a
// scripted sound system. FakeSoundSystem holds the scan that enumeration returns, plus switches
// that make enumeration, opening or starting fail. FakeFactory hands the system to an AudioEngine,
// so each test edits system.scan, kills a stream with Lose() and calls Rescan to see what the
// catalogue and engine do. Choices are stored as endpoint ids. A chosen device missing from a scan
// becomes a pending id and is taken back by a later rescan that finds it and can open it. Built
// lists start with a pseudo-entry for the default device at index 0.
TEST(EndpointNames, ClassifyByName) {
    struct Case {
        const char* name;
        const char* interfaceName;
        bool own;
        bool cable;
        bool virtualMic;
    };
    // Rows are {name, interface name, own, cable, virtual mic}. Our own endpoint counts as all
    // three, and every virtual cable here also counts as a virtual microphone, but some virtual
    // microphones are not cables. "Cables and more" shows that the word cable alone is not enough.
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
        // Endpoint builds an endpoint from an id, a name, a default flag and an interface name.
        const AudioEndpoint e = Endpoint("id", c.name, false, c.interfaceName);
        EXPECT_EQ(IsZuvioCableEndpoint(e), c.own) << c.name << " / " << c.interfaceName;
        EXPECT_EQ(IsVirtualCable(e), c.cable) << c.name << " / " << c.interfaceName;
        EXPECT_EQ(IsVirtualMicrophone(e), c.virtualMic) << c.name << " / " << c.interfaceName;
    }
}

TEST(EndpointNames, LowerCasingLeavesUtf8Alone) {
    // Only ASCII A–Z are lowered: "ĐỊNH" keeps its multibyte letters, and only its "NH" becomes
    // "nh".
    EXPECT_EQ(LowerAscii("Mặc ĐỊNH ABC"), "mặc ĐỊnh abc");
    // The cable check matches regardless of case inside a longer name that has UTF-8 text before
    // it.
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
    // BuildEndpointList puts the default pseudo-entry first, so indices shift by one. In the first
    // row the list is default, own, vb, speakers, which gives cable 2 (vb) and headphones 3
    // (speakers). With an empty list both choices fall on the pseudo-entry at 0.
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
        // Our cable and two outputs that are not cables, with Speakers as the system default; on
        // the capture side USB Mic is the default, beside our virtual microphone.
        system.scan.render = {Endpoint("own_cable", "Zuvio Virtual Cable Input"),
                              Endpoint("spk", "Speakers", true), Endpoint("usb", "USB Headset")};
        system.scan.capture = {Endpoint("usb_mic", "USB Mic", true),
                               Endpoint("own_mic", "Zuvio Virtual Microphone")};
    }
    FakeSoundSystem system;
};

TEST_F(CatalogueTest, ScanBuildsListsAndSelects) {
    // An id of 256 characters and an empty id are both left out, and the inactive cable is
    // recorded only by name. Four render entries remain: the pseudo-entry and the three from
    // SetUp.
    system.scan.render.push_back(Endpoint(std::string(256, 'x'), "Too long id"));
    system.scan.render.push_back(Endpoint("", "No id"));
    system.scan.inactiveRender = {Endpoint("vb_off", "CABLE Input (VB-Audio Virtual Cable)")};
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    const EndpointCatalogue& cat = devices.catalogue;

    ASSERT_EQ(cat.renderList.size(), 4u);
    EXPECT_EQ(cat.renderList[0].name, kDefaultEndpointName);
    EXPECT_TRUE(cat.renderList[0].id.empty());
    EXPECT_FALSE(IsVirtualCable(cat.renderList[0]));
    ASSERT_EQ(cat.captureList.size(), 3u);
    EXPECT_EQ(cat.cableId, "own_cable");
    // Rescan(true) applies the automatic choices: the default output that is not a cable as
    // headphones, and the default capture device as microphone.
    EXPECT_EQ(cat.headphonesId, "spk");
    EXPECT_EQ(cat.microphoneId, "usb_mic");
    EXPECT_TRUE(cat.cableFound);
    EXPECT_FALSE(cat.vbCablePresent); // the VB cable is inactive, so not listed
    EXPECT_EQ(cat.inactiveCableName, "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_EQ(cat.virtualMicName, "Zuvio Virtual Microphone");
}

TEST_F(CatalogueTest, RescanWithoutAutoSelectKeepsChoicesByIdAndLeavesNewOnesEmpty) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    // Rescan(false) makes no automatic choice, so a first scan leaves both ids empty.
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.cableId, "");
    EXPECT_EQ(devices.catalogue.headphonesId, "");

    ASSERT_TRUE(devices.Rescan(true));
    devices.catalogue.headphonesId = "usb";
    // A new device at the front moves every index; the choices are ids and stay.
    system.scan.render.insert(system.scan.render.begin(), Endpoint("hdmi", "HDMI"));
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.headphonesId, "usb");
    EXPECT_EQ(devices.catalogue.cableId, "own_cable");
    // With the pseudo-entry and HDMI in front, usb sits at index 4: default, hdmi, own_cable, spk,
    // usb.
    EXPECT_EQ(FindEndpointById(devices.catalogue.renderList, "usb"), 4);
    // A device that is gone falls back to the pseudo-entry.
    system.scan.render.erase(system.scan.render.begin() + 1); // own_cable
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.cableId, "");
}

TEST_F(CatalogueTest, FailedEnumerationChangesNothing) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    const auto before = devices.catalogue.renderList.size();
    // enumerateFails makes the fake enumeration fail. Rescan then returns false and keeps the
    // previous lists and choices, even though the scan was cleared.
    system.enumerateFails = true;
    system.scan.render.clear();
    EXPECT_FALSE(devices.Rescan(true));
    EXPECT_EQ(devices.catalogue.renderList.size(), before);
    EXPECT_EQ(devices.catalogue.cableId, "own_cable");
}

TEST_F(CatalogueTest, VanishedHeadphonesAreTakenAgainWhenTheyReturn) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    ASSERT_TRUE(devices.SelectHeadphones("usb")); // starts the devices
    ASSERT_TRUE(engine.IsRunning());
    ASSERT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(engine.HeadphonesId(), "usb");
    EXPECT_EQ(devices.HeadphonesToRemember(), "usb");

    // Unplugged: its stream dies, the rescan remembers it and selects nothing.
    const AudioEndpoint usb = system.scan.render[2];
    // Lose() kills the headphone stream, as unplugging the device would.
    system.Headphones()->Lose();
    system.scan.render.pop_back();
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.headphonesId, "");
    EXPECT_EQ(devices.catalogue.pendingHeadphonesId, "usb");
    EXPECT_FALSE(engine.HeadphonesRunning());
    // Something else changes meanwhile: still waiting for the same headphones.
    system.scan.render.push_back(Endpoint("hdmi", "HDMI"));
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.headphonesId, "");

    // Plugged back: re-selected and re-opened without the user.
    system.scan.render.push_back(usb);
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_TRUE(devices.catalogue.pendingHeadphonesId.empty());
    ASSERT_EQ(devices.catalogue.headphonesId, "usb");
    EXPECT_TRUE(engine.HeadphonesRunning());
    // The reopened headphone stream requests usb again.
    EXPECT_EQ(system.Headphones()->request.playbackId, "usb");
}

TEST_F(CatalogueTest, ReturningHeadphonesThatCannotOpenStayPending) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    ASSERT_TRUE(devices.SelectHeadphones("usb"));
    const AudioEndpoint usb = system.scan.render[2];
    system.scan.render.pop_back();
    ASSERT_TRUE(devices.Rescan(false));
    system.scan.render.push_back(usb);
    // failOpen makes opening usb fail. The returning device stays pending and remains the one to
    // remember instead of being replaced.
    system.failOpen.insert("usb");
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.headphonesId, "");
    EXPECT_EQ(devices.catalogue.pendingHeadphonesId, "usb");
    EXPECT_EQ(devices.HeadphonesToRemember(), "usb");
}

TEST_F(CatalogueTest, SelectHeadphonesRefusesCablesAndFailedDevices) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    devices.catalogue.headphonesId.clear();
    EXPECT_FALSE(devices.SelectHeadphones("own_cable")); // the cable
    EXPECT_FALSE(devices.SelectHeadphones("not_listed"));
    // Stopped devices: the start must bring the headphones up, or it is undone.
    system.failStart.insert("usb");
    EXPECT_FALSE(devices.SelectHeadphones("usb"));
    EXPECT_FALSE(engine.IsRunning());
    // Once the start is undone there is no headphones choice to remember.
    EXPECT_FALSE(devices.HeadphonesToRemember().has_value());
    // An empty id takes the automatic choice (the default "Speakers").
    EXPECT_TRUE(devices.SelectHeadphones(""));
    EXPECT_EQ(devices.catalogue.headphonesId, "spk");
    EXPECT_EQ(devices.HeadphonesToRemember(), "spk");
}

TEST_F(CatalogueTest, RememberedHeadphones) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    devices.ApplyRememberedHeadphones(std::string("usb"));
    EXPECT_EQ(devices.catalogue.headphonesId, "usb");
    // Cables, unknown ids and an empty optional are all ignored, so the earlier usb choice stays
    // in place.
    devices.ApplyRememberedHeadphones(std::string("own_cable")); // a cable: ignored
    devices.ApplyRememberedHeadphones(std::string("gone"));
    devices.ApplyRememberedHeadphones(std::nullopt);
    EXPECT_EQ(devices.catalogue.headphonesId, "usb");
}

TEST_F(CatalogueTest, DefaultOutputChangeSuggestsHeadphones) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    EndpointCatalogue& cat = devices.catalogue;
    // The first check, with true, only records the current default spk as the baseline and offers
    // nothing.
    devices.CheckDefaultOutput(true);
    EXPECT_EQ(cat.lastDefaultOutputId, "spk");
    EXPECT_TRUE(cat.suggestedHeadphonesId.empty());

    // Default moves to a cable: no offer.
    system.scan.render[0].isDefault = true;
    system.scan.render[1].isDefault = false;
    ASSERT_TRUE(devices.Rescan(false));
    devices.CheckDefaultOutput(false);
    EXPECT_TRUE(cat.suggestedHeadphonesId.empty());

    // Default moves to the USB headset, which is not the current headphones: offered.
    system.scan.render[0].isDefault = false;
    system.scan.render[2].isDefault = true;
    ASSERT_TRUE(devices.Rescan(false));
    devices.CheckDefaultOutput(false);
    EXPECT_EQ(cat.suggestedHeadphonesId, "usb");
    ASSERT_NE(SuggestedHeadphones(cat), nullptr);
    EXPECT_EQ(SuggestedHeadphones(cat)->id, "usb");
    // The same default again changes nothing.
    devices.CheckDefaultOutput(false);
    EXPECT_EQ(cat.suggestedHeadphonesId, "usb");

    // Declining clears the offer without changing the headphones, which stay spk.
    devices.DeclineHeadphonesSuggestion();
    EXPECT_TRUE(cat.suggestedHeadphonesId.empty());
    EXPECT_EQ(devices.HeadphonesToRemember(), "spk");
}

// The user's three choices, none of them what the automatic choice would take.
class PendingChoicesTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // line_in is added so that the user's microphone differs from the default usb_mic. The
        // full scan is then saved for tests that empty it and restore it.
        system.scan.capture.push_back(Endpoint("line_in", "Line In"));
        full = system.scan;
    }
    void ChooseAndStart(AudioDevices& devices) {
        ASSERT_TRUE(devices.Rescan(true));
        // SetSelections takes the cable, microphone and headphones ids in that order.
        devices.SetSelections("own_cable", "line_in", "usb");
        ASSERT_TRUE(devices.Start());
        ExpectStreamsOnTheChoices(devices);
    }
    void ExpectStreamsOnTheChoices(AudioDevices& devices) {
        const EndpointCatalogue& cat = devices.catalogue;
        EXPECT_EQ(cat.cableId, "own_cable");
        EXPECT_EQ(cat.microphoneId, "line_in");
        EXPECT_EQ(cat.headphonesId, "usb");
        EXPECT_TRUE(cat.pendingCableId.empty());
        EXPECT_TRUE(cat.pendingMicrophoneId.empty());
        EXPECT_TRUE(cat.pendingHeadphonesId.empty());
        ASSERT_TRUE(devices.Engine().IsRunning());
        // The duplex stream plays to the cable and captures from the microphone, while the
        // headphones run as a second stream.
        ASSERT_NE(system.Duplex(), nullptr);
        EXPECT_EQ(system.Duplex()->request.playbackId, "own_cable");
        EXPECT_EQ(system.Duplex()->request.captureId, "line_in");
        EXPECT_TRUE(devices.Engine().HeadphonesRunning());
        EXPECT_EQ(devices.Engine().HeadphonesId(), "usb");
        EXPECT_EQ(system.live.size(), 2u) << "one duplex and one headphone stream, no leftovers";
    }
    EndpointScan full;
};

// A restarted server answers before its devices are loaded (ALSA, Bluetooth) or with them
// already there: either way the same three devices are in use afterwards.
TEST_F(PendingChoicesTest, ChoicesSurviveAServerRestartWhateverItLoadsFirst) {
    for (bool devicesLate : {false, true}) {
        SCOPED_TRACE(devicesLate ? "devices loaded after the server answers"
                                 : "devices loaded before the server answers");
        AudioEngine engine(FakeFactory(system));
        AudioDevices devices(engine);
        system.scan = full;
        ChooseAndStart(devices);
        // Three restarts in a row also check that each one ends with exactly two live streams.
        for (int restart = 0; restart < 3; ++restart) {
            // What the frame loop does on a reconnect: a new context, a scan, a start.
            ASSERT_TRUE(engine.RecreateAudioContext());
            // An empty scan stands for a server that answers before its devices exist.
            if (devicesLate) system.scan = EndpointScan{};
            // Even with Rescan(true), the user's missing devices are not replaced by automatic
            // choices: all three are kept pending, and the headphone stream stays down.
            ASSERT_TRUE(devices.Rescan(true));
            ASSERT_TRUE(devices.Start());
            if (devicesLate) {
                const EndpointCatalogue& cat = devices.catalogue;
                EXPECT_EQ(cat.pendingCableId, "own_cable");
                EXPECT_EQ(cat.pendingMicrophoneId, "line_in");
                EXPECT_EQ(cat.pendingHeadphonesId, "usb");
                EXPECT_FALSE(engine.HeadphonesRunning());
                system.scan = full; // the devices load; the watch asks for a rescan
                ASSERT_TRUE(devices.Rescan(false));
            }
            ExpectStreamsOnTheChoices(devices);
        }
    }
}

// Re-running the setup tool unloads and reloads the cable's two modules: the duplex stream
// dies with the cable, runs on the defaults meanwhile, and is back on the cable after.
TEST_F(PendingChoicesTest, TheCableIsTakenAgainWhenItReturns) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    system.scan = full;
    ChooseAndStart(devices);

    system.Duplex()->Lose();
    // own_cable is first among renders and own_mic second among captures, so these two erasures
    // remove exactly the cable's two endpoints.
    system.scan.render.erase(system.scan.render.begin());       // own_cable
    system.scan.capture.erase(system.scan.capture.begin() + 1); // its microphone: own_mic
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.cableId, "");
    EXPECT_EQ(devices.catalogue.pendingCableId, "own_cable");
    EXPECT_EQ(devices.catalogue.microphoneId, "line_in");
    ASSERT_TRUE(engine.IsRunning()) << "the microphone keeps running meanwhile";
    // An empty playback id means the duplex stream now runs on the default output.
    EXPECT_EQ(system.Duplex()->request.playbackId, "");
    EXPECT_EQ(engine.CableMaster(), 0.0f) << "nothing of the cable path on the default output";

    system.scan = full;
    ASSERT_TRUE(devices.Rescan(false));
    ExpectStreamsOnTheChoices(devices);
    // Back on the cable, the cable master level is above zero again.
    EXPECT_GT(engine.CableMaster(), 0.0f);
}

// A pending device is the user's choice only until the user makes another.
TEST_F(PendingChoicesTest, PickingAnotherDeviceDropsThePendingOne) {
    AudioEngine engine(FakeFactory(system));
    AudioDevices devices(engine);
    system.scan = full;
    ChooseAndStart(devices);
    // line_in and usb are last in their lists, so popping removes them; the headphone stream is
    // then killed, as on an unplug.
    system.scan.capture.pop_back(); // line_in
    system.scan.render.pop_back();  // usb
    system.Headphones()->Lose();
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.pendingMicrophoneId, "line_in");
    EXPECT_EQ(devices.catalogue.pendingHeadphonesId, "usb");

    // Choosing another device replaces the pending one, so when line_in and usb return, the rescan
    // keeps usb_mic and spk.
    devices.SelectMicrophone("usb_mic");
    ASSERT_TRUE(devices.SelectHeadphones("spk"));
    EXPECT_TRUE(devices.catalogue.pendingMicrophoneId.empty());
    EXPECT_TRUE(devices.catalogue.pendingHeadphonesId.empty());
    system.scan = full;
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.microphoneId, "usb_mic");
    EXPECT_EQ(devices.catalogue.headphonesId, "spk");
    EXPECT_EQ(system.Duplex()->request.captureId, "usb_mic");
    EXPECT_EQ(engine.HeadphonesId(), "spk");
}

} // namespace
} // namespace zuvio
