/*
 * One worker thread drains a queue of path-and-bytes pairs in order and runs write_ with the lock
 * released. Post merges entries by path, and Flush waits on idle_ for an empty queue with no write
 * running. The destructor sets stopping_ and joins once the queue is empty.
 */
#include "foundation/latest_file_writer.h"

#include "foundation/app_paths.h"

#include <algorithm>

namespace zuvio {

LatestFileWriter::LatestFileWriter(WriteFn write)
    : write_(write ? std::move(write) : WriteFn(&WriteFileBytesAtomically)) {
    worker_ = std::thread([this] { WorkerMain(); });
}

LatestFileWriter::~LatestFileWriter() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void LatestFileWriter::Post(const std::filesystem::path& path, std::string bytes) {
    {
        std::lock_guard lock(lock_);
        // A repost keeps the entry's place: posting a, b, then a writes a first, with its newest
        // bytes, then b.
        auto same = std::find_if(queue_.begin(), queue_.end(),
                                 [&](const auto& entry) { return entry.first == path; });
        if (same != queue_.end())
            same->second = std::move(bytes);
        else
            queue_.emplace_back(path, std::move(bytes));
    }
    wake_.notify_one();
}

void LatestFileWriter::Flush() {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// worker thread
void LatestFileWriter::WorkerMain() {
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return; // stopping, and everything is written
        auto entry = std::move(queue_.front());
        queue_.erase(queue_.begin());
        // busy_ covers the unlocked write, so Flush cannot return after the entry left the queue
        // but before it reached the disk.
        busy_ = true;
        lock.unlock();
        write_(entry.first, entry.second); // a failed write of a state file is harmless
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

} // namespace zuvio
