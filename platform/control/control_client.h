#pragma once
// Where the control socket of this user's program lives, and one request sent to it.
// Linux: $XDG_RUNTIME_DIR/zuvio/control.sock. Never a shared folder such as /tmp: without a
// runtime folder there is no control socket.

#include <chrono>
#include <string>

namespace zuvio {

// The socket path for a runtime folder ("<runtimeDir>/zuvio/control.sock").
std::string ControlSocketPathIn(const std::string& runtimeDir);
// The runtime folder from $XDG_RUNTIME_DIR; empty with *why filled when it is unset or not
// an absolute path.
std::string ControlRuntimeDir(std::string* why);

struct ControlExchange {
    enum class Outcome { Answered, NoProgram, NoAnswer };
    Outcome outcome = Outcome::NoProgram;
    std::string answer; // Answered: the answer line without its newline
    std::string why;    // otherwise: what went wrong, for the user
};

// any thread: connects, sends the line (a newline is added), waits up to `timeout` for one
// answer line.
ControlExchange SendControlRequest(const std::string& socketPath, const std::string& line,
                                   std::chrono::milliseconds timeout);

} // namespace zuvio
