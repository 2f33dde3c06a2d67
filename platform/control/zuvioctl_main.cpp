// zuvioctl: sends one request to the running Zuvio of this user and prints its answer.
// Exit status: 0 done, 1 refused, 2 no program or no answer, 64 wrong usage.

#include "app/control/control_command_line.h"
#include "platform/control/control_client.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Asks getcwd for the working folder, doubling the buffer after each failure (4096, 8192, … up to
// 2 MiB); any failure, not only a short buffer, counts, and once past 1 MiB it gives up with "/".
std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

} // namespace

int main(int argc, char** argv) {
    using namespace zuvio;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ControlCommand command = ParseControlCommandLine(args, CurrentFolder());
    // Help and usage errors are answered here without looking for the running program.
    if (command.action == ControlCommand::Action::Help) {
        std::fputs(ControlCommandHelp().c_str(), stdout);
        return kControlExitOk;
    }
    if (command.action == ControlCommand::Action::Usage) {
        std::fprintf(stderr, "zuvioctl: %s\nTry 'zuvioctl --help'.\n", command.problem.c_str());
        return kControlExitUsage;
    }

    std::string why;
    const std::string runtime = ControlRuntimeDir(&why);
    // An empty runtime folder means there is nowhere to find the socket; `why` holds the reason.
    if (runtime.empty()) {
        std::fprintf(stderr, "zuvioctl: %s; is Zuvio running in this session?\n", why.c_str());
        return kControlExitNoProgram;
    }
    const ControlExchange exchange = SendControlRequest(
        ControlSocketPathIn(runtime), command.requestLine, std::chrono::seconds(10));
    // A refused connection and a reply missing after 10 seconds both end with the same no-program
    // status.
    if (exchange.outcome != ControlExchange::Outcome::Answered) {
        std::fprintf(stderr, "zuvioctl: %s\n", exchange.why.c_str());
        return kControlExitNoProgram;
    }
    // The exit code comes from the answer as read against the command, not from the exchange.
    const ControlOutput output = InterpretControlAnswer(command, exchange.answer);
    std::fputs(output.out.c_str(), stdout);
    std::fputs(output.err.c_str(), stderr);
    return output.exitCode;
}
