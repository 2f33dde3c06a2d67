#pragma once
// Plain HTTP(S) downloads to a file, cancellable from another thread.

#include <atomic>
#include <filesystem>
#include <string>

namespace zuvio {

struct DownloadResult {
    bool ok = false;
    long httpStatus = 0;
    std::string error; // empty when ok
};

// Writes the body to `target` (truncating it). Anything but a 2xx answer is a failure.
// `cancel`, when given, aborts the transfer soon after it becomes true.
DownloadResult DownloadToFile(const std::string& url, const std::filesystem::path& target,
                              long timeoutSeconds, const std::atomic<bool>* cancel = nullptr);

} // namespace zuvio
