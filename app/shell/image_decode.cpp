/*
 * Decodes an image file into RGBA bytes no larger than the texture limit. FitTextureSize turns the
 * header's dimensions into the size the image is shown at. DecodeImageFile opens the path without
 * blocking and accepts only a regular file. It then reads just the header, refuses any size
 * FitTextureSize rejects, and only then decodes the pixels as four channels. Those are copied as
 * they are, or resized to the fitted size.
 */
#include "app/shell/image_decode.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace zuvio {

// Each side is scaled from the original width and height, never from the first step's result. For
// example, 2048×4096 gives 1024×2048 after the width step, and the height step then gives
// 1024×(2048·1024/4096) = 1024×512.
std::optional<PixelSize> FitTextureSize(int w, int h) {
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return std::nullopt;
    PixelSize size{w, h};
    if (w > kMaxTextureSide) {
        size.width = kMaxTextureSide;
        // The product is taken in 64 bits, and the floor of 1 keeps thin images visible: 32768×1
        // would otherwise give a height of 1·1024/32768 = 0.
        size.height = std::max(1, static_cast<int>(int64_t{h} * kMaxTextureSide / w));
    }
    if (size.height > kMaxTextureSide) {
        size.height = kMaxTextureSide;
        size.width = std::max(1, static_cast<int>(int64_t{w} * kMaxTextureSide / h));
    }
    return size;
}

std::optional<RgbaImage> DecodeImageFile(const std::filesystem::path& path) {
    // Like the settings readers: only a regular file, and the open never waits on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // From here the FILE owns the descriptor, so fclose closes both; the manual close on the
    // failure paths covers only the case where fdopen gave no FILE.
    std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    int w = 0, h = 0, channels = 0;
    // Only the header is read here, so an oversized or unreadable image costs no pixel decoding.
    if (!stbi_info_from_file(file.get(), &w, &h, &channels)) return std::nullopt;
    std::optional<PixelSize> target = FitTextureSize(w, h);
    if (!target) return std::nullopt;

    // Asking for 4 channels makes stb return RGBA whatever the file holds; channels still reports
    // the file's own count.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_file(file.get(), &w, &h, &channels, 4), &stbi_image_free);
    if (!pixels) return std::nullopt;

    RgbaImage image;
    image.width = target->width;
    image.height = target->height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    // When no fitting was needed, the decoded rows already have the 4 × width pitch and are copied
    // byte for byte.
    if (image.width == w && image.height == h) {
        std::copy(pixels.get(), pixels.get() + image.pixels.size(), image.pixels.begin());
    } else if (!stbir_resize_uint8(pixels.get(), w, h, 0, image.pixels.data(), image.width,
                                   image.height, 0, 4)) {
        return std::nullopt;
    }
    return image;
}

} // namespace zuvio
