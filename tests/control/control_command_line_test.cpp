// zuvioctl's words to request lines, and the program's answers to output and exit codes.

#include "app/control/control_command_line.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zuvio {
namespace {
using Json = nlohmann::json;

// Runs the parser with a fixed working directory so that relative paths in the cases resolve
// predictably: "horn.mp3" becomes "/home/u/clips/horn.mp3" and "../lib.json" becomes
// "/home/u/lib.json".
ControlCommand Parse(std::vector<std::string> words, std::string_view cwd = "/home/u/clips") {
    return ParseControlCommandLine(words, cwd);
}

// Pairs the words after the program name with the request they must produce.
struct WordsCase {
    std::vector<std::string> words;
    const char* request; // the JSON it becomes
};

// The table covers both "--slot 27" and "--slot=0", a lone "-" taken as a key, and "--" ending the
// options so "--odd.mp3" is read as a path. A percent is divided by 100, so "250%" gives 2.5.
// "on", "off", "true" and "0" become booleans, absolute paths pass through unchanged, and "--json"
// is not sent.
TEST(ControlCommandLine, WordsBecomeTheRequestLine) {
    const WordsCase cases[] = {
        {{"play", "Q"}, R"({"request":"play","key":"Q"})"},
        {{"play", "--slot", "27"}, R"({"request":"play","slot":27})"},
        {{"toggle", "--slot=0"}, R"({"request":"toggle","slot":0})"},
        {{"stop", "Caps Lock"}, R"({"request":"stop","key":"Caps Lock"})"},
        {{"play", "-"}, R"({"request":"play","key":"-"})"},
        {{"stop-all"}, R"({"request":"stop-all"})"},
        {{"volume", "Q", "0.5"}, R"({"request":"volume","key":"Q","value":0.5})"},
        {{"volume", "Q", "250%"}, R"({"request":"volume","key":"Q","value":2.5})"},
        {{"switch-profile", "Piano"}, R"({"request":"switch-profile","name":"Piano"})"},
        {{"list-profiles"}, R"({"request":"list-profiles"})"},
        {{"master-volume", "0.8"}, R"({"request":"master-volume","value":0.8})"},
        {{"mic-volume", "150%"}, R"({"request":"mic-volume","value":1.5})"},
        {{"headphone-volume", "1"}, R"({"request":"headphone-volume","value":1.0})"},
        {{"auto", "on"}, R"({"request":"auto","on":true})"},
        {{"hear-music", "off"}, R"({"request":"hear-music","on":false})"},
        {{"hear-my-voice", "true"}, R"({"request":"hear-my-voice","on":true})"},
        {{"keyboard", "0"}, R"({"request":"keyboard","on":false})"},
        {{"rescan"}, R"({"request":"rescan"})"},
        {{"page", "piano"}, R"({"request":"page","page":"piano"})"},
        {{"add-file", "Q", "horn.mp3"},
         R"({"request":"add-file","key":"Q","path":"/home/u/clips/horn.mp3"})"},
        {{"add-file", "Q", "--", "--odd.mp3"},
         R"({"request":"add-file","key":"Q","path":"/home/u/clips/--odd.mp3"})"},
        {{"add-link", "Q", "https://example.com/v?x=1"},
         R"({"request":"add-link","key":"Q","url":"https://example.com/v?x=1"})"},
        {{"import", "../lib.json"}, R"({"request":"import","path":"/home/u/lib.json"})"},
        {{"export", "/srv/out.json"}, R"({"request":"export","path":"/srv/out.json"})"},
        {{"status", "--json"}, R"({"request":"status"})"},
    };
    // Both sides are parsed before comparing, so key order and number spelling ("1" against 1.0)
    // do not matter. Json::parse throws on a request line that is not JSON, which fails the test.
    for (const WordsCase& c : cases) {
        const ControlCommand command = Parse(c.words);
        // ASSERT stops this case before an empty request line is parsed, and it prints the
        // parser's problem text.
        ASSERT_EQ(command.action, ControlCommand::Action::Send)
            << c.words[0] << ": " << command.problem;
        EXPECT_EQ(Json::parse(command.requestLine), Json::parse(c.request)) << command.requestLine;
    }
    // "--json" never reaches the request line; it shows up only as the rawJson flag on the
    // command.
    EXPECT_TRUE(Parse({"status", "--json"}).rawJson);
    EXPECT_FALSE(Parse({"status"}).rawJson);
}

// Covers a missing or extra argument, slot 99, non-numeric slots and volumes ("nan" and a bare "%"
// included), arguments given to stop-all, unknown switch words, and unknown options.
TEST(ControlCommandLine, WrongWordsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"fly"},
        {"play"},
        {"play", "Q", "W"},
        {"play", "--slot"},
        {"play", "--slot", "99"},
        {"play", "--slot", "x"},
        {"stop-all", "now"},
        {"stop-all", "--slot", "3"},
        {"volume", "Q"},
        {"volume", "Q", "loud"},
        {"volume", "Q", "nan"},
        {"volume", "Q", "%"},
        {"master-volume"},
        {"auto", "maybe"},
        {"auto"},
        {"switch-profile"},
        {"import"},
        {"status", "--verbose"},
    };
    for (const auto& words : cases) {
        const ControlCommand command = Parse(words);
        // The name is guarded because the first case is an empty word list.
        EXPECT_EQ(command.action, ControlCommand::Action::Usage) << (words.empty() ? "" : words[0]);
        // A usage error must always say what was wrong.
        EXPECT_FALSE(command.problem.empty());
    }
    // "--help" gives Help even after a request name, where it would otherwise be an extra
    // argument.
    EXPECT_EQ(Parse({"--help"}).action, ControlCommand::Action::Help);
    EXPECT_EQ(Parse({"play", "--help"}).action, ControlCommand::Action::Help);
}

// Each name in ControlRequests() must appear with two spaces before it and one after, so a request
// added to the table without a help line fails here.
TEST(ControlCommandLine, HelpListsEveryRequest) {
    const std::string help = ControlCommandHelp();
    for (const ControlRequestInfo& info : ControlRequests()) {
        EXPECT_NE(help.find(std::string("  ") + info.name + " "), std::string::npos) << info.name;
    }
}

TEST(ControlCommandLine, AnswersBecomeOutputAndExitCodes) {
    const ControlCommand play = Parse({"play", "Q"});
    // A success with no payload prints nothing and exits with kControlExitOk.
    ControlOutput out = InterpretControlAnswer(play, R"({"ok":true})");
    EXPECT_EQ(out.exitCode, kControlExitOk);
    EXPECT_EQ(out.out, "");

    // The program's message goes to stderr with a "zuvioctl: " prefix and a newline.
    out = InterpretControlAnswer(
        play, R"({"ok":false,"error":{"code":"empty_slot","message":"This key has no sound"}})");
    EXPECT_EQ(out.exitCode, kControlExitRefused);
    EXPECT_EQ(out.err, "zuvioctl: This key has no sound\n");

    // Empty text, non-JSON, a non-object, and an "ok" that is not boolean all count as refusals
    // and must leave some error text.
    for (const char* unreadable : {"", "garbage", "[]", R"({"ok":"yes"})"}) {
        out = InterpretControlAnswer(play, unreadable);
        EXPECT_EQ(out.exitCode, kControlExitRefused) << unreadable;
        EXPECT_FALSE(out.err.empty());
    }

    // Profile names print one per line.
    out = InterpretControlAnswer(Parse({"list-profiles"}),
                                 R"({"ok":true,"profiles":["Default","Piano"]})");
    EXPECT_EQ(out.out, "Default\nPiano\n");

    // A message in a success answer is printed followed by a newline.
    out = InterpretControlAnswer(Parse({"switch-profile", "Piano"}),
                                 R"({"ok":true,"message":"Switched"})");
    EXPECT_EQ(out.out, "Switched\n");

    // One status answer that exercises every section of the text rendering.
    const std::string status =
        R"({"ok":true,"status":{"profile":"Stream","page":"dj","playing":[{"slot":27,"key":"Q",)"
        R"("name":"Airhorn","position":1.25,"length":3.5}],"devices":{"microphone":"Mic","cable":"",)"
        R"("headphones":"Headset"},"switches":{"auto":true,"hearMusic":false,"hearOwnMic":false,)"
        R"("keyboard":true},"volumes":{"master":0.5,"microphone":1.0,"headphones":0.75},)"
        R"("download":{"busy":true,"percent":42,"text":"Downloading"},"import":{"busy":false,"percent":0,"text":""}}})";
    out = InterpretControlAnswer(Parse({"status"}), status);
    EXPECT_EQ(out.exitCode, kControlExitOk);
    // Position 1.25 of 3.5 is shown with one decimal as "1.2 / 3.5 s". An empty cable name becomes
    // "(none)" and booleans become on/off. Volume 0.5 prints as "50 %". A busy download shows its
    // percent and text, while an idle import shows "idle".
    for (const char* part :
         {"Profile: Stream\n", "Page: dj\n", "  Q  Airhorn  1.2 / 3.5 s\n", "Cable: (none)\n",
          "Auto: on, Hear Music: off", "Volume: master 50 %, microphone 100 %, headphones 75 %",
          "Download: 42 % Downloading\n", "Import: idle\n"}) {
        EXPECT_NE(out.out.find(part), std::string::npos) << part << " missing in:\n" << out.out;
    }
    // With "--json" the answer is echoed unchanged, plus a newline.
    out = InterpretControlAnswer(Parse({"status", "--json"}), status);
    EXPECT_EQ(out.out, status + "\n");
}

} // namespace
} // namespace zuvio
