// The shared sound-server connection against the private test server.

#include "platform/pulse/pulse_session.h"
#include "tests/support/private_sound_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zuvio {
namespace {

// Fails rather than skips when PrivateSoundServerProblem reports anything: a missing server is a
// broken run, and the returned string is the reason printed.
TEST(PulseSession, ConnectsAndRunsAnOperation) {
    const std::string problem = test::PrivateSoundServerProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    std::string error;
    auto session = PulseSession::Connect("zuvio-test", 3000, &error);
    ASSERT_NE(session, nullptr) << "the private test server does not answer: " << error;
    EXPECT_TRUE(session->IsConnected());

    std::string serverName;
    const bool ok = session->RunOperation(
        [&](pa_context* c) {
            return pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    *static_cast<std::string*>(userdata) = info ? info->server_name : "";
                },
                &serverName);
        },
        3000, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_FALSE(serverName.empty());
}

TEST(PulseSession, ReportsAMissingServer) {
    // The old value is copied into a string because setenv may overwrite the storage getenv points
    // to.
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/zuvio-no-server", 1);
    std::string error;
    auto session = PulseSession::Connect("zuvio-test", 2000, &error);
    // PULSE_SERVER is put back right after Connect and before any expectation, so a failing check
    // cannot leave later tests pointed at the missing socket.
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    EXPECT_EQ(session, nullptr);
    // The user reads this: it names the cause and the server that was asked.
    EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
    EXPECT_NE(error.find("unix:/nonexistent/zuvio-no-server"), std::string::npos) << error;
}

} // namespace
} // namespace zuvio
