#pragma once
// The remote-control server: a Unix socket in the user's runtime folder where scripts and
// stream decks send one JSON request per line (see app/control/control_protocol.h).
//
// Threads: one server thread owns the socket and every connection. A checked request
// reaches the UI thread as a closure in the UI mailbox; the ControlTarget is called only
// there, inside the mailbox drain, and the answer goes back to the server thread, which
// writes it. Start and Stop on the UI thread.
//
// Limits: lines up to 64 KiB (a longer one is answered with an error and the connection is
// closed), at most 8 connections (a ninth is told so and closed), one request of a
// connection at a time, and a time budget: a client that does not complete a line, or
// does not take its answer, within 5 s is dropped. Peers of another user are closed at once.

#include "app/control/control_target.h"
#include "foundation/ui_mailbox.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zuvio {

struct ControlServerOptions {
    std::string runtimeDir; // empty: $XDG_RUNTIME_DIR
    std::chrono::milliseconds clientBudget{5000};
    std::size_t maxLineBytes = 64 * 1024;
    int maxConnections = 8;
    // The user whose peers are served; -1: the user running the program. Tests name another
    // user to see our own connection refused.
    int64_t peerUid = -1;
};

// Counters for the curious and for tests (any thread).
struct ControlServerStats {
    uint64_t accepted = 0;
    uint64_t answered = 0;     // answers written in full
    uint64_t refusedPeers = 0; // another user's connections
    uint64_t refusedBusy = 0;  // over the connection limit
    uint64_t droppedSlow = 0;  // out of time budget
    uint64_t droppedOversize = 0;
    int open = 0;         // connections now
    uint64_t wakeups = 0; // turns of the server loop (a loop that spins shows here)
};

class ControlServer {
  public:
    virtual ~ControlServer() = default;
    virtual bool Listening() const = 0;
    virtual std::string SocketPath() const = 0; // empty when not listening
    virtual ControlServerStats Stats() const = 0;
    // UI thread. Closes every connection and removes the socket; requests still in the
    // mailbox no longer reach the target. Safe to call twice.
    virtual void Stop() = 0;
};

// UI thread. Never null: where no socket can be made, a server that does nothing, with the
// reason in *why (when it listens, *why is cleared). The mailbox and the target outlive the
// server; the mailbox's wake handler is set before, so requests run while the window waits.
std::unique_ptr<ControlServer> StartControlServer(UiMailbox& mailbox, ControlTarget& target,
                                                  std::string* why,
                                                  const ControlServerOptions& options = {});

} // namespace zuvio
