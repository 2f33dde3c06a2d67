// ServerProbe over the sound server's protocol. Implements: a connection attempt per interval
// (1 s timeout; a missing server refuses at once) while active, nothing while at rest.
// Not implemented: telling which server answered; the program connects to the one the
// environment names, as every other connection does.

#include "platform/audio/server_probe.h"
#include "platform/pulse/pulse_session.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zuvio {

namespace {

class PulseServerProbe final : public ServerProbe {
  public:
    explicit PulseServerProbe(std::chrono::milliseconds interval) : interval_(interval) {
        thread_ = std::thread([this] { Run(); });
    }
    ~PulseServerProbe() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void SetActive(bool active) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (active_ == active) return;
            active_ = active;
            if (!active) reachable_.store(false);
        }
        wake_.notify_all();
    }
    bool Reachable() const override { return reachable_.load(); }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!active_) {
                wake_.wait(lock, [this] { return stop_ || active_; });
                continue;
            }
            lock.unlock();
            std::string error;
            const bool found = PulseSession::Connect("Zuvio server probe", 1000, &error) != nullptr;
            lock.lock();
            if (active_) reachable_.store(found);
            wake_.wait_for(lock, interval_, [this] { return stop_ || !active_; });
        }
    }

    const std::chrono::milliseconds interval_;
    std::mutex mutex_; // guards active_ and stop_
    std::condition_variable wake_;
    bool active_ = false;
    bool stop_ = false;
    std::atomic<bool> reachable_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<ServerProbe> StartServerProbe(std::chrono::milliseconds interval) {
    return std::make_unique<PulseServerProbe>(interval);
}

} // namespace zuvio
