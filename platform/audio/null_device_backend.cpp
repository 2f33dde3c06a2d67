// Null backend: no endpoints; each stream is a thread that calls its handler for every
// 1024-frame period in real time, a few periods per wake (no input). Implements: the stream
// contract, the clock and the reason no sound server is used. Not implemented: any sound output.

#include "platform/audio/device_backends.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zuvio {

namespace {

class NullStream final : public DeviceStream {
  public:
    NullStream(StreamHandler* handler, std::string playbackId, std::string captureId)
        : handler_(handler), playbackId_(std::move(playbackId)), captureId_(std::move(captureId)),
          out_(kPeriodFrames * kChannels, 0.0f) {}
    ~NullStream() override { Stop(); }

    bool Start(std::string*) override {
        if (thread_.joinable()) return true;
        running_.store(true);
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.store(false);
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool IsRunning() const override { return running_.load(); }
    std::string PlaybackDeviceId() const override { return playbackId_; }
    std::string CaptureDeviceId() const override { return captureId_; }

  private:
    // Nothing is heard, so the periods of a batch run back to back: the voices keep their
    // time over the batch and the thread wakes a few times a second instead of fifty.
    static constexpr int kPeriodsPerWake = 4;

    void Run() {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::microseconds(1000000LL * kPeriodFrames / kSampleRate);
        const auto batch = kPeriodsPerWake * period;
        auto next = Clock::now() + batch;
        std::unique_lock<std::mutex> lock(mutex_);
        while (running_.load()) {
            if (wake_.wait_until(lock, next, [this] { return !running_.load(); })) break;
            lock.unlock();
            for (int p = 0; p < kPeriodsPerWake; ++p)
                handler_->OnPeriod(out_.data(), nullptr, kPeriodFrames);
            lock.lock();
            next += batch;
            // After a long stall (suspend, debugger) keep the pace instead of catching up.
            const auto now = Clock::now();
            if (now > next + 4 * batch) next = now + batch;
        }
    }

    StreamHandler* handler_;
    std::string playbackId_;
    std::string captureId_;
    std::vector<float> out_;
    std::atomic<bool> running_{false};
    std::mutex mutex_; // with wake_: ends a wait at once when the stream stops
    std::condition_variable wake_;
    std::thread thread_;
};

class NullBackend final : public DeviceBackend {
  public:
    explicit NullBackend(std::string reason) : reason_(std::move(reason)) {}
    bool HasSoundServer() const override { return false; }
    std::string UnreachableReason() const override { return reason_; }
    bool Enumerate(EndpointScan* scan, std::string*) override {
        *scan = EndpointScan{};
        return true;
    }
    std::unique_ptr<DeviceStream> OpenDuplex(const DuplexRequest& request, StreamHandler* handler,
                                             std::string*) override {
        return std::make_unique<NullStream>(handler, request.playbackId,
                                            request.withCapture ? request.captureId : "");
    }
    std::unique_ptr<DeviceStream> OpenPlayback(const std::string& playbackId,
                                               StreamHandler* handler, std::string*) override {
        return std::make_unique<NullStream>(handler, playbackId, "");
    }

  private:
    const std::string reason_;
};

} // namespace

std::unique_ptr<DeviceBackend> CreateNullDeviceBackend(std::string reason) {
    return std::make_unique<NullBackend>(std::move(reason));
}

std::unique_ptr<DeviceBackend> CreateDeviceBackend() {
    std::string error;
    if (auto pulse = CreatePulseDeviceBackend(&error)) return pulse;
    if (error.empty()) error = "the sound server could not be reached";
    return CreateNullDeviceBackend(std::move(error));
}

} // namespace zuvio
