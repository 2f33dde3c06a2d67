// zuvio-driver-setup: detects, creates or removes the virtual cable. The exit
// code is the answer; one line on stderr says what was done or why not.
#include <cstdio>
#include <string>

#include "setup/linux_setup_platform.h"
#include "setup/setup_tool.h"

int main(int argc, char** argv) {
    // The whole argument string, as one: "--install x" or "--install " are not options.
    std::string argument;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argument += ' ';
        argument += argv[i];
    }
    zuvio::LinuxSetupPlatform platform;
    std::string message;
    const int result = zuvio::RunSetupTool(argument, platform, &message);
    std::fprintf(stderr, "zuvio-driver-setup: %s\n", message.c_str());
    return result;
}
