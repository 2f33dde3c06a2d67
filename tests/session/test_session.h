#pragma once
// The program's session on this machine's real platform (sound server, FFmpeg, endpoint
// watch), with recording desktop services: what tests of whole workflows drive.

#include "app/session/session.h"
#include "app/shell/ui/linux_session_platform.h"
#include "foundation/ui_mailbox.h"
#include "tests/session/fake_desktop.h"

namespace zuvio::test {

struct TestSession {
    FakeDesktop desktop;
    LinuxSessionPlatform platform{desktop};
    UiMailbox mailbox;
    Session session{platform, mailbox};

    // Start as the program does; *setupNeeded: the first-run setup is due.
    bool Start(bool* setupNeeded = nullptr) {
        const bool started = session.Start();
        if (setupNeeded) *setupNeeded = session.Nav().setupNeeded;
        return started;
    }
};

} // namespace zuvio::test
