// A PulseAudio server of the test's own (no devices, own socket), so that
// changing the default sink or loading the cable cannot race with other
// tests sharing the suite's server. Sets PULSE_SERVER for this process and
// the programs it starts.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/pulse/pulse_session.h"

namespace zuvio {

class PrivatePulseServer {
  public:
    // True when the server answers; *error says why not.
    bool Start(std::string* error) {
        char pattern[] = "/tmp/zuvio-driver-pulse.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            *error = "no temporary folder";
            return false;
        }
        dir_ = pattern;
        const std::string runtime = dir_ + "/runtime";
        const std::string home = dir_ + "/home";
        mkdir(runtime.c_str(), 0700);
        mkdir(home.c_str(), 0700);
        const std::string socket = runtime + "/native";
        const std::string load = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        const std::string log = "--log-target=file:" + dir_ + "/pulse.log";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disable-shm=yes", ("--load=" + load).c_str(),
                   log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            *error = "fork failed";
            return false;
        }
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        for (int i = 0; i < 100; ++i) {
            if (PulseSession::Connect("zuvio-probe", 500, error)) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                *error = "pulseaudio exited (see " + dir_ + "/pulse.log)";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *error = "pulseaudio did not answer";
        return false;
    }

    ~PrivatePulseServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            const std::string command = "rm -rf '" + dir_ + "'";
            [[maybe_unused]] const int rc = std::system(command.c_str());
        }
    }

  private:
    pid_t pid_ = -1;
    std::string dir_;
};

} // namespace zuvio
