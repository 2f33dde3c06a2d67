#pragma once
// The command line of `zuvioctl`: its words become one request line, the program's answer
// becomes what it prints and its exit code. The socket itself is the caller's business.

#include "app/control/control_protocol.h"

#include <span>
#include <string>
#include <string_view>

namespace zuvio {

inline constexpr int kControlExitOk = 0;
inline constexpr int kControlExitRefused = 1;   // the program said no (its message is printed)
inline constexpr int kControlExitNoProgram = 2; // nothing listens, or no answer came
inline constexpr int kControlExitUsage = 64;    // EX_USAGE

struct ControlCommand {
    enum class Action { Send, Help, Usage };
    Action action = Action::Usage;
    const ControlRequestInfo* info = nullptr;
    std::string requestLine; // Send: the JSON line, without its newline
    bool rawJson = false;    // --json: print the answer line as it came
    std::string problem;     // Usage: what is wrong with the words
};

// args: the words after the program name. cwd: the folder relative paths are taken from.
ControlCommand ParseControlCommandLine(std::span<const std::string> args, std::string_view cwd);

// The text of --help.
std::string ControlCommandHelp();

struct ControlOutput {
    int exitCode = kControlExitOk;
    std::string out; // for stdout, each line ended
    std::string err; // for stderr, each line ended
};

// What to print for the program's answer line.
ControlOutput InterpretControlAnswer(const ControlCommand& command, std::string_view answerLine);

} // namespace zuvio
