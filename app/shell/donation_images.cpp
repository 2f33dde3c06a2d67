/*
 * Lists the three donation images with their download addresses and refreshes them one after
 * another on one background thread. Each download fills a temporary file that replaces the image
 * only when complete, so the old image stays on failure or cancellation. The destructor sets the
 * shared cancel flag, seen by both the loop and each download, then joins.
 */
#include "app/shell/donation_images.h"

#include <system_error>

namespace zuvio {
namespace fs = std::filesystem;

// FIXME: the maker's image host is not known yet. Until it is, nothing is fetched and the
// images that shipped in "memes_data" stay; a guessed host could serve anyone's pictures.
constexpr const char* kDonationImageHost = "";

std::array<DonationImage, 3> DefaultDonationImages() {
    const std::string host = kDonationImageHost;
    // An empty host gives empty addresses, which RefreshDonationImage treats as nothing to fetch.
    auto url = [&](const char* name) { return host.empty() ? std::string() : host + name; };
    return {{
        {"memes_data/donate_paypal_v2.png", url("donate_paypal_v2.png")},
        {"memes_data/donate_momo_v2.jpg", url("donate_momo_v2.jpg")},
        {"memes_data/donate_qr_v3.png", url("donate_qr_v3.png")},
    }};
}

bool RefreshDonationImage(const DonationImage& image, const DownloadFunction& download,
                          const std::atomic<bool>& cancel) {
    if (image.url.empty()) return false;
    std::error_code ec;
    fs::path target = image.file;
    fs::path tmp = target;
    tmp += ".tmp";
    fs::remove(tmp, ec);
    // A cancel arriving after a successful download still discards the file, so a cancelled
    // refresh never replaces an image.
    if (!download(image.url, tmp, cancel) || cancel.load()) {
        fs::remove(tmp, ec);
        return false;
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

DonationImageRefresher::DonationImageRefresher(std::array<DonationImage, 3> images,
                                               DownloadFunction download)
    : worker_([this, images = std::move(images), download = std::move(download)] {
          for (const DonationImage& image : images) {
              if (cancel_.load()) break;
              RefreshDonationImage(image, download, cancel_);
          }
          finished_.store(true, std::memory_order_release);
      }) {}

DonationImageRefresher::~DonationImageRefresher() {
    cancel_.store(true);
    if (worker_.joinable()) worker_.join();
}

} // namespace zuvio
