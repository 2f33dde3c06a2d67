// Index
// [SECTION] Request table
// [SECTION] Names and ranges
// [SECTION] Parsing
// [SECTION] Answers

#include "app/control/control_protocol.h"

#include "app/slots/sound_slot.h"
#include "app/soundboard/key_layout.h"
#include "foundation/ascii_lower.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>

namespace zuvio {

namespace {
using Json = nlohmann::ordered_json;

// The "which" value for requests that name no volume and no switch.
constexpr int kNoWhich = 0;
constexpr std::size_t kMaxNesting = 16;     // requests are flat objects; this is generous
constexpr std::size_t kMaxTextBytes = 4096; // paths, URLs and names
constexpr std::size_t kMaxNameBytes = 255;  // a profile name is a folder name
} // namespace

// [SECTION] Request table

std::span<const ControlRequestInfo> ControlRequests() {
    // Help lists the requests in this order; "which" holds a ControlVolume or ControlSwitch as an
    // int, cast back when the request is read and run, and the count in the array type must equal
    // the number of entries.
    static constexpr std::array<ControlRequestInfo, 21> kRequests = {{
        {"status", ControlRequestKind::Status, ControlArgs::None, kNoWhich,
         "profile, playing slots, devices, switches, volumes, page, progress"},
        {"play", ControlRequestKind::Play, ControlArgs::Slot, kNoWhich,
         "play a slot from its start"},
        {"toggle", ControlRequestKind::Toggle, ControlArgs::Slot, kNoWhich,
         "play a slot, or stop it when it plays (as its key does)"},
        {"stop", ControlRequestKind::Stop, ControlArgs::Slot, kNoWhich, "stop a slot"},
        {"stop-all", ControlRequestKind::StopAll, ControlArgs::None, kNoWhich, "stop every slot"},
        {"volume", ControlRequestKind::SlotVolume, ControlArgs::SlotValue, kNoWhich,
         "a slot's volume, 0..5 (1 = 100 %)"},
        {"switch-profile", ControlRequestKind::SwitchProfile, ControlArgs::Name, kNoWhich,
         "load another profile"},
        {"list-profiles", ControlRequestKind::ListProfiles, ControlArgs::None, kNoWhich,
         "the profiles, one a line"},
        {"master-volume", ControlRequestKind::Volume, ControlArgs::Value,
         static_cast<int>(ControlVolume::Master), "volume of what goes to the cable, 0..1"},
        {"mic-volume", ControlRequestKind::Volume, ControlArgs::Value,
         static_cast<int>(ControlVolume::Microphone), "microphone volume, 0..3"},
        {"headphone-volume", ControlRequestKind::Volume, ControlArgs::Value,
         static_cast<int>(ControlVolume::Headphones), "headphone volume, 0..1"},
        {"auto", ControlRequestKind::Switch, ControlArgs::On, static_cast<int>(ControlSwitch::Auto),
         "Auto: a new clip stops the others"},
        {"hear-music", ControlRequestKind::Switch, ControlArgs::On,
         static_cast<int>(ControlSwitch::HearMusic), "Hear Music: clips in the headphones too"},
        {"hear-my-voice", ControlRequestKind::Switch, ControlArgs::On,
         static_cast<int>(ControlSwitch::HearOwnMic),
         "Hear my voice: the microphone in the headphones"},
        {"keyboard", ControlRequestKind::Switch, ControlArgs::On,
         static_cast<int>(ControlSwitch::Keyboard), "Keyboard: keys of the keyboard play slots"},
        {"rescan", ControlRequestKind::Rescan, ControlArgs::None, kNoWhich,
         "look for audio devices again"},
        {"page", ControlRequestKind::Page, ControlArgs::Page, kNoWhich,
         "show the soundboard, settings, dj or piano page"},
        {"add-file", ControlRequestKind::AddFile, ControlArgs::SlotPath, kNoWhich,
         "put an audio or video file on a key"},
        {"add-link", ControlRequestKind::AddLink, ControlArgs::SlotUrl, kNoWhich,
         "fetch a clip from a video link onto a key"},
        {"import", ControlRequestKind::Import, ControlArgs::Path, kNoWhich,
         "import a JSON library or a profile archive"},
        {"export", ControlRequestKind::Export, ControlArgs::Path, kNoWhich,
         "export the profile as a JSON library"},
    }};
    return kRequests;
}

// A linear, case-sensitive search that returns the first entry with this exact name, or null.
const ControlRequestInfo* FindControlRequest(std::string_view name) {
    for (const ControlRequestInfo& info : ControlRequests()) {
        if (name == info.name) return &info;
    }
    return nullptr;
}

// [SECTION] Names and ranges

ControlRange ControlVolumeRange(ControlVolume which) {
    // The same ranges as the sliders of the settings page.
    switch (which) {
    // Each volume maps to its own inclusive range; a value is refused when it falls outside it.
    case ControlVolume::Master:
        return {0.0f, 1.0f};
    case ControlVolume::Microphone:
        return {0.0f, 3.0f};
    case ControlVolume::Headphones:
        return {0.0f, 1.0f};
    }
    // Reached only for a value outside the enum.
    return {0.0f, 1.0f};
}

const char* ControlPageName(ControlPage page) {
    switch (page) {
    case ControlPage::Soundboard:
        return "soundboard";
    case ControlPage::Settings:
        return "settings";
    case ControlPage::Dj:
        return "dj";
    case ControlPage::Piano:
        return "piano";
    }
    // Reached only for a value outside the enum.
    return "soundboard";
}

bool ParseControlPage(std::string_view name, ControlPage* page) {
    // Matching ignores ASCII case, so "DJ" and "Dj" both give the dj page.
    const std::string lower = AsciiLower(std::string(name));
    for (ControlPage p :
         {ControlPage::Soundboard, ControlPage::Settings, ControlPage::Dj, ControlPage::Piano}) {
        if (lower == ControlPageName(p)) {
            *page = p;
            return true;
        }
    }
    return false;
}

// Gives the first slot whose label equals the given one, ignoring ASCII case, so when two keys
// share a label the lower slot index is chosen; an empty or unknown label gives -1.
int ControlSlotForKey(std::string_view label) {
    if (label.empty()) return -1;
    const std::string wanted = AsciiLower(std::string(label));
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (AsciiLower(KeyLayout[slot].label) == wanted) return slot;
    }
    return -1;
}

// [SECTION] Parsing

namespace {

std::string Quoted(std::string_view text) {
    // Error messages quote at most 48 bytes: a 60-byte text shows its first 48 bytes followed by
    // "...".
    constexpr std::size_t kShown = 48;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

// Keeps the request id when there is one, so the error answer carries it back to the caller.
ControlParsed Refuse(std::string code, std::string message, std::string id = {}) {
    ControlParsed parsed;
    parsed.error = ControlResult::Fail(std::move(code), std::move(message));
    parsed.id = std::move(id);
    return parsed;
}

// Deepest bracket nesting outside strings. The parser itself copes with depth, but a request
// never nests, and a 64 KiB line of '[' costs nothing to turn away here.
std::size_t Nesting(std::string_view line) {
    // Escaped quotes stay inside strings, and a closer with no opener does not drive the depth
    // below zero: {"a":"[[["} has a depth of 1, and [[]] has a depth of 2.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : line) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

// Refuses bytes below 0x20 and DEL; bytes of 0x80 and above pass, so UTF-8 text is allowed.
bool HasControlCharacter(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// The fields each kind of request takes, besides "request" and "id".
bool FieldAllowed(ControlArgs args, std::string_view field) {
    // "slot" and "key" are both allowed for slot-taking kinds; ReadArguments then refuses an
    // object that gives both.
    const bool slot = field == "slot" || field == "key";
    switch (args) {
    case ControlArgs::None:
        return false;
    case ControlArgs::Slot:
        return slot;
    case ControlArgs::SlotValue:
        return slot || field == "value";
    case ControlArgs::Name:
        return field == "name";
    case ControlArgs::Value:
        return field == "value";
    case ControlArgs::On:
        return field == "on";
    case ControlArgs::Page:
        return field == "page";
    case ControlArgs::SlotPath:
        return slot || field == "path";
    case ControlArgs::SlotUrl:
        return slot || field == "url";
    case ControlArgs::Path:
        return field == "path";
    }
    return false;
}

// Must list the same kinds as the command line's own TakesSlot.
bool TakesSlot(ControlArgs args) {
    return args == ControlArgs::Slot || args == ControlArgs::SlotValue ||
           args == ControlArgs::SlotPath || args == ControlArgs::SlotUrl;
}

// Formats the bounds through the JSON writer, so a range of 0 to 3 reads "0.0..3.0".
std::string RangeText(ControlRange range) {
    auto number = [](float v) {
        Json j = static_cast<double>(v);
        return j.dump();
    };
    return number(range.low) + ".." + number(range.high);
}

// Fills parsed.request from the object; returns false with parsed.error set.
bool ReadArguments(const Json& object, ControlParsed& parsed) {
    ControlRequest& request = parsed.request;
    const ControlArgs args = request.info->args;
    // Stores the error and returns false, so each check can end ReadArguments with one return.
    auto fail = [&](std::string code, std::string message) {
        parsed.error = ControlResult::Fail(std::move(code), std::move(message));
        return false;
    };
    // Checks run in order (missing, not a string, empty, then too long or holding a control byte),
    // and the first that fails names the problem.
    auto stringField = [&](const char* field, std::string* out) {
        const auto it = object.find(field);
        if (it == object.end())
            return fail("bad_argument", std::string("Missing \"") + field + "\"");
        if (!it->is_string())
            return fail("bad_argument", std::string("\"") + field + "\" must be a text");
        *out = it->get<std::string>();
        if (out->empty()) return fail("bad_argument", std::string("\"") + field + "\" is empty");
        if (out->size() > kMaxTextBytes || HasControlCharacter(*out))
            return fail("bad_argument", std::string("\"") + field + "\" is not a usable text");
        return true;
    };

    if (TakesSlot(args)) {
        const auto slot = object.find("slot");
        const auto key = object.find("key");
        // Both fields at once are refused, even when they name the same slot.
        if (slot != object.end() && key != object.end())
            return fail("bad_argument", "Give either \"slot\" or \"key\", not both");
        if (slot != object.end()) {
            if (!slot->is_number_integer())
                return fail("bad_argument", "\"slot\" must be a whole number");
            // An unsigned JSON number is compared as uint64. A signed one is clamped to
            // -1..kSlotCount before the narrowing to int, so a value like 10^12 becomes kSlotCount
            // and -5 becomes -1, and both then fail IsSlotIndex without overflow.
            const bool inRange = slot->is_number_unsigned()
                                     ? slot->get<uint64_t>() < static_cast<uint64_t>(kSlotCount)
                                     : IsSlotIndex(static_cast<int>(std::clamp<int64_t>(
                                           slot->get<int64_t>(), -1, kSlotCount)));
            if (!inRange) return fail("out_of_range", "Slot " + slot->dump() + " is outside 0..98");
            // The range check above makes the narrowing to int exact.
            request.slot = slot->get<int>();
        } else if (key != object.end()) {
            if (!key->is_string()) return fail("bad_argument", "\"key\" must be a key label");
            const std::string label = key->get<std::string>();
            request.slot = ControlSlotForKey(label);
            // An unknown label is its own error code, so callers can tell it apart from a bad slot
            // number.
            if (request.slot < 0) return fail("unknown_key", "No key is labelled " + Quoted(label));
        } else {
            return fail("bad_argument", "Missing \"slot\" or \"key\"");
        }
    }

    if (args == ControlArgs::SlotValue || args == ControlArgs::Value) {
        const auto value = object.find("value");
        if (value == object.end()) return fail("bad_argument", "Missing \"value\"");
        if (!value->is_number()) return fail("bad_argument", "\"value\" must be a number");
        const double v = value->get<double>();
        // A slot volume uses the shared slot range; the other volumes use their own range, picked
        // through the table's which.
        const ControlRange range =
            args == ControlArgs::SlotValue
                ? kSlotVolumeRange
                : ControlVolumeRange(static_cast<ControlVolume>(request.info->which));
        // Both bounds are inclusive: a microphone volume of 3.0 passes and 3.01 is refused; a
        // value that is not finite is refused too.
        if (!std::isfinite(v) || v < range.low || v > range.high)
            return fail("out_of_range", "\"value\" must be within " + RangeText(range));
        request.value = static_cast<float>(v);
    }

    switch (args) {
    case ControlArgs::On: {
        const auto on = object.find("on");
        if (on == object.end()) return fail("bad_argument", "Missing \"on\"");
        if (!on->is_boolean()) return fail("bad_argument", "\"on\" must be true or false");
        request.on = on->get<bool>();
        break;
    }
    case ControlArgs::Page: {
        const auto page = object.find("page");
        if (page == object.end()) return fail("bad_argument", "Missing \"page\"");
        if (!page->is_string() || !ParseControlPage(page->get<std::string>(), &request.page))
            return fail("bad_argument", "\"page\" must be soundboard, settings, dj or piano");
        break;
    }
    case ControlArgs::Name:
        // On top of the general text checks, a profile name may not be longer than 255 bytes.
        if (!stringField("name", &request.text)) return false;
        // A profile is a folder: its name never walks out of the profiles folder.
        if (request.text.size() > kMaxNameBytes || request.text == "." || request.text == ".." ||
            request.text.find_first_of("/\\") != std::string::npos)
            return fail("bad_argument", "Not a profile name: " + Quoted(request.text));
        break;
    case ControlArgs::SlotPath:
    case ControlArgs::Path:
        if (!stringField("path", &request.text)) return false;
        // front() is safe here: stringField has already refused an empty text.
        if (request.text.front() != '/')
            return fail("bad_argument", "\"path\" must be absolute: " + Quoted(request.text));
        break;
    case ControlArgs::SlotUrl:
        if (!stringField("url", &request.text)) return false;
        // Only web links: the link is handed to a download tool, where a leading '-' or
        // another scheme would be read as something else.
        if (!request.text.starts_with("https://") && !request.text.starts_with("http://"))
            return fail("bad_argument", "\"url\" must be an http or https link");
        // Only the plain space is refused here; other control bytes were already refused by
        // stringField.
        if (request.text.find(' ') != std::string::npos)
            return fail("bad_argument", "\"url\" must not contain spaces");
        break;
    // Kinds with no further field have nothing left to read.
    default:
        break;
    }
    return true;
}

} // namespace

ControlParsed ParseControlRequest(std::string_view line) {
    try {
        // The length is checked before any scanning, so an oversized line costs no parsing.
        if (line.size() > kControlMaxLineBytes)
            return Refuse("line_too_long", "The request is longer than 64 KiB");
        // Too deep a nesting gets the same answer as broken JSON.
        if (Nesting(line) > kMaxNesting) return Refuse("bad_json", "The request is not valid JSON");
        // Parsing without exceptions: malformed text comes back as a discarded value.
        const Json document = Json::parse(line.begin(), line.end(), nullptr, false);
        if (document.is_discarded()) return Refuse("bad_json", "The request is not valid JSON");
        if (!document.is_object())
            return Refuse("bad_request",
                          "The request must be a JSON object with a \"request\" name");

        std::string id;
        // The id is kept as its JSON text, so 7 is stored as 7 and "a" keeps its quotes; the
        // answer head parses it back to the same value.
        if (const auto it = document.find("id"); it != document.end()) {
            if (!(it->is_number_integer() || it->is_string()) ||
                (it->is_string() && it->get_ref<const std::string&>().size() > 256))
                return Refuse("bad_argument", "\"id\" must be a whole number or a short text");
            id = it->dump();
        }
        const auto name = document.find("request");
        if (name == document.end() || !name->is_string())
            return Refuse("bad_request",
                          "The request must be a JSON object with a \"request\" name", id);
        const std::string& requestName = name->get_ref<const std::string&>();
        const ControlRequestInfo* info = FindControlRequest(requestName);
        if (info == nullptr)
            return Refuse("unknown_request", "Unknown request " + Quoted(requestName), id);

        ControlParsed parsed;
        parsed.id = id;
        parsed.request.info = info;
        // Unknown fields are refused before any argument is read, so a misspelled "vallue" is
        // reported as an unknown field and not as a missing "value".
        for (const auto& field : document.items()) {
            if (field.key() == "request" || field.key() == "id") continue;
            if (!FieldAllowed(info->args, field.key())) {
                return Refuse(
                    "bad_argument",
                    "Unknown field " + Quoted(field.key()) + " for \"" + info->name + "\"", id);
            }
        }
        // ReadArguments has already set parsed.error and left ok false.
        if (!ReadArguments(document, parsed)) return parsed;
        parsed.ok = true;
        return parsed;
    } catch (const std::exception&) {
        return Refuse("bad_json", "The request is not valid JSON");
    }
}

// [SECTION] Answers

namespace {

std::string Dump(const Json& answer) {
    // Texts from the program or a file name may hold bytes that are not UTF-8; they are
    // replaced rather than refused, so an answer is always written.
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json AnswerHead(bool ok, std::string_view id) {
    Json answer = Json::object();
    answer["ok"] = ok;
    // The id is parsed back from its stored JSON text; an empty id means none was given, and the
    // field is left out.
    if (!id.empty()) answer["id"] = Json::parse(id, nullptr, false);
    return answer;
}

// Rounds to a multiple of step, so 0.333333 becomes 0.3333 by default; a value that is not finite
// becomes 0.
double Rounded(double value, double step = 1e-4) {
    return std::isfinite(value) ? std::round(value / step) * step : 0.0;
}

Json ProgressJson(const ControlProgress& progress) {
    Json p = Json::object();
    p["busy"] = progress.busy;
    // Progress is rounded to tenths of a percent, and play positions and lengths further down to
    // thousandths of a second.
    p["percent"] = Rounded(progress.percent, 0.1);
    p["text"] = progress.text;
    return p;
}

Json StatusJson(const ControlStatus& status) {
    Json s = Json::object();
    s["profile"] = status.profile;
    s["page"] = ControlPageName(status.page);
    Json playing = Json::array();
    for (const ControlPlayingSlot& slot : status.playing) {
        Json p = Json::object();
        p["slot"] = slot.slot;
        p["key"] = slot.key;
        p["name"] = slot.name;
        p["position"] = Rounded(slot.position, 1e-3);
        p["length"] = Rounded(slot.length, 1e-3);
        playing.push_back(std::move(p));
    }
    s["playing"] = std::move(playing);
    s["devices"] = {{"microphone", status.microphone},
                    {"cable", status.cable},
                    {"headphones", status.headphones}};
    s["switches"] = {{"auto", status.autoStop},
                     {"hearMusic", status.hearMusic},
                     {"hearOwnMic", status.hearOwnMic},
                     {"keyboard", status.keyboard}};
    s["volumes"] = {{"master", Rounded(status.masterVolume)},
                    {"microphone", Rounded(status.microphoneVolume)},
                    {"headphones", Rounded(status.headphoneVolume)}};
    s["download"] = ProgressJson(status.download);
    s["import"] = ProgressJson(status.import);
    return s;
}

// A failure without a code is answered with the code "refused".
std::string ResultAnswer(const ControlResult& result, std::string_view id) {
    if (!result.ok) {
        return ControlErrorAnswer(result.code.empty() ? "refused" : result.code, result.message,
                                  id);
    }
    Json answer = AnswerHead(true, id);
    if (!result.message.empty()) answer["message"] = result.message;
    return Dump(answer);
}

} // namespace

// If building or writing the answer throws, a fixed internal error with no id is returned, so a
// line is always written.
std::string ControlErrorAnswer(std::string_view code, std::string_view message,
                               std::string_view id) {
    try {
        Json answer = AnswerHead(false, id);
        answer["error"] = {{"code", std::string(code)}, {"message", std::string(message)}};
        return Dump(answer);
    } catch (const std::exception&) {
        return R"({"ok":false,"error":{"code":"internal","message":"The answer could not be written"}})";
    }
}

std::string RunControlRequest(const ControlParsed& parsed, ControlTarget& target) {
    // A request that did not parse is answered with the parser's own error, and with its id when
    // it had one.
    if (!parsed.ok || parsed.request.info == nullptr) {
        return ControlErrorAnswer(parsed.error.code, parsed.error.message, parsed.id);
    }
    const ControlRequest& request = parsed.request;
    try {
        switch (request.info->kind) {
        case ControlRequestKind::Status: {
            Json answer = AnswerHead(true, parsed.id);
            // Only a status request asks the target for its status.
            answer["status"] = StatusJson(target.Status());
            return Dump(answer);
        }
        case ControlRequestKind::ListProfiles: {
            Json answer = AnswerHead(true, parsed.id);
            answer["profiles"] = target.ListProfiles();
            return Dump(answer);
        }
        case ControlRequestKind::Play:
            return ResultAnswer(target.Play(request.slot), parsed.id);
        case ControlRequestKind::Toggle:
            return ResultAnswer(target.Toggle(request.slot), parsed.id);
        case ControlRequestKind::Stop:
            return ResultAnswer(target.Stop(request.slot), parsed.id);
        case ControlRequestKind::StopAll:
            return ResultAnswer(target.StopAll(), parsed.id);
        case ControlRequestKind::SlotVolume:
            return ResultAnswer(target.SetSlotVolume(request.slot, request.value), parsed.id);
        case ControlRequestKind::SwitchProfile:
            return ResultAnswer(target.SwitchProfile(request.text), parsed.id);
        case ControlRequestKind::Volume:
            return ResultAnswer(
                target.SetVolume(static_cast<ControlVolume>(request.info->which), request.value),
                parsed.id);
        case ControlRequestKind::Switch:
            return ResultAnswer(
                target.SetSwitch(static_cast<ControlSwitch>(request.info->which), request.on),
                parsed.id);
        case ControlRequestKind::Rescan:
            return ResultAnswer(target.Rescan(), parsed.id);
        case ControlRequestKind::Page:
            return ResultAnswer(target.ShowPage(request.page), parsed.id);
        case ControlRequestKind::AddFile:
            return ResultAnswer(target.AddFile(request.slot, request.text), parsed.id);
        case ControlRequestKind::AddLink:
            return ResultAnswer(target.AddLink(request.slot, request.text), parsed.id);
        case ControlRequestKind::Import:
            return ResultAnswer(target.Import(request.text), parsed.id);
        case ControlRequestKind::Export:
            return ResultAnswer(target.Export(request.text), parsed.id);
        }
        // Reached only for a request kind outside the enum.
        return ControlErrorAnswer("internal", "Request not carried out", parsed.id);
    } catch (const std::exception& e) {
        // An exception from the target becomes an internal error that carries its message.
        return ControlErrorAnswer("internal", e.what(), parsed.id);
    }
}

// One request line in gives one answer line out, with no newline at its end.
std::string HandleControlLine(std::string_view line, ControlTarget& target) {
    return RunControlRequest(ParseControlRequest(line), target);
}

} // namespace zuvio
