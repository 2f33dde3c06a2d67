// Linux single instance: flock on a lock file plus a non-blocking Unix socket.
// Implemented: primary/secondary detection, show requests. Not implemented: instances of
// other users (each user has a runtime folder of their own).

#include "platform/instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zuvio {
namespace fs = std::filesystem;

namespace {
constexpr const char* kBaseName = "Zuvio_SingleInstance";
constexpr char kShowMessage[] = "show\n";

bool FillAddress(const fs::path& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, s.c_str(), s.size() + 1);
    return true;
}
} // namespace

fs::path ChooseFallbackRuntimeDir(uid_t uid, const FolderProbe& probe, const fs::path& tmp) {
    const std::string base = "zuvio-" + std::to_string(uid);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path dir = tmp / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        std::optional<FolderFacts> facts = probe.lstat(dir);
        // Made by us just now, it is still checked: another user may have won the race.
        if (!facts && probe.makePrivate(dir)) facts = probe.lstat(dir);
        if (facts && facts->isDirectory && facts->owner == uid && (facts->mode & 07777) == 0700)
            return dir;
    }
    return {};
}

fs::path DefaultRuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    FolderProbe probe;
    probe.lstat = [](const fs::path& path) -> std::optional<FolderFacts> {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return FolderFacts{S_ISDIR(st.st_mode), st.st_uid, static_cast<unsigned>(st.st_mode)};
    };
    probe.makePrivate = [](const fs::path& path) { return ::mkdir(path.c_str(), 0700) == 0; };
    return ChooseFallbackRuntimeDir(::getuid(), probe);
}

std::unique_ptr<SingleInstance> SingleInstance::Acquire(const fs::path& runtimeDir) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    fs::path dir = runtimeDir.empty() ? DefaultRuntimeDir() : runtimeDir;
    if (dir.empty()) return self; // Unavailable: no private folder for the lock
    fs::path lockPath = dir / (std::string(kBaseName) + ".lock");
    self->socketPath_ = dir / (std::string(kBaseName) + ".sock");

    self->lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (self->lockFd_ < 0) return self; // Unavailable: start anyway, as a failed mutex would
    if (::flock(self->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        self->role_ = errno == EWOULDBLOCK ? Role::Secondary : Role::Unavailable;
        return self;
    }
    self->role_ = Role::Primary;

    sockaddr_un addr;
    if (!FillAddress(self->socketPath_, &addr)) return self;
    ::unlink(self->socketPath_.c_str()); // a stale socket of a crashed run; we hold the lock
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return self;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return self;
    }
    self->listenFd_ = fd;
    return self;
}

SingleInstance::~SingleInstance() {
    for (const PendingClient& client : pending_)
        ::close(client.fd);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_); // releases the flock
}

bool SingleInstance::SendShowRequest() {
    sockaddr_un addr;
    if (!FillAddress(socketPath_, &addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
              ::send(fd, kShowMessage, sizeof(kShowMessage) - 1, MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(sizeof(kShowMessage) - 1);
    ::close(fd);
    return ok;
}

bool SingleInstance::PollShowRequest() {
    if (listenFd_ < 0) return false;
    const auto now = std::chrono::steady_clock::now();
    // A readiness check first: an accept that finds nobody still costs a socket allocation.
    pollfd pfd{listenFd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0) {
        for (;;) {
            int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) break;
            // Only our own user may raise the window, even if the folder was not private.
            ucred peer{};
            socklen_t len = sizeof(peer);
            if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
                peer.uid != ::getuid()) {
                ::close(client);
                continue;
            }
            if (pending_.size() >= kMaxPendingClients) { // the oldest silent one goes
                ::close(pending_.front().fd);
                pending_.erase(pending_.begin());
            }
            pending_.push_back({client, now + kClientBudget, {}});
        }
    }

    // One read without waiting per client and frame; a message may come in pieces.
    bool show = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        char buf[16];
        const ssize_t n = ::recv(it->fd, buf, sizeof(buf), 0);
        bool done = false;
        if (n > 0) {
            it->received.append(buf, static_cast<std::size_t>(n));
            const std::string_view message(kShowMessage, sizeof(kShowMessage) - 1);
            if (it->received.size() >= message.size()) {
                show = show || it->received.compare(0, message.size(), message) == 0;
                done = true;
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            done = true;
        }
        if (done || now >= it->deadline) {
            ::close(it->fd);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return show;
}

} // namespace zuvio
