// A sound server of the test's own: its folder under /tmp/zuvio-test-sound.*
// with runtime/ and home/, so that changing the default sink, loading the cable
// or writing the user's sound-server configuration cannot race with other tests
// or touch the user's. Start() points PULSE_SERVER, HOME and XDG_CONFIG_HOME of
// this process (and so of the programs it starts) at that server and home;
// the destructor stops the server and puts them back.
//
// Kinds: PulseAudio with no devices (-n: no default.pa at all); PulseAudio that
// reads the user's default.pa from that home like a user's server does (falling
// back to the system one); PipeWire as on a desktop (pipewire, wireplumber and
// pipewire-pulse on a private session bus), which reads the home's
// ~/.config/pipewire. Restart() stops and starts the same server again, so it
// reads its configuration anew.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pulse/pulse_session.h"
#include "tests/support/private_sound_server.h"

namespace zuvio {

class PrivateSoundServer {
  public:
    enum class Kind { PulseAudio, PulseAudioWithUserConfig, PipeWire };

    explicit PrivateSoundServer(Kind kind = Kind::PulseAudio) : kind_(kind) {}
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Non-empty when a program this kind needs is not installed: the reason to skip.
    static std::string Unavailable(Kind kind) {
        std::vector<const char*> programs = {"pulseaudio"};
        if (kind == Kind::PipeWire)
            programs = {"pipewire", "pipewire-pulse", "wireplumber", "dbus-run-session"};
        for (const char* program : programs) {
            const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
            if (std::system(probe.c_str()) != 0) {
                return std::string(program) + " is not installed (scripts/deps/audio.txt)";
            }
        }
        return {};
    }

    // True when the server answers; *error says why not.
    bool Start(std::string* error) {
        char pattern[] = "/tmp/zuvio-test-sound.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            *error = "no temporary folder";
            return false;
        }
        dir_ = pattern;
        mkdir(Runtime().c_str(), 0700);
        mkdir(Home().c_str(), 0700);
        mkdir(ConfigHome().c_str(), 0700);
        // Daemons whose parent (sh, dbus-run-session) ends first come back to us to be reaped.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        Remember("PULSE_SERVER");
        Remember("HOME");
        Remember("XDG_CONFIG_HOME");
        setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
        setenv("HOME", Home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
        *error = test::PrivateSoundServerProblem();
        return error->empty() && Launch(error);
    }

    bool Restart(std::string* error) {
        Stop();
        return Launch(error);
    }

    ~PrivateSoundServer() {
        Stop();
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        if (!dir_.empty()) {
            const std::string command = "rm -rf '" + dir_ + "'";
            [[maybe_unused]] const int rc = std::system(command.c_str());
        }
    }

    std::string Home() const { return dir_ + "/home"; }
    std::string ConfigHome() const { return Home() + "/.config"; }

  private:
    std::string Runtime() const { return dir_ + "/runtime"; }
    std::string Log() const { return dir_ + "/server.log"; }
    std::string Socket() const {
        // PulseAudio gets a socket of the test's besides the one the system default.pa opens.
        return kind_ == Kind::PipeWire ? Runtime() + "/pulse/native" : dir_ + "/native";
    }

    void Remember(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    bool Launch(std::string* error) {
        // Everything the child needs is made before fork(): it only calls async-signal-safe
        // functions and exec (other threads of this process may hold the allocator's lock).
        const std::string log = Log(), runtime = Runtime();
        const std::string load =
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket();
        std::vector<const char*> argv;
        if (kind_ == Kind::PipeWire) {
            argv = {"dbus-run-session", "--", "sh", "-c",
                    "pipewire & sleep 0.5; wireplumber & pipewire-pulse & wait"};
        } else {
            argv = {"pulseaudio"};
            if (kind_ == Kind::PulseAudio) argv.push_back("-n");
            for (const char* option : {"--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                       "--disable-shm=yes", load.c_str(), "--log-target=stderr"}) {
                argv.push_back(option);
            }
        }
        argv.push_back(nullptr);
        // The child's environment: this one with the server's runtime folder and without
        // a client address, a session bus or a display of the caller's.
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime};
        if (kind_ != Kind::PipeWire) env.push_back("PULSE_RUNTIME_PATH=" + runtime);
        for (char** var = environ; *var != nullptr; ++var) {
            const std::string_view entry(*var);
            bool drop = false;
            for (std::string_view name :
                 {"XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_SERVER=",
                  "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY="}) {
                drop = drop || entry.starts_with(name);
            }
            if (!drop) env.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& var : env)
            envp.push_back(var.data());
        envp.push_back(nullptr);

        pid_ = fork();
        if (pid_ == 0) {
            setsid(); // one process group: Stop() ends the server with every helper it started
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execvpe(argv[0], const_cast<char* const*>(argv.data()), envp.data());
            _exit(127);
        }
        if (pid_ < 0) {
            *error = "fork failed";
            return false;
        }
        for (int i = 0; i < 150; ++i) {
            if (PulseSession::Connect("zuvio-probe", 500, error)) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                *error = "the server exited: " + LogTail();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *error = "the server did not answer: " + LogTail();
        return false;
    }

    // Ends the whole process group and reaps it, so a restart finds the sockets free.
    void Stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            const pid_t reaped = waitpid(-pid_, nullptr, WNOHANG);
            if (reaped < 0 && errno == ECHILD) break;
            if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (i == 100) kill(-pid_, SIGKILL);
        }
        pid_ = -1;
    }

    std::string LogTail() const {
        std::ifstream in(Log());
        std::ostringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
    }

    Kind kind_;
    pid_t pid_ = -1;
    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace zuvio
