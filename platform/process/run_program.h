#pragma once
// Runs one of our helper programs as an ordinary child process (no shell, no elevation) and
// waits for it, up to a time limit.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace zuvio {

struct ProgramRun {
    bool started = false;   // the program could be started at all
    bool finished = false;  // it ended by itself and exitCode holds its code
    bool timedOut = false;  // it was still running at the limit and was killed
    bool cancelled = false; // *cancel was set while it ran; it was killed
    int exitCode = -1;
    std::string error; // why it did not start or did not end normally
};

// Any thread; blocks up to timeoutMs (plus the moment a kill takes). The arguments are passed
// as they are, never through a shell. A program still running at the limit, or when *cancel
// becomes true, is killed together with anything it started in its process group.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      int timeoutMs, const std::atomic<bool>* cancel = nullptr);

} // namespace zuvio
