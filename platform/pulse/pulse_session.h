#pragma once
// A connection to the PulseAudio (or PipeWire-Pulse) server: one threaded main loop and one
// context, owned together. Platform code builds streams, subscriptions and introspection on
// top of it; nothing outside platform/ sees a libpulse type.
//
// Threads: the main loop runs its own thread. Every libpulse call on the context or its
// streams must happen either on that thread (inside a libpulse callback) or while holding
// `PulseLock`. `RunOperation` must not be called from the main loop thread.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zuvio {

class PulseSession {
  public:
    // Connects to the server named by PULSE_SERVER (or the default one), never autospawning.
    // Returns nullptr and fills *error when no server answers within timeoutMs.
    static std::unique_ptr<PulseSession> Connect(const std::string& appName, int timeoutMs,
                                                 std::string* error);
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_threaded_mainloop* Mainloop() const { return mainloop_; }
    pa_context* Context() const { return context_; }

    // any thread: the context is still connected (false after the server went away).
    bool IsConnected() const;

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
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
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
