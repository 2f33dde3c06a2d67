#pragma once
// Writes small state files off the calling thread. A write flushes the file to the disk,
// which can take tens of milliseconds: too long for the UI thread. One worker writes the
// posted files in posting order; a file posted again before its write began is written once,
// with the latest bytes, so the last post always wins.
//
// Mutual exclusion notes: lock_ guards queue_, busy_ and stopping_; the worker thread runs
// write_ unlocked. Post and Flush: any thread; the destructor writes what is queued first.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zuvio {

class LatestFileWriter {
  public:
    using WriteFn = std::function<bool(const std::filesystem::path&, std::string_view)>;
    // The default writes through a temporary file and rename (WriteFileBytesAtomically).
    explicit LatestFileWriter(WriteFn write = {});
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // any thread
    void Post(const std::filesystem::path& path, std::string bytes);
    // any thread: returns once everything posted before the call is on the disk.
    void Flush();

  private:
    void WorkerMain();

    WriteFn write_;
    std::mutex lock_;
    std::condition_variable wake_; // a post or the end
    std::condition_variable idle_; // the queue ran empty
    std::vector<std::pair<std::filesystem::path, std::string>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace zuvio
