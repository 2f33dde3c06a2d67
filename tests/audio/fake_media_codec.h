#pragma once
// A media library for unit tests: clips are samples kept by path, "encoding" stores the
// samples it was given. Limits, the cap, cancelling and the failure texts follow the real one.

#include "app/audio/media_codec.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zuvio::test {

class FakeMediaCodec final : public MediaCodec {
  public:
    // estimatedSeconds: what the "container" claims, defaults to the clip's real length.
    void AddClip(const std::filesystem::path& path, std::vector<int16_t> samples,
                 double estimatedSeconds = -1) {
        std::lock_guard lock(mutex_);
        const double seconds = estimatedSeconds >= 0
                                   ? estimatedSeconds
                                   : static_cast<double>(samples.size()) / kClipRate;
        files_[path] = File{std::move(samples), seconds, {}};
    }
    // Reading `path` fails with `error` ("no audio track", "unknown or damaged file", …).
    void AddBrokenFile(const std::filesystem::path& path, std::string error) {
        std::lock_guard lock(mutex_);
        files_[path] = File{{}, 0, std::move(error)};
    }
    // Every later EncodeMp3 fails with `error` (a full disk); empty = encoding works.
    void FailEncoding(std::string error) {
        std::lock_guard lock(mutex_);
        encodeError_ = std::move(error);
    }
    // What EncodeMp3 wrote to `path`; empty when nothing was.
    std::vector<int16_t> Encoded(const std::filesystem::path& path) const {
        std::lock_guard lock(mutex_);
        auto it = encoded_.find(path);
        return it == encoded_.end() ? std::vector<int16_t>{} : it->second;
    }
    int ReadCount() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    MediaResult ReadClip(const std::filesystem::path& path, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* cancel = nullptr) override {
        std::lock_guard lock(mutex_);
        ++reads_;
        if (cancel && cancel->load()) return {false, "cancelled"};
        auto it = files_.find(path);
        if (it == files_.end()) return {false, "file not found"};
        const File& file = it->second;
        if (!file.error.empty()) return {false, file.error};
        if (file.samples.empty()) return {false, "no audio"};
        const uint64_t limit =
            limitFrames == 0 || limitFrames > kMaxClipFrames ? kMaxClipFrames : limitFrames;
        const size_t kept = static_cast<size_t>(std::min<uint64_t>(file.samples.size(), limit));
        ClipData clip;
        clip.samples.assign(file.samples.begin(), file.samples.begin() + kept);
        clip.truncated = kept < file.samples.size();
        clip.durationSeconds = static_cast<double>(kept) / kClipRate;
        clip.estimatedSeconds = file.estimatedSeconds;
        *out = std::move(clip);
        return {true, {}};
    }

    MediaResult EncodeMp3(const std::filesystem::path& path,
                          std::span<const int16_t> samples) override {
        std::lock_guard lock(mutex_);
        if (samples.empty()) return {false, "nothing to encode"};
        if (!encodeError_.empty()) return {false, encodeError_};
        encoded_[path].assign(samples.begin(), samples.end());
        return {true, {}};
    }

  private:
    struct File {
        std::vector<int16_t> samples;
        double estimatedSeconds = 0;
        std::string error;
    };
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, File> files_;
    std::map<std::filesystem::path, std::vector<int16_t>> encoded_;
    std::string encodeError_;
    int reads_ = 0;
};

} // namespace zuvio::test
