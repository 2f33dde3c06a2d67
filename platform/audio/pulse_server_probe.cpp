// ServerProbe over the sound server's protocol. Implements: a connection attempt per interval
// (1 s timeout) while active, nothing while at rest. When the server is a local socket, a bare
// connect() on it comes first: a missing server then costs one system call, not a client
// library start-up.
// Not implemented: telling which server answered; the program connects to the one the
// environment names, as every other connection does.

#include "platform/audio/server_probe.h"
#include "platform/pulse/pulse_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zuvio {

namespace {

// The local socket the client library would try: a single "unix:" entry or path in
// PULSE_SERVER, else the runtime folder's default. nullopt when the address is anything else.
std::optional<std::string> LocalSocketPath() {
    if (const char* server = std::getenv("PULSE_SERVER"); server && server[0] != '\0') {
        std::string address = server;
        if (address.find(' ') != std::string::npos) return std::nullopt; // a list: let it try
        if (address.rfind("unix:", 0) == 0) address.erase(0, 5);
        if (!address.empty() && address[0] == '/') return address;
        return std::nullopt;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + "/pulse/native";
    return std::nullopt;
}

// False when nothing listens on the local socket; true when something does or when the
// address is not a local socket (the full attempt decides then).
bool SomethingListens() {
    const std::optional<std::string> path = LocalSocketPath();
    if (!path) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path->size() >= sizeof address.sun_path) return true;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool listens =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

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
            const bool found = SomethingListens() &&
                               PulseSession::Connect("Zuvio server probe", 1000, &error) != nullptr;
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
