#pragma once
// A connection to the PulseAudio (or PipeWire-Pulse) server: one threaded main loop and one
// context, owned together. Platform code builds streams, subscriptions and introspection on
// top of it; nothing outside platform/ sees a libpulse type.
//
// Threads: the main loop runs its own thread. Every libpulse call on the context or its
// streams must happen either on that thread (inside a libpulse callback) or while holding
// `PulseLock`. `RunOperation` must not be called from the main loop thread.
//
// A session normally lives and dies with one connection. A long-lived watcher may instead
// call Reconnect after the server went away: the main loop stays, the context is replaced.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zuvio {

class PulseSession {
  public:
    // Connects to the server named by PULSE_SERVER (or the default one), never autospawning.
    // Returns nullptr and fills *error when no server answers within timeoutMs; the text
    // names the cause and, when one was configured, the server ("Connection refused: no
    // sound server at unix:/run/user/1000/pulse/native").
    static std::unique_ptr<PulseSession> Connect(const std::string& appName, int timeoutMs,
                                                 std::string* error);
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_threaded_mainloop* Mainloop() const { return mainloop_; }
    pa_context* Context() const { return context_; }

    // any thread: the context is still connected (false after the server went away).
    // Takes the main loop lock.
    bool IsConnected() const;

    // Main loop locked. `listener` is called on the main loop thread (main loop locked) with
    // every state change of the context, including contexts made by Reconnect. It must not
    // destroy the session; an empty function removes it.
    void SetStateListener(std::function<void(pa_context_state_t)> listener);

    // Main loop locked (may run on the main loop thread, but not inside the context's own
    // callbacks). Drops the current context with its callbacks and pending operations (their
    // callbacks never run; streams on it must be gone first) and starts connecting a new one
    // to the same server without waiting; Context() changes. The state listener sees the new
    // one become ready or fail. False and *error when the attempt failed at once (no server
    // listens); the listener has then seen the failure too.
    bool Reconnect(std::string* error);

    // Starts one operation with `start` (called with the main loop locked) and waits until it
    // completes, the context fails or timeoutMs passes; a timed-out operation is cancelled.
    // The libpulse callbacks that `start` registers fill the caller's data; they need not
    // signal anything. Not from the main loop thread; the caller must not hold PulseLock.
    bool RunOperation(const std::function<pa_operation*(pa_context*)>& start, int timeoutMs,
                      std::string* error);

    // With PulseLock held (not on the main loop thread): waits until done() holds, the
    // context fails or timeoutMs passes, and returns done(). The libpulse callbacks that make
    // done() true must call SignalWaiters.
    bool WaitLocked(const std::function<bool()>& done, int timeoutMs);
    // From a libpulse callback: wake WaitLocked / RunOperation.
    void SignalWaiters() const { pa_threaded_mainloop_signal(mainloop_, 0); }

    // Text for the context's last error ("Connection refused" ...).
    std::string LastErrorText() const;

  private:
    PulseSession() = default;
    bool StartConnecting(std::string* error);
    void DropContext();
    std::string ConnectErrorText(bool timedOut) const;
    static void OnContextState(pa_context* context, void* userdata);

    std::string appName_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;                         // main loop lock
    std::function<void(pa_context_state_t)> stateListener_; // main loop lock
};

// Holds the main loop lock for a scope (the lock is recursive, so libpulse callbacks may
// take it too).
class PulseLock {
  public:
    explicit PulseLock(const PulseSession& session) : mainloop_(session.Mainloop()) {
        pa_threaded_mainloop_lock(mainloop_);
    }
    ~PulseLock() { pa_threaded_mainloop_unlock(mainloop_); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

  private:
    pa_threaded_mainloop* mainloop_;
};

} // namespace zuvio
