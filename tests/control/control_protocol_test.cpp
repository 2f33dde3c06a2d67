// The request protocol against a fake program: what each good line asks of the program,
// and that each bad line is refused with the right code before the program hears of it.

#include "app/control/control_protocol.h"
#include "app/soundboard/key_layout.h"
#include "tests/control/fake_control_target.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zuvio {
namespace {
using Json = nlohmann::json;
using test::FakeControlTarget;

// Sends one line through HandleControlLine and checks that the answer is a single line. It parses
// without exceptions, so text that is not JSON yields a discarded value that the later checks fail
// on instead of throwing.
Json Answer(const std::string& line, FakeControlTarget& target) {
    const std::string text = HandleControlLine(line, target);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "an answer is one line: " << text;
    Json answer = Json::parse(text, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << "not JSON: " << text;
    return answer;
}

// Pairs a request line with the single call FakeControlTarget must record for it.
struct GoodCase {
    const char* line;
    const char* call; // what the program is asked
};

// Key and page names match regardless of case ("q", "caps lock", "DJ" shown as "dj"). Slots 0 and
// 98 are both accepted. A slot volume may be anywhere from 0 to 5, and microphone volume 3 is
// accepted. hear-my-voice maps to the switch hearOwnMic, and spaces around the line are ignored.
TEST(ControlProtocol, GoodRequestsReachTheProgramAsTheyWereMeant) {
    const GoodCase cases[] = {
        {R"({"request":"play","key":"Q"})", "Play 27"},
        {R"({"request":"play","key":"q"})", "Play 27"},
        {R"({"request":"play","slot":0})", "Play 0"},
        {R"({"request":"play","slot":98})", "Play 98"},
        {R"({"request":"toggle","key":"caps lock"})", "Toggle 40"},
        {R"({"request":"toggle","key":"F12"})", "Toggle 11"},
        {R"({"request":"stop","key":"n7"})", "Stop 73"},
        {R"({"request":"stop-all"})", "StopAll"},
        {R"({"request":"volume","key":"Q","value":0.5})", "SetSlotVolume 27 0.5"},
        {R"({"request":"volume","slot":27,"value":5})", "SetSlotVolume 27 5"},
        {R"({"request":"volume","slot":27,"value":0})", "SetSlotVolume 27 0"},
        {R"({"request":"switch-profile","name":"Piano"})", "SwitchProfile Piano"},
        {R"({"request":"master-volume","value":0.8})", "SetVolume master 0.8"},
        {R"({"request":"mic-volume","value":3})", "SetVolume microphone 3"},
        {R"({"request":"headphone-volume","value":1})", "SetVolume headphones 1"},
        {R"({"request":"auto","on":true})", "SetSwitch auto on"},
        {R"({"request":"hear-music","on":false})", "SetSwitch hearMusic off"},
        {R"({"request":"hear-my-voice","on":true})", "SetSwitch hearOwnMic on"},
        {R"({"request":"keyboard","on":false})", "SetSwitch keyboard off"},
        {R"({"request":"rescan"})", "Rescan"},
        {R"({"request":"page","page":"piano"})", "ShowPage piano"},
        {R"({"request":"page","page":"DJ"})", "ShowPage dj"},
        {R"({"request":"page","page":"settings"})", "ShowPage settings"},
        {R"({"request":"add-file","key":"W","path":"/home/u/clip.mp3"})",
         "AddFile 28 /home/u/clip.mp3"},
        {R"({"request":"import","path":"/home/u/lib.json"})", "Import /home/u/lib.json"},
        {R"({"request":"export","path":"/home/u/out.json"})", "Export /home/u/out.json"},
        {R"(  {"request":"play","key":"Space"}  )", "Play 68"},
    };
    // Pins the layout indices the expected calls rely on, so a changed KeyLayout fails here with a
    // readable message rather than as mismatched calls.
    ASSERT_EQ(std::string(KeyLayout[27].label), "Q");
    ASSERT_EQ(std::string(KeyLayout[40].label), "Caps Lock");
    ASSERT_EQ(std::string(KeyLayout[73].label), "N7");
    ASSERT_EQ(std::string(KeyLayout[68].label), "Space");
    // A fresh target for each case means Calls() must hold exactly the one expected entry.
    for (const GoodCase& c : cases) {
        FakeControlTarget target;
        const Json answer = Answer(c.line, target);
        EXPECT_EQ(answer.value("ok", false), true) << c.line << " -> " << answer.dump();
        EXPECT_EQ(target.Calls(), std::vector<std::string>{c.call}) << c.line;
    }
}

struct BadCase {
    const char* line;
    const char* code;
};

// Codes run from bad_json (unparseable text, trailing text, a number too large for a double)
// through bad_request (not an object, or no string "request") and unknown_request (names are
// case-sensitive) to bad_argument, out_of_range and unknown_key. bad_argument covers missing,
// extra, mistyped or conflicting fields and unsafe names, paths and links.
TEST(ControlProtocol, BadRequestsAreRefusedWithACodeAndNeverReachTheProgram) {
    // 30000 nested arrays, which must still come back as bad_json.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    // The explicit length keeps the leading NUL byte inside the string; a plain char pointer would
    // end there.
    const std::string garbage = std::string("\x00\xff\xfe{\"request\x80", 12) + "\x01\x02";
    const BadCase cases[] = {
        {"", "bad_json"},
        {"{", "bad_json"},
        {"play Q", "bad_json"},
        {R"({"request":"play","key":"Q"} trailing)", "bad_json"},
        {deep.c_str(), "bad_json"},
        {"[1,2]", "bad_request"},
        {"\"play\"", "bad_request"},
        {R"({"key":"Q"})", "bad_request"},
        {R"({"request":7})", "bad_request"},
        {R"({"request":"fly"})", "unknown_request"},
        {R"({"request":"PLAY","key":"Q"})", "unknown_request"},
        {R"({"request":"play"})", "bad_argument"},
        {R"({"request":"play","key":"Q","slot":27})", "bad_argument"},
        {R"({"request":"play","slot":"27"})", "bad_argument"},
        {R"({"request":"play","slot":27.5})", "bad_argument"},
        {R"({"request":"play","slot":true})", "bad_argument"},
        {R"({"request":"play","key":27})", "bad_argument"},
        {R"({"request":"play","key":"Q","volume":1})", "bad_argument"},
        {R"({"request":"stop-all","key":"Q"})", "bad_argument"},
        {R"({"request":"play","slot":99})", "out_of_range"},
        {R"({"request":"play","slot":-1})", "out_of_range"},
        {R"({"request":"play","slot":18446744073709551615})", "out_of_range"},
        {R"({"request":"play","slot":4294967323})", "out_of_range"},
        {R"({"request":"play","key":"QQ"})", "unknown_key"},
        {R"({"request":"play","key":""})", "unknown_key"},
        {R"({"request":"volume","key":"Q"})", "bad_argument"},
        {R"({"request":"volume","key":"Q","value":"loud"})", "bad_argument"},
        {R"({"request":"volume","key":"Q","value":5.01})", "out_of_range"},
        {R"({"request":"volume","key":"Q","value":-0.1})", "out_of_range"},
        {R"({"request":"volume","key":"Q","value":1e400})", "bad_json"},
        {R"({"request":"master-volume","value":1.5})", "out_of_range"},
        {R"({"request":"mic-volume","value":3.5})", "out_of_range"},
        {R"({"request":"auto","on":"yes"})", "bad_argument"},
        {R"({"request":"auto","on":1})", "bad_argument"},
        {R"({"request":"auto"})", "bad_argument"},
        {R"({"request":"page","page":"home"})", "bad_argument"},
        {R"({"request":"switch-profile","name":""})", "bad_argument"},
        {R"({"request":"switch-profile","name":"../../etc"})", "bad_argument"},
        {R"({"request":"switch-profile","name":".."})", "bad_argument"},
        {R"({"request":"switch-profile","name":"a\u0000b"})", "bad_argument"},
        {R"({"request":"switch-profile","name":["Piano"]})", "bad_argument"},
        {R"({"request":"import","path":"lib.json"})", "bad_argument"},
        {R"({"request":"import","path":"/a\nb"})", "bad_argument"},
        {R"({"request":"add-file","key":"Q"})", "bad_argument"},
        {R"({"request":"add-link","key":"Q","url":"--exec=rm"})", "bad_argument"},
        {R"({"request":"add-link","key":"Q","url":"file:///etc/passwd"})", "bad_argument"},
        {R"({"request":"status","id":[1]})", "bad_argument"},
        {garbage.c_str(), "bad_json"},
    };
    for (const BadCase& c : cases) {
        FakeControlTarget target;
        // The garbage case is found by pointer and rebuilt from the full string, because c.line
        // would stop at its NUL byte.
        const std::string line = c.line == garbage.c_str() ? garbage : std::string(c.line);
        // The trace is cut to 80 characters because the nested case is 60000 characters long.
        SCOPED_TRACE(line.substr(0, 80));
        const Json answer = Answer(line, target);
        // The default true makes an answer with no "ok" field fail.
        EXPECT_EQ(answer.value("ok", true), false);
        ASSERT_TRUE(answer.contains("error"));
        EXPECT_EQ(answer["error"].value("code", ""), c.code) << answer.dump();
        EXPECT_FALSE(answer["error"].value("message", "").empty());
        // Each refusal here must happen before any call reaches the target.
        EXPECT_TRUE(target.Calls().empty()) << "reached the program";
    }
}

// "Shift" appears twice in the layout, and a lookup by name, in any case, must return the lower
// index.
TEST(ControlProtocol, KeysWithTwoPositionsNameTheFirst) {
    int firstShift = -1;
    int shifts = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        if (std::string(KeyLayout[i].label) == "Shift") {
            if (firstShift < 0) firstShift = i;
            ++shifts;
        }
    }
    ASSERT_EQ(shifts, 2);
    EXPECT_EQ(ControlSlotForKey("shift"), firstShift);
    EXPECT_EQ(ControlSlotForKey("SHIFT"), firstShift);
    // Every label must resolve to a slot with the same label at or before its own index, that is,
    // its first occurrence.
    for (int i = 0; i < kSlotCount; ++i) {
        const int found = ControlSlotForKey(KeyLayout[i].label);
        ASSERT_GE(found, 0) << KeyLayout[i].label;
        EXPECT_STREQ(KeyLayout[found].label, KeyLayout[i].label);
        EXPECT_LE(found, i);
    }
}

// emptySlots makes the fake refuse to play slot 27 with its own code and message. The answer
// carries them through, and the request's id comes back whether it is a number or a string.
TEST(ControlProtocol, ProgramRefusalsCarryItsCodeAndMessageAndTheIdComesBack) {
    FakeControlTarget target;
    target.emptySlots = {27};
    Json answer = Answer(R"({"request":"play","key":"Q","id":41})", target);
    EXPECT_EQ(answer.value("ok", true), false);
    EXPECT_EQ(answer["id"], 41);
    EXPECT_EQ(answer["error"]["code"], "empty_slot");
    EXPECT_EQ(answer["error"]["message"], "This key has no sound");

    answer = Answer(R"({"request":"switch-profile","name":"Piano","id":"abc"})", target);
    EXPECT_EQ(answer.value("ok", false), true);
    EXPECT_EQ(answer["id"], "abc");
    // A success message from the target is passed through as "message".
    EXPECT_EQ(answer["message"], "Switched to Piano");

    answer = Answer(R"({"request":"add-link","key":"Q","url":"https://example.com/v"})", target);
    EXPECT_EQ(answer["error"]["code"], "not_available");

    // An id is echoed on refusals made before the program is asked, too.
    answer = Answer(R"({"request":"fly","id":"x1"})", target);
    EXPECT_EQ(answer["id"], "x1");
}

// Fields left unset (auto, hearOwnMic, import) come back as false.
TEST(ControlProtocol, StatusAndProfilesComeBackAsJson) {
    FakeControlTarget target;
    target.status.profile = "Stream";
    target.status.page = ControlPage::Piano;
    target.status.playing = {{27, "Q", "Airhorn", 1.2345, 3.5}};
    target.status.microphone = "Built-in Mic";
    target.status.cable = "Zuvio Virtual Cable Input";
    target.status.headphones = "Headset";
    target.status.hearMusic = true;
    target.status.keyboard = true;
    target.status.masterVolume = 0.8f;
    target.status.microphoneVolume = 1.0f;
    target.status.headphoneVolume = 0.5f;
    target.status.download = {true, 42.0f, "Downloading"};

    Json answer = Answer(R"({"request":"status"})", target);
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    const Json& s = answer["status"];
    EXPECT_EQ(s["profile"], "Stream");
    EXPECT_EQ(s["page"], "piano");
    ASSERT_EQ(s["playing"].size(), 1u);
    EXPECT_EQ(s["playing"][0]["slot"], 27);
    EXPECT_EQ(s["playing"][0]["key"], "Q");
    EXPECT_EQ(s["playing"][0]["name"], "Airhorn");
    // A position of 1.2345 is returned as 1.235, rounded to three decimals.
    EXPECT_DOUBLE_EQ(s["playing"][0]["position"].get<double>(), 1.235);
    EXPECT_EQ(s["devices"]["cable"], "Zuvio Virtual Cable Input");
    EXPECT_EQ(s["switches"]["hearMusic"], true);
    EXPECT_EQ(s["switches"]["hearOwnMic"], false);
    EXPECT_EQ(s["switches"]["auto"], false);
    EXPECT_EQ(s["switches"]["keyboard"], true);
    EXPECT_DOUBLE_EQ(s["volumes"]["master"].get<double>(), 0.8);
    EXPECT_EQ(s["download"]["busy"], true);
    EXPECT_DOUBLE_EQ(s["download"]["percent"].get<double>(), 42.0);
    EXPECT_EQ(s["import"]["busy"], false);

    answer = Answer(R"({"request":"list-profiles"})", target);
    // Profiles come back as a JSON array in the order the fake holds them.
    EXPECT_EQ(answer["profiles"], Json({"Default", "Piano", "Stream"}));
}

// Invalid UTF-8 in a status text must not stop the answer from being valid JSON. An exception
// thrown by the target becomes the code "internal".
TEST(ControlProtocol, TextsThatAreNotUtf8AndFailuresInsideTheProgramStillGiveAnAnswer) {
    FakeControlTarget target;
    target.status.profile = "bad \xff\xfe name";
    Json answer = Answer(R"({"request":"status"})", target);
    EXPECT_EQ(answer.value("ok", false), true);

    target.throwOnStatus = true;
    answer = Answer(R"({"request":"status"})", target);
    EXPECT_EQ(answer.value("ok", true), false);
    EXPECT_EQ(answer["error"]["code"], "internal");

    // A lone lead byte in the message must still produce a parseable refusal.
    const std::string refusal = ControlErrorAnswer("busy", "bad \xc3 byte");
    EXPECT_FALSE(Json::parse(refusal, nullptr, false).is_discarded()) << refusal;
}

// The pad alone is kControlMaxLineBytes long, so with its wrapper the line is always over the
// limit. It is refused with line_too_long and no call reaches the target.
TEST(ControlProtocol, LinesOverTheLimitAreRefusedUnread) {
    FakeControlTarget target;
    const std::string line =
        R"({"request":"status","pad":")" + std::string(kControlMaxLineBytes, 'x') + "\"}";
    const Json answer = Answer(line, target);
    EXPECT_EQ(answer["error"]["code"], "line_too_long");
    EXPECT_TRUE(target.Calls().empty());
}

} // namespace
} // namespace zuvio
