// zuvio-driver-setup: detects, creates or removes the virtual cable. Writes
// nothing; the exit code is the whole answer.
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
    return zuvio::RunSetupTool(argument, platform);
}
