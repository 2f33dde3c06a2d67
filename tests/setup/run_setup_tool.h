// Runs the built zuvio-driver-setup (ZUVIO_SETUP_TOOL) with this process's
// environment: the private server and home a PrivateSoundServer set.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zuvio {

struct ToolRun {
    int exitCode = -1;
    std::string output; // what it printed, stderr included
};

inline ToolRun RunSetupToolProgram(const std::string& argument) {
    ToolRun run;
    FILE* pipe = popen((std::string(ZUVIO_SETUP_TOOL) + " " + argument + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline int RunTool(const std::string& argument) {
    return RunSetupToolProgram(argument).exitCode;
}

} // namespace zuvio
