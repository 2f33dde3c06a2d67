#pragma once
// Sound-server tests load devices, move the default sink and play tones: they may
// only ever talk to a server of the test run. That is one started by
// scripts/services.sh (its folder /tmp/zuvio-services.*) or by the test itself
// (/tmp/zuvio-test-sound.*). Anything else, an unset PULSE_SERVER included, would
// be the user's own server, and the test refuses to run.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace zuvio::test {

// Where a test that starts its own server keeps it (mkdtemp pattern).
constexpr const char* kTestSoundFolderPattern = "/tmp/zuvio-test-sound.XXXXXX";

// Empty when PULSE_SERVER names a socket inside a private test folder; else why not.
inline std::string PrivateSoundServerProblem() {
    const char* value = std::getenv("PULSE_SERVER");
    if (value == nullptr || *value == '\0') {
        return "PULSE_SERVER is unset, so the test would use the user's sound server; run it "
               "with the private test server (scripts/test.sh, or source scripts/services.sh "
               "and start_pulse)";
    }
    const std::string_view server(value);
    const std::string prefix = "unix:";
    const std::string path =
        std::filesystem::path(
            std::string(server.substr(server.starts_with(prefix) ? prefix.size() : 0)))
            .lexically_normal()
            .string();
    for (std::string_view folder : {"/tmp/zuvio-services.", "/tmp/zuvio-test-sound."}) {
        // The socket lies inside such a folder, not in a sibling that merely starts alike.
        if (server.starts_with(prefix) && path.starts_with(folder) &&
            path.find('/', folder.size()) != std::string::npos) {
            return {};
        }
    }
    return "PULSE_SERVER=" + std::string(server) +
           " is not a socket of the private test server (/tmp/zuvio-services.* or "
           "/tmp/zuvio-test-sound.*); refusing to touch that server";
}

} // namespace zuvio::test
