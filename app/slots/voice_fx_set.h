#pragma once
// The twelve effect amounts a slot carries. Stored with the slot and in the JSON library;
// the audio engine applies them while DJ mode is on.

#include <array>
#include <cstddef>

namespace zuvio {

enum class VoiceFx : int {
    Phone = 0,
    Megaphone,
    Static,
    Underwater,
    Robot,
    Bass,
    Distort,
    Crush,
    Tremolo,
    Echo,
    Flanger,
    Gate,
};
inline constexpr std::size_t kVoiceFxCount = 12;

// Stored keys in index order ("fxPhone" … "fxGate").
inline constexpr std::array<const char*, kVoiceFxCount> kVoiceFxKeys = {
    "fxPhone",   "fxMegaphone", "fxStatic",  "fxUnderwater", "fxRobot",   "fxBass",
    "fxDistort", "fxCrush",     "fxTremolo", "fxEcho",       "fxFlanger", "fxGate"};

// Each amount lies in 0..3; above 1 the effect grows stronger rather than wetter.
struct VoiceFxSet {
    std::array<float, kVoiceFxCount> amount{};

    float& operator[](VoiceFx fx) { return amount[static_cast<std::size_t>(fx)]; }
    float operator[](VoiceFx fx) const { return amount[static_cast<std::size_t>(fx)]; }
};

} // namespace zuvio
