// Index
// [SECTION] Words to a request
// [SECTION] Help
// [SECTION] Answer to output

#include "app/control/control_command_line.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace zuvio {

namespace {
using Json = nlohmann::ordered_json;

// Builds the Usage result the caller prints with its problem text; info stays null and requestLine
// stays empty, so nothing is sent.
ControlCommand Usage(std::string problem) {
    ControlCommand command;
    command.action = ControlCommand::Action::Usage;
    command.problem = std::move(problem);
    return command;
}

// "0.5", "1", "50%" (= 0.5). The C locale's decimal point always, whatever the user's locale.
bool ParseNumber(std::string_view word, double* value) {
    // A trailing '%' is stripped and sets the divisor to 100, so "50%" reads as 50 and comes out
    // as 0.5, while "0.5" keeps the divisor of 1.
    double divisor = 1.0;
    if (word.ends_with('%')) {
        word.remove_suffix(1);
        divisor = 100.0;
    }
    // A bare "%" leaves nothing to read and is refused here rather than handed to from_chars.
    if (word.empty()) return false;
    double v = 0.0;
    // from_chars must consume the whole word, so "0.5x" stops at 'x' and is refused; it takes no
    // leading space or '+', and inf or nan are refused by the isfinite test.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return false;
    *value = v / divisor;
    return true;
}

// Only exact lowercase words match, so "ON" or "Yes" are refused; the comma expression stores the
// answer and then returns true.
bool ParseOnOff(std::string_view word, bool* on) {
    for (std::string_view yes : {"on", "true", "1", "yes"}) {
        if (word == yes) return *on = true, true;
    }
    for (std::string_view no : {"off", "false", "0", "no"}) {
        if (word == no) return *on = false, true;
    }
    return false;
}

// Joins a relative path to cwd and tidies it lexically, without touching the disk: "../a.wav" from
// "/home/u/x" becomes "/home/u/a.wav", and symbolic links stay as written.
std::string Absolute(std::string_view path, std::string_view cwd) {
    namespace fs = std::filesystem;
    fs::path p{std::string(path)};
    if (p.is_relative()) p = fs::path(std::string(cwd)) / p;
    return p.lexically_normal().string();
}

// The same four kinds that the request parser lets take a "slot" or "key" field; if they differed,
// a key sent from here would be refused there as an unknown field.
bool TakesSlot(ControlArgs args) {
    return args == ControlArgs::Slot || args == ControlArgs::SlotValue ||
           args == ControlArgs::SlotPath || args == ControlArgs::SlotUrl;
}

// Each text starts with a space so it can follow the request name directly in help lines and usage
// messages; None gives the empty text, which callers detect by its first character.
const char* ArgumentsText(ControlArgs args) {
    switch (args) {
    case ControlArgs::None:
        return "";
    case ControlArgs::Slot:
        return " KEY";
    case ControlArgs::SlotValue:
        return " KEY VALUE";
    case ControlArgs::Name:
        return " NAME";
    case ControlArgs::Value:
        return " VALUE";
    case ControlArgs::On:
        return " on|off";
    case ControlArgs::Page:
        return " soundboard|settings|dj|piano";
    case ControlArgs::SlotPath:
        return " KEY PATH";
    case ControlArgs::SlotUrl:
        return " KEY URL";
    case ControlArgs::Path:
        return " PATH";
    }
    // Reached only for a value outside the enum.
    return "";
}

} // namespace

// [SECTION] Words to a request

ControlCommand ParseControlCommandLine(std::span<const std::string> args, std::string_view cwd) {
    // With no words at all there is no request name, so this is a usage error and not help.
    if (args.empty()) return Usage("no request given");
    const std::string& first = args[0];
    // Help as the first word wins before any name lookup, so it needs no request.
    if (first == "--help" || first == "-h" || first == "help") {
        ControlCommand command;
        command.action = ControlCommand::Action::Help;
        return command;
    }
    // The name must match a table entry exactly, in case as well.
    const ControlRequestInfo* info = FindControlRequest(first);
    if (info == nullptr) return Usage("unknown request \"" + first + "\"");

    ControlCommand command;
    command.info = info;
    std::vector<std::string> words;
    // -1 stands for "no --slot given"; a given number is always 0..98.
    int slot = -1;
    // After a "--" word every later word is an argument, even one starting with "--", such as a
    // path that begins with dashes.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (!optionsEnded && word.starts_with("--")) {
            if (word == "--") {
                optionsEnded = true;
            } else if (word == "--json") {
                command.rawJson = true;
            } else if (word == "--help" || word == "-h") {
                // Help asked after a request name comes back with info set to that request.
                command.action = ControlCommand::Action::Help;
                return command;
            } else if ((word == "--slot" || word.starts_with("--slot=")) && TakesSlot(info->args)) {
                std::string number;
                if (word == "--slot") {
                    // "--slot" as the last word has no number after it.
                    if (i + 1 >= args.size()) return Usage("--slot needs a number 0..98");
                    number = args[++i];
                } else {
                    // Skips the seven characters of "--slot=", so "--slot=12" leaves "12".
                    number = word.substr(7);
                }
                int value = -1;
                const auto [end, ec] =
                    std::from_chars(number.data(), number.data() + number.size(), value);
                // The whole text must be a number from 0 to 98: "5a", "-1" and "99" are all
                // refused.
                if (ec != std::errc() || end != number.data() + number.size() || value < 0 ||
                    value > 98)
                    return Usage("--slot needs a number 0..98, not \"" + number + "\"");
                slot = value;
            } else {
                return Usage("unknown option \"" + word + "\" for " + info->name);
            }
            continue;
        }
        // Options and plain words may be mixed in any order; only the plain words count as
        // arguments.
        words.push_back(word);
    }

    // ordered_json keeps insertion order, so "request" is always the first field of the line.
    Json request = Json::object();
    request["request"] = info->name;
    std::size_t next = 0;
    if (TakesSlot(info->args)) {
        // A --slot number replaces the key word, so no word is taken for the key; a key word given
        // as well then counts as one word too many.
        if (slot >= 0) {
            request["slot"] = slot;
        } else {
            if (words.empty()) return Usage(std::string(info->name) + " needs a key (or --slot N)");
            request["key"] = words[next++];
        }
    }
    // None and Slot take no word beyond the key; every other kind takes exactly one.
    const bool bare = info->args == ControlArgs::None || info->args == ControlArgs::Slot;
    // "volume Q 50%" gives next 1 and wanted 2; "volume --slot 3 50%" gives next 0 and wanted 1.
    const std::size_t wanted = next + (bare ? 0 : 1);
    if (words.size() != wanted) {
        // A kind with no argument text reads as "takes no arguments", so "stop-all x" gives
        // "stop-all takes no arguments".
        return Usage(std::string(info->name) + " takes" +
                     (ArgumentsText(info->args)[0] ? ArgumentsText(info->args) : " no arguments"));
    }

    switch (info->args) {
    case ControlArgs::SlotValue:
    case ControlArgs::Value: {
        double value = 0.0;
        if (!ParseNumber(words[next], &value))
            return Usage("\"" + words[next] + "\" is not a number (0.5 or 50%)");
        request["value"] = value;
        break;
    }
    case ControlArgs::On: {
        bool on = false;
        if (!ParseOnOff(words[next], &on))
            return Usage("give on or off, not \"" + words[next] + "\"");
        request["on"] = on;
        break;
    }
    case ControlArgs::Page:
        // The page name is sent as typed; the program checks it, ignoring case.
        request["page"] = words[next];
        break;
    case ControlArgs::Name:
        request["name"] = words[next];
        break;
    case ControlArgs::SlotPath:
    case ControlArgs::Path:
        // Paths go out absolute because the program refuses any path not starting with '/', and
        // its own working folder is not the caller's.
        request["path"] = Absolute(words[next], cwd);
        break;
    case ControlArgs::SlotUrl:
        // The link goes out as typed; the program checks its scheme and refuses spaces.
        request["url"] = words[next];
        break;
    case ControlArgs::None:
    case ControlArgs::Slot:
        break;
    }
    command.action = ControlCommand::Action::Send;
    // Written on one line with no newline; bytes that are not UTF-8 in an argument are replaced,
    // where a strict dump would throw.
    command.requestLine = request.dump(-1, ' ', false, Json::error_handler_t::replace);
    return command;
}

// [SECTION] Help

std::string ControlCommandHelp() {
    // The request list is built from the request table, so each request shows up in help as soon
    // as it has an entry there.
    std::string text = "Usage: zuvioctl REQUEST [ARGUMENTS] [--json]\n"
                       "Controls the running Zuvio of this user through its control socket\n"
                       "($XDG_RUNTIME_DIR/zuvio/control.sock).\n\n"
                       "Requests:\n";
    for (const ControlRequestInfo& info : ControlRequests()) {
        std::string head = std::string("  ") + info.name + ArgumentsText(info.args);
        // Heads are padded to 40 columns so the summaries line up; a longer head gets two spaces
        // instead.
        if (head.size() < 40)
            head.resize(40, ' ');
        else
            head += "  ";
        text += head + info.summary + "\n";
    }
    text +=
        "\nKEY is a key label as shown on the board (Q, F1, N7, Space; any letter case), or use\n"
        "--slot N for position N (0..98); where two keys share a label (Shift, Ctrl, Alt, Win)\n"
        "the label names the left one. Volumes are fractions or percentages (0.5 or 50%).\n"
        "Relative paths are taken from the current folder. --json prints the program's answer\n"
        "as it came (one JSON line).\n\n"
        "Exit status: 0 done, 1 refused by the program (its message on stderr), 2 no Zuvio\n"
        "running or no answer, 64 wrong usage.\n";
    return text;
}

// [SECTION] Answer to output

namespace {

// A fraction shown as a whole percentage: 0.5 gives "50 %" and 1.25 gives "125 %"; a missing or
// non-number value shows as "0 %".
std::string Percent(const Json& value) {
    const double v = value.is_number() ? value.get<double>() : 0.0;
    return std::to_string(static_cast<long>(std::lround(v * 100.0))) + " %";
}

// A missing key or a value that is not a string both give the empty text.
std::string Text(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a real JSON true counts; a missing key, 1 or "true" all read as off.
bool Flag(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// One decimal place: 12.34 gives "12.3"; a missing or non-number value shows as "0.0".
std::string Seconds(const Json& value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f", value.is_number() ? value.get<double>() : 0.0);
    return buffer;
}

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// An idle or malformed progress reads "Label: idle", with its text in brackets when there is one;
// a busy one reads e.g. "Download: 42 % fetching", with the percent rounded to a whole number.
std::string ProgressLine(const char* label, const Json& progress) {
    if (!progress.is_object() || !Flag(progress, "busy")) {
        const std::string text = progress.is_object() ? Text(progress, "text") : std::string();
        return std::string(label) + ": idle" + (text.empty() ? "" : " (" + text + ")") + "\n";
    }
    const auto percent = progress.find("percent");
    const long p =
        percent != progress.end() && percent->is_number() ? std::lround(percent->get<double>()) : 0;
    const std::string text = Text(progress, "text");
    return std::string(label) + ": " + std::to_string(p) + " %" + (text.empty() ? "" : " " + text) +
           "\n";
}

// Each part of the status is looked up on its own, so a missing or mistyped field prints as empty,
// off, 0 % or "(none)" instead of failing.
std::string StatusText(const Json& status) {
    auto or_none = [](std::string text) { return text.empty() ? std::string("(none)") : text; };
    std::string out;
    out += "Profile: " + Text(status, "profile") + "\n";
    out += "Page: " + Text(status, "page") + "\n";
    const auto playing = status.find("playing");
    if (playing == status.end() || !playing->is_array() || playing->empty()) {
        out += "Playing: nothing\n";
    } else {
        out += "Playing:\n";
        for (const Json& slot : *playing) {
            if (!slot.is_object()) continue;
            const auto pos = slot.find("position");
            const auto len = slot.find("length");
            out += "  " + Text(slot, "key") + "  " + Text(slot, "name") + "  " +
                   Seconds(pos != slot.end() ? *pos : Json()) + " / " +
                   Seconds(len != slot.end() ? *len : Json()) + " s\n";
        }
    }
    // value() with a default turns a missing "devices" object into an empty one, so the three
    // lookups give empty text, which is shown as "(none)".
    const Json devices = status.value("devices", Json::object());
    out += "Microphone: " + or_none(Text(devices, "microphone")) + "\n";
    out += "Cable: " + or_none(Text(devices, "cable")) + "\n";
    out += "Headphones: " + or_none(Text(devices, "headphones")) + "\n";
    const Json switches = status.value("switches", Json::object());
    out += "Auto: " + OnOff(Flag(switches, "auto")) +
           ", Hear Music: " + OnOff(Flag(switches, "hearMusic")) +
           ", Hear my voice: " + OnOff(Flag(switches, "hearOwnMic")) +
           ", Keyboard: " + OnOff(Flag(switches, "keyboard")) + "\n";
    const Json volumes = status.value("volumes", Json::object());
    out += "Volume: master " + Percent(volumes.value("master", Json())) + ", microphone " +
           Percent(volumes.value("microphone", Json())) + ", headphones " +
           Percent(volumes.value("headphones", Json())) + "\n";
    out += ProgressLine("Download", status.value("download", Json()));
    out += ProgressLine("Import", status.value("import", Json()));
    return out;
}

} // namespace

ControlOutput InterpretControlAnswer(const ControlCommand& command, std::string_view answerLine) {
    ControlOutput output;
    // Parsing without exceptions: text that is not JSON comes back as a discarded value instead of
    // throwing.
    const Json answer = Json::parse(answerLine.begin(), answerLine.end(), nullptr, false);
    // An answer that is not an object with a boolean "ok" counts as a refusal with exit code 1.
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok") ||
        !answer["ok"].is_boolean()) {
        output.exitCode = kControlExitRefused;
        output.err = "zuvioctl: the program's answer could not be read\n";
        return output;
    }
    // With --json the raw line is printed even for a refusal, and the error message still goes to
    // stderr.
    if (command.rawJson) output.out = std::string(answerLine) + "\n";

    if (!answer["ok"].get<bool>()) {
        output.exitCode = kControlExitRefused;
        const Json error = answer.value("error", Json::object());
        std::string message = error.is_object() ? Text(error, "message") : std::string();
        const std::string code = error.is_object() ? Text(error, "code") : std::string();
        // The message is used if there is one, else the error code, else the word "refused".
        if (message.empty()) message = code.empty() ? "refused" : code;
        output.err = "zuvioctl: " + message + "\n";
        return output;
    }
    // With --json a successful answer is only echoed, never turned into text.
    if (command.rawJson) return output;

    // A command without request info is read as a status answer.
    const ControlRequestKind kind = command.info ? command.info->kind : ControlRequestKind::Status;
    if (kind == ControlRequestKind::Status) {
        const auto status = answer.find("status");
        if (status != answer.end() && status->is_object()) output.out = StatusText(*status);
    } else if (kind == ControlRequestKind::ListProfiles) {
        const auto profiles = answer.find("profiles");
        if (profiles != answer.end() && profiles->is_array()) {
            for (const Json& name : *profiles) {
                if (name.is_string()) output.out += name.get<std::string>() + "\n";
            }
        }
    }
    // A "message" from the program is printed after any status or profile lines.
    const std::string message = Text(answer, "message");
    if (!message.empty()) output.out += message + "\n";
    return output;
}

} // namespace zuvio
