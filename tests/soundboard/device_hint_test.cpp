// The device card's hint: the first rule that applies, in both languages through the text
// table, with device names and the sound server's failure as data.

#include "app/audio/endpoint_catalogue.h"
#include "app/soundboard/ui/device_hint.h"
#include "tests/audio/fake_device_backend.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

using test::Endpoint;

// Each case runs DiagnoseEndpoints and renders the hint in both languages. Cases where several
// conditions hold show which rule comes first. For example, "no server" has a working own cable,
// yet it still reports the missing sound server.
TEST(EndpointDiagnostic, FirstRuleThatAppliesWins) {
    // `cable` is an index into the built render list. The case names treat index 0 as the list's
    // pseudo-entry, so index 1 is the first endpoint given and index 2 the second. The capture
    // side always holds the program's own virtual microphone.
    auto catalogueWith = [](std::vector<AudioEndpoint> render, int cable) {
        EndpointCatalogue cat;
        cat.renderList = BuildEndpointList(render, true);
        cat.captureList =
            BuildEndpointList({Endpoint("own_mic", "Zuvio Virtual Microphone")}, true);
        cat.cableId = IdAt(cat.renderList, cable);
        // The cable counts as found only when AutomaticCableChoice picks an index above 0, that
        // is, a real device rather than the pseudo-entry.
        cat.cableFound = AutomaticCableChoice(cat.renderList) > 0;
        return cat;
    };
    const AudioEndpoint own = Endpoint("own", "Zuvio Virtual Cable Input");
    const AudioEndpoint vb = Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)");
    const AudioEndpoint spk = Endpoint("spk", "Speakers");

    // Both catalogues list only speakers. Only `disabled` records an inactive cable name, and that
    // alone moves it from the "recording side only" message to the "unavailable" one.
    EndpointCatalogue disabled = catalogueWith({spk}, 0);
    disabled.inactiveCableName = "CABLE Input";
    disabled.virtualMicName = "CABLE Output";
    EndpointCatalogue seenMic = catalogueWith({spk}, 0);
    seenMic.virtualMicName = "CABLE Output";

    // `stopped` keeps the default facts, which the "devices stopped" case expects to read as not
    // running. `running` plays through the own cable, and `runningVb` plays through the VB entry.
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
    // The cases are listed in the order the rules are expected to apply, from the missing server
    // down to the hints for a working own cable.
    const Case cases[] = {
        {"no server", catalogueWith({own}, 1), noServer,
         "No sound server is running. Start PulseAudio or PipeWire; Zuvio connects by itself as "
         "soon as it runs.",
         "Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire, Zuvio sẽ tự "
         "kết nối khi máy chủ chạy."},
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
        const EndpointHint hint = DiagnoseEndpoints(c.cat, c.facts);
        const std::string en = DeviceHintLine(hint, UiLanguage::En);
        const std::string vi = DeviceHintLine(hint, UiLanguage::Vi);
        // A case with no English text expects code None and an empty line in both languages.
        if (!c.english) {
            EXPECT_EQ(hint.code, EndpointHint::Code::None) << c.what;
            EXPECT_EQ(en, "") << c.what;
            EXPECT_EQ(vi, "") << c.what;
            continue;
        }
        EXPECT_EQ(en, c.english) << c.what;
        EXPECT_EQ(vi, c.vietnamese) << c.what;
    }
}

// The device name holds printf directives and must come out unchanged. Default facts with an empty
// catalogue still reach the unavailable-cable rule because inactiveCableName is set.
TEST(EndpointDiagnostic, DeviceNameIsNotAFormat) {
    EndpointCatalogue cat;
    cat.inactiveCableName = "CABLE %s%n Input";
    const std::string text = DeviceHintLine(DiagnoseEndpoints(cat, DeviceFacts{}), UiLanguage::En);
    EXPECT_EQ(text,
              "Playback device CABLE %s%n Input is unavailable. Enable it in the system sound "
              "settings.");
}

TEST(EndpointDiagnostic, NoSoundServerSaysWhy) {
    DeviceFacts facts;
    facts.soundServer = false;
    facts.unreachableReason = "Connection refused";
    // An empty catalogue shows that the server rule is decided before any device list is looked
    // at. The reason follows the fixed sentence after "Reason: " in English and "Lý do: " in
    // Vietnamese.
    const EndpointHint hint = DiagnoseEndpoints(EndpointCatalogue{}, facts);
    EXPECT_EQ(hint.code, EndpointHint::Code::NoSoundServer);
    EXPECT_EQ(DeviceHintLine(hint, UiLanguage::En),
              "No sound server is running. Start PulseAudio or PipeWire; Zuvio connects by itself "
              "as soon as it runs. Reason: Connection refused");
    EXPECT_EQ(DeviceHintLine(hint, UiLanguage::Vi),
              "Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire, Zuvio sẽ "
              "tự kết nối khi máy chủ chạy. Lý do: Connection refused");
}

} // namespace
} // namespace zuvio
