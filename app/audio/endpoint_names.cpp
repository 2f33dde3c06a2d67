/*
 * Name tests that sort endpoints into this program's own cable, VB-Audio cables, other virtual
 * cables and virtual microphones. Each test lower-cases a copy with LowerAscii and searches for
 * substrings or prefixes. The wider tests call the narrower ones, so any endpoint IsVirtualCable
 * accepts is also a virtual microphone.
 */
#include "app/audio/endpoint_names.h"

namespace zuvio {

namespace {

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}
bool StartsWith(const std::string& text, std::string_view prefix) {
    // A text shorter than the prefix compares unequal, so it gives false without reading past its
    // end.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Only ASCII letters fold: the device names the rules look for are ASCII, and folding bytes
// of multi-byte UTF-8 sequences would corrupt them.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsZuvioCable(std::string_view text) {
    const std::string lower = LowerAscii(text);
    return Contains(lower, "zuvio virtual cable") || Contains(lower, "zuvio virtual microphone");
}

bool IsZuvioCableEndpoint(const AudioEndpoint& endpoint) {
    return IsZuvioCable(endpoint.interfaceName) || IsZuvioCable(endpoint.name);
}

bool IsVbCableName(std::string_view text) {
    const std::string lower = LowerAscii(text);
    return Contains(lower, "vb-cable") ||
           (Contains(lower, "vb-audio") && Contains(lower, "cable")) ||
           StartsWith(lower, "cable input") || StartsWith(lower, "cable output") ||
           StartsWith(lower, "cable in ");
}

bool IsVirtualCable(const AudioEndpoint& endpoint) {
    if (IsZuvioCableEndpoint(endpoint)) return true;
    // Only one of the two names is searched here: with interfaceName "Speakers" and name "CABLE
    // Input", only "speakers" is tested, so the endpoint is not taken for a VB cable.
    const std::string& text =
        endpoint.interfaceName.empty() ? endpoint.name : endpoint.interfaceName;
    const std::string lower = LowerAscii(text);
    return IsVbCableName(lower) || Contains(lower, "voicemeeter") ||
           Contains(lower, "virtual audio cable");
}

bool IsVirtualMicrophone(const AudioEndpoint& endpoint) {
    if (IsVirtualCable(endpoint)) return true;
    const std::string lower = LowerAscii(endpoint.interfaceName + " " + endpoint.name);
    return Contains(lower, "virtual microphone") || Contains(lower, "virtual audio device") ||
           Contains(lower, "voicemod");
}

} // namespace zuvio
