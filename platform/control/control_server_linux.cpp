// Linux control server on a Unix stream socket.
// Implemented: the private folder check ($XDG_RUNTIME_DIR/zuvio, ours, mode 0700, not a
// symlink), a lock file beside the socket, replacing a stale socket only after a connect to it
// fails, peer credentials (SO_PEERCRED), non-blocking sockets under one poll loop woken
// through an eventfd, line and connection limits, time budgets, answers from the UI thread.
// Not implemented: abstract sockets, other users' access (refused by design), TLS.
//
// Index
// [SECTION] Shared state
// [SECTION] Server
// [SECTION] Connections
// [SECTION] Start

#include "platform/control/control_server.h"

#include "app/control/control_protocol.h"
#include "platform/control/control_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zuvio {

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kSocketName = "control.sock";
constexpr const char* kLockName = "control.lock";

// [SECTION] Shared state

// Shared by the server thread and the closures waiting in the mailbox; lives as long as the
// last of them.
//   targetMutex guards target and detached: the UI thread (closures) and Stop.
//   answersMutex guards answers: the UI thread appends, the server thread takes.
//   eventFd: written by anyone to wake the server thread (answers ready or stop); closed last.
struct Hub {
    std::mutex targetMutex;
    ControlTarget* target = nullptr;
    bool detached = false;

    std::mutex answersMutex;
    std::vector<std::pair<uint64_t, std::string>> answers;

    int eventFd = -1;

    ~Hub() {
        if (eventFd >= 0) ::close(eventFd);
    }
    void Wake() const { // any thread
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof(one));
    }
};

// One client; server thread only.
struct Connection {
    int fd = -1;
    uint64_t id = 0;
    std::string in;  // received, not yet taken as a line
    std::string out; // the answer being written
    std::size_t outSent = 0;
    bool awaiting = false; // its request is with the UI thread
    bool closing = false;  // close once `out` is written
    bool peerDone = false; // the client shut its side; answer what it sent, then close
    bool hungUp = false;   // both sides shut: no longer polled (it would report so forever)
    bool dead = false;
    Clock::time_point deadline;
};

class NullControlServer final : public ControlServer {
  public:
    bool Listening() const override { return false; }
    std::string SocketPath() const override { return {}; }
    ControlServerStats Stats() const override { return {}; }
    void Stop() override {}
};

std::string Errno(int err) {
    return std::strerror(err);
}

// [SECTION] Server

class LinuxControlServer final : public ControlServer {
  public:
    LinuxControlServer(UiMailbox& mailbox, std::shared_ptr<Hub> hub,
                       const ControlServerOptions& options, int listenFd, int lockFd,
                       std::string path, uid_t peerUid)
        : mailbox_(mailbox), hub_(std::move(hub)), options_(options), listenFd_(listenFd),
          lockFd_(lockFd), path_(std::move(path)), peerUid_(peerUid) {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) {
            socketDev_ = st.st_dev;
            socketIno_ = st.st_ino;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~LinuxControlServer() override { Stop(); }

    bool Listening() const override { return !stopped_.load(); }
    std::string SocketPath() const override { return stopped_.load() ? std::string() : path_; }
    ControlServerStats Stats() const override {
        ControlServerStats s;
        s.accepted = accepted_.load();
        s.answered = answered_.load();
        s.refusedPeers = refusedPeers_.load();
        s.refusedBusy = refusedBusy_.load();
        s.droppedSlow = droppedSlow_.load();
        s.droppedOversize = droppedOversize_.load();
        s.open = open_.load();
        s.wakeups = wakeups_.load();
        return s;
    }

    void Stop() override { // UI thread
        if (stopped_.exchange(true)) return;
        {
            std::lock_guard<std::mutex> lock(hub_->targetMutex);
            hub_->detached = true;
        }
        stopping_.store(true);
        hub_->Wake();
        if (thread_.joinable()) thread_.join();
        for (Connection& c : connections_)
            ::close(c.fd);
        connections_.clear();
        open_.store(0);
        ::close(listenFd_);
        // Only our own socket: a later instance may have replaced it after a crash of ours.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDev_ && st.st_ino == socketIno_)
            ::unlink(path_.c_str());
        ::close(lockFd_); // releases the lock after the socket is gone
    }

  private:
    void Run();
    void Accept();
    void Read(Connection& c);
    void Pump(Connection& c);
    bool FlushSome(Connection& c);
    bool TakeLine(Connection& c);
    void Submit(Connection& c, std::string_view line);
    void Answer(Connection& c, std::string text, bool close);
    void TakeAnswers();
    void Oversize(Connection& c);

    UiMailbox& mailbox_;
    std::shared_ptr<Hub> hub_;
    const ControlServerOptions options_;
    const int listenFd_;
    const int lockFd_;
    const std::string path_;
    const uid_t peerUid_;
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopped_{false};
    std::vector<Connection> connections_; // server thread (Stop after the join)
    uint64_t nextId_ = 1;
    Clock::time_point acceptRestsUntil_{}; // server thread

    std::atomic<uint64_t> accepted_{0}, answered_{0}, refusedPeers_{0}, refusedBusy_{0},
        droppedSlow_{0}, droppedOversize_{0}, wakeups_{0};
    std::atomic<int> open_{0};
};

void LinuxControlServer::Run() { // server thread
    std::vector<pollfd> fds;
    while (!stopping_.load()) {
        fds.clear();
        fds.push_back({hub_->eventFd, POLLIN, 0});
        const Clock::time_point now = Clock::now();
        int timeoutMs = -1;
        // Out of descriptors: the listening socket stays readable, so it rests a moment
        // instead of waking the loop again at once.
        const bool acceptRests = now < acceptRestsUntil_;
        fds.push_back({listenFd_, static_cast<short>(acceptRests ? 0 : POLLIN), 0});
        if (acceptRests) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(acceptRestsUntil_ - now);
            timeoutMs = static_cast<int>(left.count() + 1);
        }
        for (const Connection& c : connections_) {
            short events = 0;
            if (c.outSent < c.out.size())
                events = POLLOUT;
            else if (!c.awaiting && !c.closing && !c.peerDone)
                events = POLLIN;
            fds.push_back({c.hungUp ? -1 : c.fd, events, 0});
            if (!c.awaiting) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now);
                const int ms = static_cast<int>(std::max<int64_t>(0, left.count() + 1));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        wakeups_.fetch_add(1);
        if (ready < 0 && errno != EINTR) break;
        if (stopping_.load()) break;

        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(hub_->eventFd, &count, sizeof(count));
                TakeAnswers();
            }
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                Connection& c = connections_[i];
                const short revents = fds[2 + i].revents;
                if (c.dead || revents == 0) continue;
                if (revents & (POLLNVAL | POLLERR)) {
                    c.dead = true;
                    continue;
                }
                if (revents & POLLHUP) c.hungUp = true;
                if (revents & POLLOUT) Pump(c);
                if (revents & (POLLIN | POLLHUP)) Read(c);
            }
        }
        const Clock::time_point after = Clock::now();
        for (Connection& c : connections_) {
            if (!c.dead && !c.awaiting && after >= c.deadline) {
                c.dead = true;
                droppedSlow_.fetch_add(1);
            }
        }
        std::erase_if(connections_, [](const Connection& c) {
            if (c.dead) ::close(c.fd);
            return c.dead;
        });
        open_.store(static_cast<int>(connections_.size()));
        // New connections last: the poll entries above belong to the old list.
        if (ready > 0 && (fds[1].revents & POLLIN)) Accept();
    }
}

// [SECTION] Connections

void LinuxControlServer::Accept() { // server thread
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptRestsUntil_ = Clock::now() + std::chrono::milliseconds(200);
            return; // the rest wait in the backlog
        }
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer) ||
            peer.uid != peerUid_) {
            refusedPeers_.fetch_add(1);
            ::close(fd); // nothing said to another user
            continue;
        }
        if (static_cast<int>(connections_.size()) >= options_.maxConnections) {
            refusedBusy_.fetch_add(1);
            const std::string line =
                ControlErrorAnswer("busy", "Too many control connections; try again") + "\n";
            [[maybe_unused]] const ssize_t n =
                ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        Connection c;
        c.fd = fd;
        c.id = nextId_++;
        c.deadline = Clock::now() + options_.clientBudget;
        connections_.push_back(std::move(c));
        accepted_.fetch_add(1);
        open_.store(static_cast<int>(connections_.size()));
    }
}

void LinuxControlServer::Read(Connection& c) { // server thread
    char buffer[16 * 1024];
    while (!c.dead && !c.peerDone) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            c.in.append(buffer, static_cast<std::size_t>(n));
            // Enough to decide: a complete line, or more than any line may hold.
            if (c.in.find('\n') != std::string::npos || c.in.size() > options_.maxLineBytes) break;
            continue;
        }
        if (n == 0) {
            c.peerDone = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
        break;
    }
    Pump(c);
}

// Moves the connection on as far as it goes without waiting: writes the answer, then takes
// the next buffered line. A loop, not recursion: a buffer of many short bad lines is answered
// one by one without growing the stack.
void LinuxControlServer::Pump(Connection& c) { // server thread
    for (;;) {
        if (c.dead) return;
        if (c.outSent < c.out.size()) {
            if (!FlushSome(c)) return;
            continue;
        }
        if (c.closing) {
            ::shutdown(c.fd, SHUT_RDWR);
            c.dead = true;
            return;
        }
        if (c.awaiting) return;
        if (!TakeLine(c)) return;
    }
}

// True when the whole answer is written.
bool LinuxControlServer::FlushSome(Connection& c) { // server thread
    while (c.outSent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outSent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        c.dead = true; // the client went away
        return false;
    }
    c.out.clear();
    c.outSent = 0;
    answered_.fetch_add(1);
    c.deadline = Clock::now() + options_.clientBudget; // a fresh budget for the next line
    return true;
}

// True when the connection changed state (an answer to write, a request submitted, closed).
bool LinuxControlServer::TakeLine(Connection& c) { // server thread
    for (;;) {
        const std::size_t newline = c.in.find('\n');
        std::string line;
        if (newline != std::string::npos) {
            if (newline > options_.maxLineBytes) {
                Oversize(c);
                return true;
            }
            line = c.in.substr(0, newline);
            c.in.erase(0, newline + 1);
        } else if (c.in.size() > options_.maxLineBytes) {
            Oversize(c);
            return true;
        } else if (c.peerDone) {
            if (c.in.empty()) {
                c.dead = true; // all answered; the client has nothing more to say
                return true;
            }
            line.swap(c.in); // a last request without its newline
        } else {
            return false;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue; // blank lines ask nothing
        Submit(c, line);
        return true;
    }
}

void LinuxControlServer::Oversize(Connection& c) { // server thread
    droppedOversize_.fetch_add(1);
    c.in.clear();
    c.in.shrink_to_fit();
    const std::string message =
        "The request is longer than " + std::to_string(options_.maxLineBytes / 1024) + " KiB";
    Answer(c, ControlErrorAnswer("line_too_long", message), true);
}

void LinuxControlServer::Answer(Connection& c, std::string text, bool close) { // server thread
    c.out = std::move(text);
    c.out.push_back('\n');
    c.outSent = 0;
    c.closing = close;
}

void LinuxControlServer::Submit(Connection& c, std::string_view line) { // server thread
    ControlParsed parsed = ParseControlRequest(line);
    if (!parsed.ok) {
        // Refused here: a bad line never costs the UI thread anything.
        Answer(c, ControlErrorAnswer(parsed.error.code, parsed.error.message, parsed.id), false);
        return;
    }
    c.awaiting = true;
    mailbox_.Post([hub = hub_, id = c.id, parsed = std::move(parsed)]() { // runs on the UI thread
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(hub->targetMutex);
            if (hub->detached || hub->target == nullptr) return;
            answer = RunControlRequest(parsed, *hub->target);
        }
        {
            std::lock_guard<std::mutex> lock(hub->answersMutex);
            hub->answers.emplace_back(id, std::move(answer));
        }
        hub->Wake();
    });
}

void LinuxControlServer::TakeAnswers() { // server thread
    std::vector<std::pair<uint64_t, std::string>> answers;
    {
        std::lock_guard<std::mutex> lock(hub_->answersMutex);
        answers.swap(hub_->answers);
    }
    for (auto& [id, text] : answers) {
        for (Connection& c : connections_) {
            if (c.id != id || c.dead || !c.awaiting) continue;
            c.awaiting = false;
            Answer(c, std::move(text), false);
            Pump(c);
            break;
        }
        // No connection: the client left before its answer came; nothing to do.
    }
}

// [SECTION] Start

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

class FdGuard {
  public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

} // namespace

std::unique_ptr<ControlServer> StartControlServer(UiMailbox& mailbox, ControlTarget& target,
                                                  std::string* why,
                                                  const ControlServerOptions& options) {
    auto off = [&](const std::string& reason) -> std::unique_ptr<ControlServer> {
        if (why) *why = "Remote control is off: " + reason;
        return std::make_unique<NullControlServer>();
    };
    if (why) why->clear();

    std::string runtime = options.runtimeDir;
    if (runtime.empty()) {
        std::string reason;
        runtime = ControlRuntimeDir(&reason);
        if (runtime.empty()) return off(reason);
    }
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::stat(runtime.c_str(), &st) != 0)
        return off("no runtime folder " + runtime + ": " + Errno(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != me || (st.st_mode & 022) != 0)
        return off("the runtime folder " + runtime + " is not a private folder of this user");

    // Our own folder inside it: made 0700 and checked through a descriptor, so what is checked
    // is what is used.
    const std::string dir = runtime + "/zuvio";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return off("cannot make " + dir + ": " + Errno(errno));
    FdGuard dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.get() < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR) return off(dir + " is a symbolic link or not a folder");
        return off("cannot open " + dir + ": " + Errno(err));
    }
    if (::fstat(dirFd.get(), &st) != 0) return off("cannot check " + dir + ": " + Errno(errno));
    if (st.st_uid != me) return off(dir + " belongs to another user");
    if ((st.st_mode & 07777) != 0700)
        return off(dir + " has mode " + OctalMode(st.st_mode) + "; it must be 0700");

    const std::string path = ControlSocketPathIn(runtime);
    sockaddr_un addr;
    if (!FillAddress(path, &addr)) return off("the socket path is too long: " + path);

    // One server per folder: the lock is held for the server's life.
    FdGuard lockFd(
        ::openat(dirFd.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lockFd.get() < 0) return off("cannot open the lock file in " + dir + ": " + Errno(errno));
    if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0)
        return off("another Zuvio of this user already listens on " + path);

    // A socket left behind: replaced only when a connect to it fails. A live one belongs to
    // someone else and is left alone.
    if (::fstatat(dirFd.get(), kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(st.st_mode)) return off(path + " exists and is not a socket");
        FdGuard probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (probe.get() < 0) return off("no socket: " + Errno(errno));
        if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ||
            errno == EAGAIN || errno == EINPROGRESS) {
            return off("another program listens on " + path);
        }
        const int err = errno;
        if (err == ECONNREFUSED) {
            if (::unlinkat(dirFd.get(), kSocketName, 0) != 0 && errno != ENOENT)
                return off("cannot remove the stale socket " + path + ": " + Errno(errno));
        } else if (err != ENOENT) {
            return off("cannot check " + path + ": " + Errno(err));
        }
    }

    FdGuard listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listenFd.get() < 0) return off("no socket: " + Errno(errno));
    if (::bind(listenFd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return off("cannot bind " + path + ": " + Errno(errno));
    ::fchmodat(dirFd.get(), kSocketName, 0600, 0);
    if (::listen(listenFd.get(), 16) != 0) {
        const int err = errno;
        ::unlinkat(dirFd.get(), kSocketName, 0);
        return off("cannot listen on " + path + ": " + Errno(err));
    }

    auto hub = std::make_shared<Hub>();
    hub->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (hub->eventFd < 0) {
        const int err = errno;
        ::unlinkat(dirFd.get(), kSocketName, 0);
        return off("no eventfd: " + Errno(err));
    }
    hub->target = &target;
    const uid_t peerUid = options.peerUid >= 0 ? static_cast<uid_t>(options.peerUid) : me;
    return std::make_unique<LinuxControlServer>(
        mailbox, std::move(hub), options, listenFd.release(), lockFd.release(), path, peerUid);
}

} // namespace zuvio
