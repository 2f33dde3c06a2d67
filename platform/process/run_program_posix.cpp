// RunProgram through posix_spawn. Implements: starting the program with its own process
// group (so a kill at the limit also reaches what it started), stdin from /dev/null, waiting
// with a time limit and a cancel flag, the exit code. Not implemented: capturing its output
// (the setup tool's one line on stderr goes to ours).

#include "platform/process/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace zuvio {

namespace {

void KillGroupAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      int timeoutMs, const std::atomic<bool>* cancel) {
    ProgramRun run;
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program.string());
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setpgroup(&attr, 0);
    // The child starts with default signal handling, whatever the program set for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argvStrings[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        run.error = std::strerror(rc);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // glibc reports an exec failure after the fork as exit status 127.
            run.started = true;
            if (WIFEXITED(status)) {
                run.finished = true;
                run.exitCode = WEXITSTATUS(status);
                if (run.exitCode == 127) {
                    std::error_code ec;
                    if (!std::filesystem::exists(program, ec)) {
                        run.started = false;
                        run.finished = false;
                        run.error = "no such program";
                    }
                }
            } else if (WIFSIGNALED(status)) {
                run.error = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
            }
            return run;
        }
        if (done < 0 && errno != EINTR) {
            run.started = true;
            run.error = std::strerror(errno);
            return run;
        }
        if (cancel && cancel->load(std::memory_order_acquire)) {
            KillGroupAndReap(pid);
            run.started = true;
            run.cancelled = true;
            run.error = "cancelled";
            return run;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            KillGroupAndReap(pid);
            run.started = true;
            run.timedOut = true;
            run.error = "no answer within the time limit";
            return run;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace zuvio
