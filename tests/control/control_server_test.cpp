// The control server over a real Unix socket, with the fake program behind a UI mailbox that
// a test thread drains as the frame loop would. Clients are plain sockets of the test, and
// the zuvioctl program itself for its exit codes and for a peer of another user.

#include "platform/control/control_client.h"
#include "platform/control/control_server.h"
#include "tests/control/fake_control_target.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#ifndef ZUVIOCTL_PATH
#error "ZUVIOCTL_PATH names the zuvioctl program under test"
#endif

namespace zuvio {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::FakeControlTarget;

// Every wait in these tests is bounded by this value; WaitFor, Client::ReadLine and
// Client::WaitClosed default to it, so a broken case fails after 20 seconds instead of hanging.
constexpr auto kPatience = 20s; // generous: CI may be busy

// Waits for a condition up to kPatience.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check after the deadline, so a condition that turned true during the final 5 ms
    // sleep is not reported as a timeout.
    return condition();
}

// A blocking test client with a read buffer of its own.
class Client {
  public:
    // Connects once in the constructor; a failed socket or connect only leaves connected_ false,
    // so each caller must check connected() itself.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // False when the server closed (EPIPE / ECONNRESET).
    bool Send(std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a connection the server already closed into an EPIPE
            // error instead of a SIGPIPE that would kill the whole test process.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // A partial write loops on with sent advanced; zero or any error other than EINTR ends
            // the send as failed.
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next answer line; nullopt on end of stream or after the wait.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = kPatience) {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            // A line already buffered by an earlier Fill is returned before reading more, so
            // several answers that arrived in one recv come out one at a time and in order.
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            // Fill fails on end of stream, on the deadline or on a poll error; a trailing piece
            // without a newline stays in buffer_ and is never returned.
            if (!Fill(deadline)) return std::nullopt;
        }
    }
    std::optional<Json> ReadAnswer() {
        const auto line = ReadLine();
        if (!line) return std::nullopt;
        // Parsing with exceptions off yields a discarded value for bad input, which is reported as
        // a test failure and nullopt rather than thrown.
        Json answer = Json::parse(*line, nullptr, false);
        if (answer.is_discarded()) {
            ADD_FAILURE() << "answer is not JSON: " << *line;
            return std::nullopt;
        }
        return answer;
    }
    // True when the server closed the connection within the wait (what was sent before is
    // skipped).
    bool WaitClosed(std::chrono::milliseconds wait = kPatience) {
        const auto deadline = Clock::now() + wait;
        // Each Fill that reads something returns true, so the loop ends only on end of stream or
        // on the deadline; the result is closed_, not the loop's ending.
        while (Fill(deadline)) {
        }
        return closed_;
    }
    bool closed() const { return closed_; }

  private:
    // Reads at most one chunk per call, polling for whatever time is left; recv returning 0 or an
    // error sets closed_ for good, so every later call fails at once.
    bool Fill(Clock::time_point deadline) {
        if (closed_) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than 1 ms left truncates to 0 here and ends the wait rather than passing poll a
        // zero timeout.
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or poll error returns false without setting closed_, so the connection can
        // still be read later.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// exitCode stays -1 when fork or waitpid fails or the child ended by a signal.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with the given environment changes ("NAME=value" sets, "NAME" unsets) in a
// folder; its output goes through files.
RunResult RunProgram(std::vector<std::string> argv, const std::vector<std::string>& envChanges,
                     const fs::path& cwd, const fs::path& scratch) {
    // The child's environment is a copy of environ, so changes here never touch the test process's
    // own environment.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : envChanges) {
        // The name is the text before '=', or the whole change when it has none; every entry of
        // that name is removed and only a change with '=' adds one back, so "XDG_RUNTIME_DIR"
        // unsets and a later "XDG_RUNTIME_DIR=/x" replaces an earlier one.
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& v) { return v.starts_with(name + "="); });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    const fs::path outPath = scratch / "out.txt";
    const fs::path errPath = scratch / "err.txt";
    // argv is taken by value so its strings can lend the mutable char pointers execve wants; all
    // vectors and strings are built before fork so the child allocates nothing.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwdText = cwd.string();
    const std::string outText = outPath.string();
    const std::string errText = errPath.string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = ::open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 marks a failure to set up the output files or folder, 127 a failed exec; _exit skips
        // the parent's atexit handlers and stdio buffers in the child. execve uses args[0] as a
        // path with no PATH search, so programs are named by full path.
        if (out < 0 || err < 0 || ::chdir(cwdText.c_str()) != 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    // An exit code is recorded only for a normal exit.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    // Output is read from files after the child has exited; a pipe filled by a talkative child
    // could block it while the parent sits in waitpid.
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

// Each test gets a fresh temporary root holding a runtime folder, given to the server as
// runtimeDir and to zuvioctl as XDG_RUNTIME_DIR, and a scratch folder for program output; a
// drainer thread plays the UI thread for the mailbox.
class ControlServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zuvio-control-test.XXXXXX";
        // mkdtemp rewrites the XXXXXX in pattern in place; failing here aborts the test before
        // anything else is set up.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        runtime_ = root_ / "runtime";
        scratch_ = root_ / "scratch";
        fs::create_directory(runtime_);
        fs::create_directory(scratch_);
        ::chmod(runtime_.c_str(), 0700);
        // When the mailbox calls this handler it flags woken_ under wakeMutex_ and wakes the
        // drainer, which then drains at once instead of at its next 50 ms timeout.
        mailbox_.SetWakeHandler([this] {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            woken_ = true;
            wake_.notify_one();
        });
        // The drainer wakes on a notice or every 50 ms and drains with wakeMutex_ released, so
        // draining that reaches the wake handler, which takes the same mutex, cannot deadlock.
        drainer_ = std::thread([this] {
            drainerId_ = std::this_thread::get_id();
            std::unique_lock<std::mutex> lock(wakeMutex_);
            while (!quit_) {
                wake_.wait_for(lock, 50ms, [this] { return woken_ || quit_; });
                woken_ = false;
                // While held, the drainer keeps waking but never drains, so requests pile up in
                // the mailbox; woken_ is still cleared.
                if (holdDrain_) continue;
                lock.unlock();
                mailbox_.Drain({});
                lock.lock();
            }
        });
        // Spins until the drainer has stored its id, so comparisons against drainerId_ never see
        // an empty id.
        while (drainerId_ == std::thread::id())
            std::this_thread::yield();
    }
    // The server is stopped and destroyed while the drainer still runs; then quit_ is set under
    // the mutex, the drainer joined, and only then the folders removed.
    void TearDown() override {
        if (server_) server_->Stop();
        server_.reset();
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            quit_ = true;
            wake_.notify_one();
        }
        drainer_.join();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    // runtimeDir is always overridden with this test's folder. An ASSERT in this helper returns
    // only from the helper, not from the calling test. The path check pins the socket at
    // runtime/zuvio/control.sock.
    void StartServer(ControlServerOptions options = {}) {
        options.runtimeDir = runtime_.string();
        std::string why;
        server_ = StartControlServer(mailbox_, target_, &why, options);
        ASSERT_TRUE(server_->Listening()) << why;
        ASSERT_EQ(server_->SocketPath(), SocketPath());
    }
    // Returns the server even when it failed to start; callers dereference it without a null check
    // and ask Listening() and why.
    std::unique_ptr<ControlServer> TryStart(std::string* why, ControlServerOptions options = {}) {
        options.runtimeDir = runtime_.string();
        return StartControlServer(mailbox_, target_, why, options);
    }
    std::string SocketPath() const { return (runtime_ / "zuvio" / "control.sock").string(); }

    // Notifies so the drainer re-reads holdDrain_ at once instead of after its timeout.
    void HoldDrain(bool hold) {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        holdDrain_ = hold;
        wake_.notify_one();
    }

    // One request on a fresh connection.
    Json Ask(const std::string& line) {
        Client client(SocketPath());
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.Send(line + "\n"));
        const auto answer = client.ReadAnswer();
        EXPECT_TRUE(answer.has_value()) << "no answer to " << line;
        return answer.value_or(Json());
    }

    // The working folder defaults to scratch_, so a relative path argument resolves against the
    // folder given; out.txt and err.txt in scratch_ are overwritten by each run.
    RunResult Zuvioctl(std::vector<std::string> words, std::vector<std::string> env = {},
                       const fs::path& cwd = {}) {
        words.insert(words.begin(), ZUVIOCTL_PATH);
        env.insert(env.begin(), "XDG_RUNTIME_DIR=" + runtime_.string()); // later changes win
        return RunProgram(words, env, cwd.empty() ? scratch_ : cwd, scratch_);
    }

    fs::path root_, runtime_, scratch_;
    UiMailbox mailbox_;
    FakeControlTarget target_;
    std::unique_ptr<ControlServer> server_;

    // wakeMutex_ guards woken_, quit_ and holdDrain_; drainerId_ is atomic because the drainer
    // writes it and the test thread reads it without the mutex.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool quit_ = false;
    bool holdDrain_ = false;
    std::atomic<std::thread::id> drainerId_{};
    std::thread drainer_;
};

// [SECTION] Requests and answers

TEST_F(ControlServerTest, RequestsAreCarriedOutOnTheUiThreadAndAnsweredInOrder) {
    // The single call seen by the fake, and its thread being the drainer's, show the request
    // travelled through the mailbox instead of running on the server's own thread.
    StartServer();
    Json answer = Ask(R"({"request":"play","key":"Q"})");
    EXPECT_EQ(answer, Json::parse(R"({"ok":true})"));
    EXPECT_EQ(target_.Calls(), std::vector<std::string>{"Play 27"});
    EXPECT_EQ(target_.LastCallThread(), drainerId_.load())
        << "the program was called off the UI thread";

    // Several lines in one write, a blank line and CR LF among them: one answer each, in order.
    target_.ClearCalls();
    Client client(SocketPath());
    ASSERT_TRUE(client.connected());
    // Three requests in one write: the blank line gets no answer, the CR before the newline does
    // not spoil the JSON, and the unknown "fly" is answered with ok false and its id.
    ASSERT_TRUE(client.Send(
        "{\"request\":\"stop\",\"slot\":3,\"id\":1}\n\n{\"request\":\"fly\",\"id\":2}\r\n"
        "{\"request\":\"stop-all\",\"id\":3}\n"));
    // Answers are expected with ids 1, 2 and 3 in that order; only the second one fails.
    for (int id = 1; id <= 3; ++id) {
        const auto a = client.ReadAnswer();
        ASSERT_TRUE(a.has_value()) << "answer " << id;
        EXPECT_EQ((*a)["id"], id);
        EXPECT_EQ((*a)["ok"], id != 2);
    }
    // Only the two valid requests reached the program.
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"Stop 3", "StopAll"}));
    // The connection stays for more.
    ASSERT_TRUE(client.Send("{\"request\":\"list-profiles\"}\n"));
    const auto profiles = client.ReadAnswer();
    ASSERT_TRUE(profiles.has_value());
    // A later request on the same connection is still answered; the fake offers three profiles.
    EXPECT_EQ((*profiles)["profiles"].size(), 3u);
}

TEST_F(ControlServerTest, AClientThatShutsItsSideIsStillAnsweredAndALastLineNeedsNoNewline) {
    StartServer();
    Client client(SocketPath());
    // No newline and then the write side shut: the server must take end of stream as the end of
    // the last line, answer it and then close.
    ASSERT_TRUE(client.Send(R"({"request":"rescan"})"));
    ::shutdown(client.fd(), SHUT_WR);
    const auto answer = client.ReadAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], true);
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(target_.Calls(), std::vector<std::string>{"Rescan"});
}

// [SECTION] Bad clients

TEST_F(ControlServerTest, AMebibyteLineIsRefusedAndItsConnectionClosed) {
    StartServer();
    Client big(SocketPath());
    ASSERT_TRUE(big.connected());
    // The pad alone is 1 << 20, that is 1,048,576, bytes, so the line is over a mebibyte.
    const std::string line = R"({"request":"status","pad":")" + std::string(1 << 20, 'x') + "\"}\n";
    big.Send(line); // fails part way once the server closes; what it said is still readable
    const auto answer = big.ReadAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["error"]["code"], "line_too_long");
    EXPECT_TRUE(big.WaitClosed());
    // Only the oversize counter moved, nothing reached the program, and a fresh client is still
    // served.
    EXPECT_EQ(server_->Stats().droppedOversize, 1u);
    EXPECT_TRUE(target_.Calls().empty());
    EXPECT_EQ(Ask(R"({"request":"status"})")["ok"], true);
}

TEST_F(ControlServerTest, AClientSendingOneByteASecondIsDroppedWhileAnotherIsAnswered) {
    ControlServerOptions options;
    // With a 1500 ms budget and one byte a second, the 20-byte status line would need about 19
    // seconds, so the server must drop the client long before it completes the line.
    options.clientBudget = 1500ms;
    StartServer(options);
    Client slow(SocketPath());
    ASSERT_TRUE(slow.connected());
    const auto start = Clock::now();
    const std::string line = R"({"request":"status"})";
    ASSERT_TRUE(slow.Send(line.substr(0, 1)));

    // Another client meanwhile: answered at once.
    EXPECT_EQ(Ask(R"({"request":"stop-all"})")["ok"], true);
    EXPECT_FALSE(slow.closed());

    std::size_t sent = 1;
    // The loop ends when the server closes, a send fails, the line is complete or patience runs
    // out; WaitClosed(1000ms) doubles as the one-second pause between bytes.
    while (sent < line.size() && Clock::now() - start < kPatience) {
        if (slow.WaitClosed(1000ms)) break; // one byte a second
        if (!slow.Send(line.substr(sent, 1))) break;
        ++sent;
    }
    EXPECT_TRUE(slow.WaitClosed()) << "the slow client was never dropped";
    const auto elapsed = Clock::now() - start;
    // 1400 ms rather than 1500 leaves 100 ms of timing slack under the budget.
    EXPECT_GE(elapsed, 1400ms) << "dropped before its budget";
    EXPECT_LT(sent, line.size()) << "the slow client finished its line before being dropped";
    EXPECT_EQ(server_->Stats().droppedSlow, 1u);
    EXPECT_EQ(target_.Calls(), std::vector<std::string>{"StopAll"});
    EXPECT_EQ(Ask(R"({"request":"status"})")["ok"], true);
}

TEST_F(ControlServerTest, BinaryGarbageIsAnsweredLineByLineAndTheConnectionStaysUsable) {
    StartServer();
    Client client(SocketPath());
    // A fixed seed makes the garbage the same on every run, so a failure reproduces.
    std::mt19937 random(26);
    std::string garbage;
    const int lines = 20;
    for (int i = 0; i < lines; ++i) {
        garbage.push_back('\xff'); // never blank
        const int length = 1 + static_cast<int>(random() % 300);
        for (int j = 0; j < length; ++j) {
            char c = static_cast<char>(random() % 256);
            // Newlines among the random bytes become NUL, so each garbage line stays one line and
            // exactly twenty answers are due; each line has 1 to 300 random bytes after the
            // leading 0xff.
            garbage.push_back(c == '\n' ? '\0' : c);
        }
        garbage.push_back('\n');
    }
    ASSERT_TRUE(client.Send(garbage));
    for (int i = 0; i < lines; ++i) {
        const auto answer = client.ReadAnswer();
        ASSERT_TRUE(answer.has_value()) << "line " << i;
        EXPECT_EQ((*answer)["ok"], false);
        EXPECT_EQ((*answer)["error"]["code"], "bad_json");
    }
    ASSERT_TRUE(client.Send("{\"request\":\"status\"}\n"));
    const auto status = client.ReadAnswer();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["ok"], true);
    // The garbage reached the program not at all; only the final status did.
    EXPECT_EQ(target_.Calls(), std::vector<std::string>{"Status"});
}

TEST_F(ControlServerTest, NineClientsAtOnceTheNinthIsToldAndTheEightAreServed) {
    StartServer();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>(SocketPath()));
        ASSERT_TRUE(clients.back()->connected());
    }
    // Waiting until the server counts all eight open makes sure the ninth arrives last; otherwise
    // it could be accepted ahead of an earlier one.
    ASSERT_TRUE(WaitFor([&] { return server_->Stats().open == 8; })) << server_->Stats().open;
    Client ninth(SocketPath());
    ASSERT_TRUE(ninth.connected()); // the kernel takes it; the server says no
    const auto refusal = ninth.ReadAnswer();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ((*refusal)["error"]["code"], "busy");
    EXPECT_TRUE(ninth.WaitClosed());
    EXPECT_EQ(server_->Stats().refusedBusy, 1u);

    for (auto& c : clients)
        ASSERT_TRUE(c->Send("{\"request\":\"status\"}\n"));
    for (auto& c : clients) {
        const auto answer = c->ReadAnswer();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ((*answer)["ok"], true);
    }
    // A place that comes free is taken again.
    clients.pop_back();
    ASSERT_TRUE(WaitFor([&] { return server_->Stats().open == 7; }));
    EXPECT_EQ(Ask(R"({"request":"rescan"})")["ok"], true);
}

TEST_F(ControlServerTest, APeerOfAnotherUserIsClosedUnanswered) {
    // The server serves a user other than ours, so our own connection is the stranger.
    ControlServerOptions options;
    // One more than our own effective uid makes this process's connection fail the peer check
    // without needing a second user.
    options.peerUid = static_cast<int64_t>(::geteuid()) + 1;
    StartServer(options);
    Client client(SocketPath());
    ASSERT_TRUE(client.connected());
    client.Send("{\"request\":\"stop-all\"}\n");
    // No answer line at all, and the stream ended: the stranger was closed without a word.
    EXPECT_FALSE(client.ReadLine().has_value());
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(server_->Stats().refusedPeers, 1u);
    EXPECT_TRUE(target_.Calls().empty());
}

TEST_F(ControlServerTest, AProgramRunAsAnotherUserIsRefused) {
    // A real second user: zuvioctl under setpriv as "nobody". Without help it cannot even reach
    // the folder (0700); with CAP_DAC_OVERRIDE it gets through the folder and the socket's mode
    // and meets the peer check.
    StartServer();
    // setpriv runs the command as uid and gid 65534 with no extra groups; the probe tries the same
    // capability flags on id -u first, so a machine without root or setpriv skips instead of
    // failing.
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    std::vector<std::string> probe = asNobody;
    probe.insert(probe.end(),
                 {"--inh-caps=+dac_override", "--ambient-caps=+dac_override", "/usr/bin/id", "-u"});
    const RunResult check = RunProgram(probe, {}, scratch_, scratch_);
    // The probe must exit 0 and print exactly the uid 65534 followed by a newline.
    if (check.exitCode != 0 || check.out != "65534\n") {
        GTEST_SKIP() << "cannot run a program as another user here (needs root and setpriv): exit "
                     << check.exitCode << " " << check.err;
    }

    std::vector<std::string> plain = asNobody;
    plain.insert(plain.end(), {ZUVIOCTL_PATH, "stop-all"});
    RunResult result =
        RunProgram(plain, {"XDG_RUNTIME_DIR=" + runtime_.string()}, scratch_, scratch_);
    // Exit 2 with refusedPeers still 0 shows the private folder kept the program from ever
    // reaching the server.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(server_->Stats().refusedPeers, 0u) << "the folder should have kept it out";

    std::vector<std::string> strong = asNobody;
    // dac_override is made inheritable and ambient so it survives the exec of zuvioctl as a
    // non-root user, letting it through the folder and socket modes so the peer check is what
    // refuses it.
    strong.insert(strong.end(), {"--inh-caps=+dac_override", "--ambient-caps=+dac_override",
                                 ZUVIOCTL_PATH, "stop-all"});
    result = RunProgram(strong, {"XDG_RUNTIME_DIR=" + runtime_.string()}, scratch_, scratch_);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("without an answer"), std::string::npos) << result.err;
    // The server may count the refusal after zuvioctl has already exited, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return server_->Stats().refusedPeers == 1; }));
    EXPECT_TRUE(target_.Calls().empty());
    EXPECT_EQ(Ask(R"({"request":"status"})")["ok"], true);
}

// [SECTION] The socket and its folder

TEST_F(ControlServerTest, TheFolderIsPrivateAndTheSocketGoesWithTheServer) {
    StartServer();
    // lstat reports a symbolic link as itself rather than following it. The folder must be exactly
    // 0700 including special bits; the socket only needs no group or other bits.
    struct stat st {};
    ASSERT_EQ(::lstat((runtime_ / "zuvio").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    server_->Stop();
    EXPECT_FALSE(fs::exists(SocketPath()));
    EXPECT_FALSE(server_->Listening());
    // After the first Stop the socket file is gone and Listening is false; a second Stop must not
    // fail.
    server_->Stop(); // twice is fine
}

TEST_F(ControlServerTest, ProgramsStartedWhileItServesInheritNoneOfItsDescriptors) {
    StartServer();
    Client client(SocketPath());
    // client stays connected so the server holds at least one connection descriptor while ls runs;
    // the one Ask opened is already closed.
    ASSERT_EQ(Ask(R"({"request":"status"})")["ok"], true);
    ASSERT_TRUE(WaitFor([&] { return server_->Stats().open >= 1; }));
    // The listening socket, the connections, the eventfd and the lock file are all close-on-exec.
    const RunResult listing =
        RunProgram({"/bin/ls", "-l", "/proc/self/fd/"}, {}, scratch_, scratch_);
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_EQ(listing.out.find("socket:"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("eventfd"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("control.lock"), std::string::npos) << listing.out;
}

TEST_F(ControlServerTest, OutOfDescriptorsItRestsInsteadOfSpinningAndServesOnceItCan) {
    StartServer();
    // The client socket is made before the limit drops, because afterwards this process cannot
    // open a new descriptor either.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The lowest free descriptor number becomes the limit: the server cannot accept.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", SocketPath().c_str());
    // connect needs no new descriptor here; the kernel queues the connection on the listening
    // socket's backlog.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    const uint64_t wakeupsBefore = server_->Stats().wakeups;
    std::this_thread::sleep_for(1s); // the window in which a spinning loop would turn and turn
    const ControlServerStats meanwhile = server_->Stats();
    const uint64_t acceptedMeanwhile = meanwhile.accepted;
    // The limit is restored before any check that could return early, so a failure never leaves
    // later tests short of descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(acceptedMeanwhile, 0u) << "the limit did not stop the server from accepting";
    ASSERT_TRUE(connected);
    // Resting 200 ms at a time makes a handful of turns; a spinning loop makes thousands even on
    // a busy machine.
    EXPECT_LT(meanwhile.wakeups - wakeupsBefore, 100u)
        << "the server loop spun while it could not accept";

    // Once descriptors are free again the queued connection is accepted and answered, showing the
    // server took up accepting again.
    const std::string request = "{\"request\":\"status\"}\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())), 1);
    // The buffer is zeroed and recv leaves its last byte untouched, so the text stays
    // NUL-terminated for the string search.
    char answer[256] = {};
    ASSERT_GT(::recv(fd, answer, sizeof(answer) - 1, 0), 0);
    EXPECT_NE(std::string(answer).find("\"ok\":true"), std::string::npos) << answer;
    ::close(fd);
}

// The held drain keeps the request in the mailbox; waiting for it to appear before Stop ensures it
// was posted while the server ran.
TEST_F(ControlServerTest, RequestsStillInTheMailboxAfterStopNeverReachTheProgram) {
    StartServer();
    HoldDrain(true);
    Client client(SocketPath());
    ASSERT_TRUE(client.Send("{\"request\":\"stop-all\"}\n"));
    ASSERT_TRUE(WaitFor([&] { return !mailbox_.Empty(); }));
    server_->Stop();
    HoldDrain(false);
    // The mailbox empties once draining resumes, yet the program sees no call: work posted before
    // Stop is not carried out.
    ASSERT_TRUE(WaitFor([&] { return mailbox_.Empty(); }));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(target_.Calls().empty());
}

TEST_F(ControlServerTest, AStaleSocketIsReplacedAndALiveOneIsNotStolen) {
    // The folder is prepared private by hand so starting fails on the socket, not on the folder.
    fs::create_directory(runtime_ / "zuvio");
    ::chmod((runtime_ / "zuvio").c_str(), 0700);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", SocketPath().c_str());

    // Live: someone listens there (not a server of ours, so no lock is held).
    const int live = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(live, 4), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(SocketPath().c_str(), &before), 0);
    std::string why;
    // The start must refuse the live socket and leave its file alone: the same inode before and
    // after, and it still accepts connections.
    auto refused = TryStart(&why);
    EXPECT_FALSE(refused->Listening());
    EXPECT_NE(why.find("another program listens"), std::string::npos) << why;
    refused.reset();
    struct stat after {};
    ASSERT_EQ(::lstat(SocketPath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the live socket was replaced";
    Client stillThere(SocketPath());
    EXPECT_TRUE(stillThere.connected());

    // Stale: its listener is gone (a crash leaves the file behind).
    ::close(live);
    ASSERT_TRUE(fs::exists(SocketPath()));
    StartServer();
    EXPECT_EQ(Ask(R"({"request":"status"})")["ok"], true);
}

TEST_F(ControlServerTest, ASecondServerOnTheSameFolderIsRefusedAndTheFirstKeepsServing) {
    StartServer();
    std::string why;
    // A second server on the same folder is refused with a reason; stopping and destroying it must
    // not disturb the first, which still answers.
    auto second = TryStart(&why);
    EXPECT_FALSE(second->Listening());
    EXPECT_NE(why.find("already listens"), std::string::npos) << why;
    second->Stop();
    second.reset();
    EXPECT_EQ(Ask(R"({"request":"status"})")["ok"], true);
}

TEST_F(ControlServerTest, UnsafeFoldersAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* reason;
    };
    const fs::path zuvioDir = runtime_ / "zuvio";
    const fs::path elsewhere = root_ / "elsewhere";
    const Case cases[] = {
        {"folder open to others",
         [&] {
             fs::create_directory(zuvioDir);
             ::chmod(zuvioDir.c_str(), 0755);
         },
         "must be 0700"},
        {"folder is a symlink",
         [&] {
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, zuvioDir);
         },
         "symbolic link"},
        {"socket path is a file",
         [&] {
             fs::create_directory(zuvioDir);
             ::chmod(zuvioDir.c_str(), 0700);
             std::ofstream(zuvioDir / "control.sock") << "x";
         },
         "not a socket"},
        {"runtime folder writable by all", [&] { ::chmod(runtime_.c_str(), 0777); },
         "not a private folder"},
    };
    // Each case starts from a clean state, with no zuvio folder, no elsewhere folder and a private
    // runtime folder, then applies one unsafe setup; the reason text must appear in why.
    for (const Case& c : cases) {
        fs::remove_all(zuvioDir);
        fs::remove_all(elsewhere);
        ::chmod(runtime_.c_str(), 0700);
        c.prepare();
        std::string why;
        auto server = TryStart(&why);
        EXPECT_FALSE(server->Listening()) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
    ::chmod(runtime_.c_str(), 0700);
    fs::remove_all(zuvioDir);
    // Only root can hand the folder to uid 65534, so elsewhere that case is reported and skipped.
    if (::geteuid() == 0) {
        fs::create_directory(zuvioDir);
        ::chmod(zuvioDir.c_str(), 0700);
        ASSERT_EQ(::chown(zuvioDir.c_str(), 65534, 65534), 0);
        std::string why;
        auto server = TryStart(&why);
        EXPECT_FALSE(server->Listening());
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    } else {
        std::printf(
            "[ note ] the folder-of-another-user case needs root to make such a folder; not run\n");
    }
}

TEST_F(ControlServerTest, WithoutARuntimeFolderThereIsNoServerAndItSaysWhy) {
    // The value is copied before unsetenv, which may invalidate the pointer getenv returned, and
    // put back right after the start so later code sees it again.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string why;
    auto server = StartControlServer(mailbox_, target_, &why);
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    EXPECT_FALSE(server->Listening());
    // With no runtime folder there is no socket path either.
    EXPECT_EQ(server->SocketPath(), "");
    EXPECT_NE(why.find("XDG_RUNTIME_DIR"), std::string::npos) << why;
    server->Stop();
}

// [SECTION] zuvioctl

TEST_F(ControlServerTest, ZuvioctlExitCodesFollowTheAnswer) {
    StartServer();
    // Marking slot 28 empty makes "play W", which the calls show lands on slot 28, answer "This
    // key has no sound"; lowercase "q" reaches slot 27 just as "Q" did in the first test.
    target_.Edit([](FakeControlTarget& t) { t.emptySlots = {28}; });

    RunResult r = Zuvioctl({"play", "q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");

    r = Zuvioctl({"play", "W"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zuvioctl: This key has no sound\n");

    r = Zuvioctl({"switch-profile", "Nowhere"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Profile not found: Nowhere"), std::string::npos) << r.err;

    r = Zuvioctl({"play", "NoSuchKey"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No key is labelled"), std::string::npos) << r.err;

    // Usage errors exit 64, and neither "fly" nor "volume Q" appears among the calls below.
    r = Zuvioctl({"fly"});
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(r.err.find("unknown request"), std::string::npos) << r.err;
    r = Zuvioctl({"volume", "Q"});
    EXPECT_EQ(r.exitCode, 64);

    r = Zuvioctl({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("switch-profile"), std::string::npos);
    EXPECT_NE(r.out.find("hear-my-voice"), std::string::npos);

    fs::create_directory(scratch_ / "here");
    // Run from scratch/here, the relative "lib.json" reaches the program as a full path inside
    // that folder.
    r = Zuvioctl({"import", "lib.json"}, {}, scratch_ / "here");
    EXPECT_EQ(r.exitCode, 0) << r.err;

    target_.Edit([](FakeControlTarget& t) { t.status.profile = "Stream"; });
    r = Zuvioctl({"status", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Json status = Json::parse(r.out, nullptr, false);
    ASSERT_FALSE(status.is_discarded()) << r.out;
    EXPECT_EQ(status["status"]["profile"], "Stream");
    r = Zuvioctl({"status"});
    EXPECT_NE(r.out.find("Profile: Stream"), std::string::npos) << r.out;

    // The calls arrive in order; --help, the usage errors and the unknown key label left no call
    // at all.
    EXPECT_EQ(target_.Calls(),
              (std::vector<std::string>{"Play 27", "Play 28", "SwitchProfile Nowhere",
                                        "Import " + (scratch_ / "here" / "lib.json").string(),
                                        "Status", "Status"}));
}

TEST_F(ControlServerTest, ZuvioctlSaysSoWhenNoProgramRuns) {
    // No server was started, so zuvioctl finds no program and exits 2.
    RunResult r = Zuvioctl({"play", "Q"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not running"), std::string::npos) << r.err;

    // Unsetting XDG_RUNTIME_DIR must give exit 2 with the variable named in the message.
    r = Zuvioctl({"play", "Q"}, {"XDG_RUNTIME_DIR"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;

    // A stale socket left by a crash is no program either.
    fs::create_directory(runtime_ / "zuvio");
    // Binding and closing leaves a socket file with no listener, like one left by a crash;
    // zuvioctl must still exit 2.
    const int dead = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", SocketPath().c_str());
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(dead);
    r = Zuvioctl({"stop-all"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
}

} // namespace
} // namespace zuvio
