#pragma once
// Colours of the piano page: #RRGGBB values, blends and the pitch-class palette.

#include <imgui.h>

#include <cstdint>

namespace zuvio {

inline ImU32 PianoColor(std::uint32_t rgb, int alpha = 255) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

// t = 0 gives a, 1 gives b; alpha from a.
inline ImU32 BlendColor(ImU32 a, ImU32 b, float t) {
    auto channel = [&](int shift) {
        const float x = static_cast<float>((a >> shift) & 0xFF);
        const float y = static_cast<float>((b >> shift) & 0xFF);
        return static_cast<ImU32>(x + (y - x) * t + 0.5f) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           (a & IM_COL32_A_MASK);
}

inline ImU32 PitchClassColor(int note) {
    static const std::uint32_t colors[12] = {0x5CDCFF, 0xFFB459, 0x71B4FF, 0xFFCB63,
                                             0x9DA9FF, 0xC491FF, 0xF8B267, 0xE597F1,
                                             0xFFC06F, 0x65DECB, 0xF1D174, 0x92E0B1};
    return PianoColor(colors[((note % 12) + 12) % 12]);
}

} // namespace zuvio
