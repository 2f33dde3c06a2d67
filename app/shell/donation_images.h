#pragma once
// Keeps the three donation images in "memes_data" fresh from the image host, in the
// background. A failed download keeps the image already on disk.

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace zuvio {

struct DonationImage {
    const char* file; // relative to the base directory
    std::string url;
};

// The images the settings page shows, with their addresses on the image host (empty while
// no host is configured: such an image is kept as it is).
std::array<DonationImage, 3> DefaultDonationImages();

// Fetches url into the given temporary path; true when the file is complete.
using DownloadFunction = std::function<bool(
    const std::string& url, const std::filesystem::path& tmp, const std::atomic<bool>& cancel)>;

// "<file>.tmp" is removed first, filled by the download and renamed over the file only
// when complete; otherwise it is removed again. True when the image was replaced.
bool RefreshDonationImage(const DonationImage& image, const DownloadFunction& download,
                          const std::atomic<bool>& cancel);

// A joinable worker; destruction cancels the transfer under way and joins.
class DonationImageRefresher {
  public:
    DonationImageRefresher(std::array<DonationImage, 3> images, DownloadFunction download);
    ~DonationImageRefresher();
    DonationImageRefresher(const DonationImageRefresher&) = delete;
    DonationImageRefresher& operator=(const DonationImageRefresher&) = delete;

    bool Finished() const { return finished_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread worker_;
};

} // namespace zuvio
