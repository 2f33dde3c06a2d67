#pragma once
// Image files to RGBA pixels, at most 1024 pixels on either side.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zuvio {

inline constexpr int kMaxImageSide = 32768;
inline constexpr int kMaxTextureSide = 1024;

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The size a w×h image is shown at: wider than 1024 → 1024 wide, then taller than 1024 →
// 1024 high, both from the original size. nullopt for an empty or oversized image.
std::optional<PixelSize> FitTextureSize(int width, int height);

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // row pitch 4 × width
};

// Reads the header first, so an oversized image is refused before any pixel is decoded.
std::optional<RgbaImage> DecodeImageFile(const std::filesystem::path& path);

} // namespace zuvio
