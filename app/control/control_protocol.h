#pragma once
// The remote-control protocol: one JSON object per line in, one per line out.
//
//   {"request":"play","key":"Q"}                  -> {"ok":true}
//   {"request":"volume","slot":27,"value":0.5}    -> {"ok":true}
//   {"request":"status","id":7}                   -> {"ok":true,"id":7,"status":{...}}
//   {"request":"fly"}                             -> {"ok":false,"error":{"code":"unknown_request",
//                                                     "message":"Unknown request \"fly\""}}
//
// A slot is named by "slot" (0..98) or "key" (a key label, any letter case; where two keys
// share a label, the first of the layout). An "id" (number or string) is echoed in the answer.
// Fields a request does not know are refused, so a typing error never passes unnoticed.
// Parsing runs on any thread; carrying a request out runs on the UI thread. Nothing here
// throws to the caller.

#include "app/control/control_target.h"

#include <span>
#include <string>
#include <string_view>

namespace zuvio {

inline constexpr std::size_t kControlMaxLineBytes = 64 * 1024;

enum class ControlRequestKind {
    Status,
    Play,
    Toggle,
    Stop,
    StopAll,
    SlotVolume,
    SwitchProfile,
    ListProfiles,
    Volume, // master, microphone or headphones
    Switch, // auto, hear-music, hear-my-voice, keyboard
    Rescan,
    Page,
    AddFile,
    AddLink,
    Import,
    Export,
};

// What a request carries besides its name.
enum class ControlArgs { None, Slot, SlotValue, Name, Value, On, Page, SlotPath, SlotUrl, Path };

struct ControlRequestInfo {
    const char* name; // the "request" value and the command-line word
    ControlRequestKind kind;
    ControlArgs args;
    int which; // the ControlVolume or ControlSwitch of Volume and Switch requests
    const char* summary;
};

// Every request, in the order `--help` lists them.
std::span<const ControlRequestInfo> ControlRequests();
const ControlRequestInfo* FindControlRequest(std::string_view name);

struct ControlRange {
    float low;
    float high;
};
ControlRange ControlVolumeRange(ControlVolume which);
inline constexpr ControlRange kSlotVolumeRange{0.0f, 5.0f};

const char* ControlPageName(ControlPage page);
bool ParseControlPage(std::string_view name, ControlPage* page);

// Key label (case-insensitive) to slot index; -1 when no key has it.
int ControlSlotForKey(std::string_view label);

struct ControlRequest {
    const ControlRequestInfo* info = nullptr;
    int slot = -1;
    float value = 0.0f;
    bool on = false;
    ControlPage page = ControlPage::Soundboard;
    std::string text; // profile name, absolute path or URL
};

struct ControlParsed {
    bool ok = false;
    ControlRequest request;
    ControlResult error; // when !ok
    std::string id;      // the "id" as JSON text; empty when the request had none
};

// any thread
ControlParsed ParseControlRequest(std::string_view line);
// UI thread: the answer line (no newline).
std::string RunControlRequest(const ControlParsed& parsed, ControlTarget& target);
// UI thread: both of the above.
std::string HandleControlLine(std::string_view line, ControlTarget& target);

// any thread: an answer refusing a request, for the transport's own refusals too.
std::string ControlErrorAnswer(std::string_view code, std::string_view message,
                               std::string_view id = {});

} // namespace zuvio
