#include "app/shell/image_decode.h"
#include "app/shell/window_height.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>

namespace zuvio {
namespace {

TEST(WindowHeight, ContentHeightUsesNarrowTermBelow1061Pixels) {
    EXPECT_EQ(CompactContentHeight(1060), 321); // ceil(94 + 376 · 826/2058 + 76) = ceil(320.9)
    EXPECT_EQ(CompactContentHeight(1061), 284); // ceil(56 + 376 · 827/2058 + 76) = ceil(283.1)
    EXPECT_EQ(CompactContentHeight(300), 94 + 94 + 76);   // s clamps to 0.25
    EXPECT_EQ(CompactContentHeight(5000), 56 + 470 + 76); // s clamps to 1.25
}

TEST(WindowHeight, SettingsGrowsAndSoundboardShrinksBack) {
    AutoHeightState state;
    WorkArea work{0, 1040};
    WindowGeometry g{1620, 962, 20, 1000};
    // First frame on the soundboard: fit the keyboard.
    auto p = AdjustWindowHeight(state, true, false, g, work);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->outerHeight, std::max(430, 1000 + CompactContentHeight(1620) - 962));
    EXPECT_EQ(state.tallHeight, 1000);
    EXPECT_FALSE(AdjustWindowHeight(state, true, false, g, work)); // no change, no move

    // Settings: back to the remembered tall height, at least 800.
    g = {1620, p->outerHeight - 38, 20, p->outerHeight};
    p = AdjustWindowHeight(state, false, false, g, work);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->outerHeight, 1000);
    EXPECT_EQ(p->top, 20);

    // Near the bottom of the screen the window moves up to stay inside the work area.
    g = {1620, 962, 600, 1000};
    p = AdjustWindowHeight(state, true, false, g, work);
    ASSERT_TRUE(p);
    g = {1620, p->outerHeight - 38, 600, p->outerHeight};
    p = AdjustWindowHeight(state, false, false, g, work);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->top, 1040 - p->outerHeight);

    // Maximised windows are left alone.
    EXPECT_FALSE(AdjustWindowHeight(state, true, true, g, work));
}

TEST(WindowHeight, HeightsClampToMinimaAndWorkArea) {
    AutoHeightState state;
    auto p = AdjustWindowHeight(state, true, false, {300, 100, 0, 120}, {0, 1000});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->outerHeight, std::max(430, 120 + CompactContentHeight(300) - 100));
    state = {};
    p = AdjustWindowHeight(state, false, false, {1620, 500, 0, 540}, {0, 700});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->outerHeight, 700); // 800 wanted, the screen is smaller
    EXPECT_EQ(MinimumWindowHeight(true, 1000), 430);
    EXPECT_EQ(MinimumWindowHeight(false, 1000), 800);
    EXPECT_EQ(MinimumWindowHeight(false, 600), 600);
}

TEST(WindowHeight, FirstWindowFitsTheUsableArea) {
    struct Case {
        const char* screen;
        ScreenRect usable;
        FrameInsets frame;
        ScreenRect expected;
    } cases[] = {
        // Room enough: the program's own size, centred.
        {"1920x1080", {0, 0, 1920, 1080}, {}, {150, 40, 1620, 1000}},
        {"1920x1080 with a panel and a frame",
         {0, 32, 1920, 1048},
         {30, 1, 1, 1},
         {150, 70, 1620, 1000}},
        {"second monitor to the right", {1920, 0, 2560, 1440}, {}, {2390, 220, 1620, 1000}},
        // Small screens: the whole usable area, the sidebar included.
        {"1366x768", {0, 0, 1366, 768}, {}, {0, 0, 1366, 768}},
        {"1366x768 with a panel and a frame",
         {0, 27, 1366, 741},
         {30, 1, 1, 1},
         {1, 57, 1364, 710}},
        {"1024x600", {0, 0, 1024, 600}, {}, {0, 0, 1024, 600}},
        {"exactly 1620 wide", {0, 0, 1620, 1000}, {}, {0, 0, 1620, 1000}},
        {"unknown", {0, 0, 0, 0}, {}, {0, 0, 1620, 1000}},
    };
    for (const Case& c : cases) {
        const ScreenRect got = FitFirstWindow(c.usable, c.frame);
        EXPECT_EQ(got.x, c.expected.x) << c.screen;
        EXPECT_EQ(got.y, c.expected.y) << c.screen;
        EXPECT_EQ(got.width, c.expected.width) << c.screen;
        EXPECT_EQ(got.height, c.expected.height) << c.screen;
        if (c.usable.width > 0) { // the frame stays inside the usable area
            EXPECT_GE(got.x - c.frame.left, c.usable.x) << c.screen;
            EXPECT_GE(got.y - c.frame.top, c.usable.y) << c.screen;
            EXPECT_LE(got.x + got.width + c.frame.right, c.usable.x + c.usable.width) << c.screen;
            EXPECT_LE(got.y + got.height + c.frame.bottom, c.usable.y + c.usable.height)
                << c.screen;
        }
    }
}

TEST(ImageTextures, FitTextureSizeTable) {
    struct Case {
        int w, h;
        std::optional<PixelSize> out;
    } cases[] = {
        {512, 256, PixelSize{512, 256}},    {1024, 1024, PixelSize{1024, 1024}},
        {2048, 1024, PixelSize{1024, 512}}, {1000, 3000, PixelSize{341, 1024}},
        {4000, 3000, PixelSize{1024, 768}}, {3000, 4000, PixelSize{768, 1024}},
        {32768, 1, PixelSize{1024, 1}},     {32769, 10, std::nullopt},
        {10, 32769, std::nullopt},          {0, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<PixelSize> got = FitTextureSize(c.w, c.h);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.w << "x" << c.h;
        if (got) {
            EXPECT_EQ(got->width, c.out->width) << c.w << "x" << c.h;
            EXPECT_EQ(got->height, c.out->height) << c.w << "x" << c.h;
        }
    }
}

// A PPM header claims a huge image; it must be refused before any pixel is decoded.
TEST(ImageTextures, OversizedHeaderRefusedAndSmallImageDecoded) {
    const char* big = "/tmp/zuvio-test-big.ppm";
    std::ofstream(big, std::ios::binary) << "P6\n40000 2\n255\n" << std::string(12, '\x7f');
    EXPECT_FALSE(DecodeImageFile(big));
    std::remove(big);

    const char* small = "/tmp/zuvio-test-small.ppm";
    std::ofstream(small, std::ios::binary) << "P6\n2 1\n255\n"
                                           << std::string("\xff\x00\x00\x00\xff\x00", 6);
    std::optional<RgbaImage> img = DecodeImageFile(small);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->height, 1);
    ASSERT_EQ(img->pixels.size(), 8u);
    EXPECT_EQ(img->pixels[0], 0xff);
    EXPECT_EQ(img->pixels[3], 0xff); // opaque alpha added
    EXPECT_EQ(img->pixels[5], 0xff);
    std::remove(small);
    EXPECT_FALSE(DecodeImageFile("/tmp/zuvio-no-such-image.png"));
    EXPECT_FALSE(DecodeImageFile("/tmp")); // a folder under an image name

    // A FIFO under an image name is refused without waiting for a writer.
    const char* fifo = "/tmp/zuvio-test-fifo.png";
    std::remove(fifo);
    ASSERT_EQ(mkfifo(fifo, 0600), 0);
    auto decoded = std::async(std::launch::async, [&] { return DecodeImageFile(fifo); });
    if (decoded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the decoder is waiting on a FIFO";
        close(open(fifo, O_WRONLY | O_NONBLOCK));
    }
    EXPECT_FALSE(decoded.get());
    std::remove(fifo);
}

} // namespace
} // namespace zuvio
