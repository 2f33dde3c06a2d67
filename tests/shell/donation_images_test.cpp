/*
 * Tests the donation image refresher and its single-image function. Each image has a local file
 * and an address, and a download callback writes into a temporary path. The local file is replaced
 * only when that download succeeds. The tests check that a failed download, an empty address and a
 * cancelled transfer each leave the shipped file in place with no .tmp file behind.
 */
#include "app/shell/donation_images.h"
#include "platform/http/http_download.h"

#include "../support/loopback_http_server.h"
#include "temp_dir.h"

namespace zuvio {
namespace {

using test::LoopbackHttpServer;
using test::TempDirTest;
namespace fs = std::filesystem;

class DonationImagesTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The image paths below live in memes_data, so the folder must exist before any file is
        // written there.
        fs::create_directories("memes_data");
    }
    static bool Download(const std::string& url, const fs::path& tmp,
                         const std::atomic<bool>& cancel) {
        // Adapts the real downloader to the callback shape the refresher takes, passing 10 and the
        // cancel flag through and keeping only the ok result.
        return DownloadToFile(url, tmp, 10, &cancel).ok;
    }
};

TEST_F(DonationImagesTest, ReplacesOnSuccessKeepsOldImageOnFailure) {
    LoopbackHttpServer server;
    server.Route("/paypal.png", {200, "new-paypal"});
    // A 500 reply must count as a failed download here, so the old QR image is expected to
    // survive.
    server.Route("/qr.png", {500, "server error page"});
    WriteFile("memes_data/donate_paypal_v2.png", "old-paypal");
    WriteFile("memes_data/donate_momo_v2.jpg", "old-momo");
    WriteFile("memes_data/donate_qr_v3.png", "old-qr");
    // A leftover temporary from an earlier run; the final directory scan expects it to be gone
    // too, even though this image's own download fails.
    WriteFile("memes_data/donate_momo_v2.jpg.tmp", "stale temporary from a crash");

    std::array<DonationImage, 3> images{{
        {"memes_data/donate_paypal_v2.png", server.Url("/paypal.png")},
        {"memes_data/donate_momo_v2.jpg", server.Url("/missing.jpg")},
        {"memes_data/donate_qr_v3.png", server.Url("/qr.png")},
    }};
    {
        // Nothing else is called to start the work, and the test only polls Finished, up to 1000
        // times at 10 ms each. The block then ends the refresher's life before the files are
        // checked.
        DonationImageRefresher refresher(images, &Download);
        for (int i = 0; i < 1000 && !refresher.Finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(refresher.Finished());
    }
    EXPECT_EQ(ReadFile("memes_data/donate_paypal_v2.png"), "new-paypal");
    EXPECT_EQ(ReadFile("memes_data/donate_momo_v2.jpg"), "old-momo");
    EXPECT_EQ(ReadFile("memes_data/donate_qr_v3.png"), "old-qr");
    for (const auto& e : fs::directory_iterator("memes_data"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    // Every image is requested once, including the unrouted /missing.jpg, so a failure for one
    // image does not skip the rest.
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(DonationImagesTest, NoAddressNoDownload) {
    bool called = false;
    auto download = [&](const std::string&, const fs::path&, const std::atomic<bool>&) {
        called = true;
        return true;
    };
    std::atomic<bool> cancel{false};
    WriteFile("memes_data/donate_qr_v3.png", "shipped");
    // An empty address returns false without calling the download at all.
    EXPECT_FALSE(RefreshDonationImage({"memes_data/donate_qr_v3.png", ""}, download, cancel));
    EXPECT_FALSE(called);
    EXPECT_EQ(ReadFile("memes_data/donate_qr_v3.png"), "shipped");
}

TEST_F(DonationImagesTest, ShutdownCancelsAndJoinsAHangingDownload) {
    std::atomic<bool> started{false};
    auto hanging = [&](const std::string&, const fs::path& tmp, const std::atomic<bool>& cancel) {
        // Leaves a partial temporary file behind, as an interrupted transfer would.
        WriteFile(tmp, "partial");
        started = true;
        while (!cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true; // a transfer that claims success after being cancelled
    };
    WriteFile("memes_data/donate_paypal_v2.png", "old");
    {
        std::array<DonationImage, 3> images{{{"memes_data/donate_paypal_v2.png", "http://x/a"},
                                             {"memes_data/donate_momo_v2.jpg", "http://x/b"},
                                             {"memes_data/donate_qr_v3.png", "http://x/c"}}};
        DonationImageRefresher refresher(images, hanging);
        // Waits until the first download is running, so leaving the block destroys the refresher
        // in the middle of a transfer.
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The cancelled download returned true, yet the old image must stay and the partial temporary
    // must be removed.
    EXPECT_EQ(ReadFile("memes_data/donate_paypal_v2.png"), "old");
    EXPECT_FALSE(fs::exists("memes_data/donate_paypal_v2.png.tmp"));
}

} // namespace
} // namespace zuvio
