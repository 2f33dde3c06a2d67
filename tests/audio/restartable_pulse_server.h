#pragma once
// A PulseAudio server of the test's own that it can kill and start again on the same socket,
// for tests of what survives a sound server restart.

#include "platform/pulse/pulse_session.h"
#include "tests/audio/pulse_test_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace zuvio::test {

// A PulseAudio server with its own runtime folder and socket that can be stopped and started
// again at the same address. Sets PULSE_SERVER for this process while it lives.
class RestartablePulseServer {
  public:
    RestartablePulseServer() {
        char pattern[] = "/tmp/zuvio-watch-pulse.XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        const char* old = std::getenv("PULSE_SERVER");
        hadOld_ = old != nullptr;
        if (old) saved_ = old;
        setenv("PULSE_SERVER", Address().c_str(), 1);
    }
    ~RestartablePulseServer() {
        Stop(SIGTERM);
        if (hadOld_)
            setenv("PULSE_SERVER", saved_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string Address() const { return "unix:" + dir_ + "/runtime/native"; }

    // True when the server answers; *error says why not.
    bool Start(std::string* error) {
        if (dir_.empty()) {
            *error = "no temporary folder";
            return false;
        }
        const std::string runtime = dir_ + "/runtime";
        const std::string home = dir_ + "/home";
        mkdir(runtime.c_str(), 0700);
        mkdir(home.c_str(), 0700);
        const std::string load =
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native";
        const std::string log = "--log-target=file:" + dir_ + "/pulse.log";
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes must not leave its server (and our output pipe) behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disable-shm=yes", load.c_str(), log.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            *error = "fork failed";
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            if (PulseSession::Connect("zuvio-watch-probe", 500, error)) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                *error = "pulseaudio exited (is it installed? see " + dir_ + "/pulse.log)";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *error = "pulseaudio did not answer";
        return false;
    }

    void Stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // pactl load-module on this server; args as pactl takes them.
    bool LoadModule(const std::string& args) {
        return RunCommand("pactl -s " + Address() + " load-module " + args);
    }

    bool LoadNullSink(const std::string& name) {
        return RunCommand("pactl -s " + Address() +
                          " load-module module-null-sink sink_name=" + name);
    }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    bool hadOld_ = false;
    std::string saved_;
};

} // namespace zuvio::test
