// The rule by which the setup tool recognises a device by its hardware ids:
// the ids come as one multi-string (strings ended by NUL, the list by an
// empty string) and one of them must equal the wanted id as a whole, ignoring
// ASCII case. Portable so that it is tested here; Windows feeds it the
// SetupAPI property buffer.
#pragma once

#include <cstddef>
#include <string_view>

namespace zuvio {

// VB-Audio's VB-CABLE, the cable the setup tool installs.
inline constexpr char16_t kVbCableHardwareId[] = u"VBAudioVACWDM";
// Our own cable driver, as driver/ZuvioVirtualCable.inf installs it (root-enumerated).
inline constexpr char16_t kZuvioCableHardwareId[] = u"Root\\ZuvioVirtualCable";

// `list` holds at most `length` characters; a list whose final terminator is
// missing is scanned up to `length` and its last string still counts.
bool HardwareIdListContains(const char16_t* list, std::size_t length, std::u16string_view wanted);

} // namespace zuvio
