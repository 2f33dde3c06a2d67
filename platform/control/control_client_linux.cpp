// Linux control client: a Unix stream socket, one request line, one answer line.
// Implemented: connect, send, wait for the answer with a deadline. Not implemented: keeping
// a connection for several requests (each call connects anew).

#include "platform/control/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zuvio {

namespace {
// Builds the control socket path from the runtime folder and runs one request exchange over it.
// SendControlRequest fills a Unix address, connects, writes the line with non-blocking sends gated
// by poll, then reads until the first newline. One deadline, computed at the start, bounds the
// whole exchange rather than each step. Fd closes the socket on every return path, and the answer
// cap stops a peer that never sends a newline from growing memory without end.
constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Owns one descriptor; copying is deleted so it is closed exactly once.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Milliseconds left until the deadline, clamped to 0 so poll returns at once instead of reading a
// negative value as wait forever; a deadline passed 3 ms ago gives -3, then 0.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
} // namespace

std::string ControlSocketPathIn(const std::string& runtimeDir) {
    return runtimeDir + "/zuvio/control.sock";
}

std::string ControlRuntimeDir(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty value counts as unset.
    if (runtime == nullptr || runtime[0] == '\0') {
        if (why) *why = "XDG_RUNTIME_DIR is not set, so there is no control socket";
        return {};
    }
    if (runtime[0] != '/') {
        if (why) *why = "XDG_RUNTIME_DIR is not an absolute path, so there is no control socket";
        return {};
    }
    return runtime;
}

ControlExchange SendControlRequest(const std::string& socketPath, const std::string& line,
                                   std::chrono::milliseconds timeout) {
    ControlExchange result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL that memcpy copies (size + 1), so a path filling
    // the whole array is refused.
    if (socketPath.size() >= sizeof(addr.sun_path)) {
        result.why = "the control socket path is too long: " + socketPath;
        return result;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        result.why = std::string("no socket: ") + std::strerror(errno);
        return result;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int err = errno;
        // ENOENT (no socket file) and ECONNREFUSED (a socket file with no listener) both mean no
        // program; other errors keep their errno text.
        result.why = err == ENOENT || err == ECONNREFUSED
                         ? "Zuvio is not running (nothing listens on " + socketPath + ")"
                         : "cannot reach Zuvio at " + socketPath + ": " + std::strerror(err);
        return result;
    }

    // The program is there, so any later failure is NoAnswer rather than NoProgram.
    result.outcome = ControlExchange::Outcome::NoAnswer;
    const std::string message = line + "\n";
    std::size_t sent = 0;
    while (sent < message.size()) {
        pollfd p{fd.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready == 0) {
            result.why = "Zuvio did not take the request in time";
            return result;
        }
        if (ready < 0 && errno == EINTR) continue;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            // The program may have answered and closed (an oversize line); read what it said.
            break;
        }
        sent += static_cast<std::size_t>(n);
    }

    std::string received;
    char buffer[16 * 1024];
    for (;;) {
        // Checked before polling, so bytes already received that hold a newline are answered
        // without another wait; anything after the first newline is dropped.
        const std::size_t newline = received.find('\n');
        if (newline != std::string::npos) {
            result.outcome = ControlExchange::Outcome::Answered;
            result.answer = received.substr(0, newline);
            return result;
        }
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready == 0) {
            result.why =
                "Zuvio did not answer within " + std::to_string(timeout.count() / 1000) + " s";
            return result;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.why = std::string("waiting for Zuvio failed: ") + std::strerror(errno);
            return result;
        }
        const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // n == 0 is an orderly close by the program.
        if (n <= 0) {
            result.why = "Zuvio closed the connection without an answer";
            return result;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        // Checked after the append, so the buffer may pass the cap by up to one read of 16 KiB
        // before the wait ends.
        if (received.size() > kMaxAnswerBytes) {
            result.why = "Zuvio's answer is too long";
            return result;
        }
    }
}

} // namespace zuvio
