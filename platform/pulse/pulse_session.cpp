// PulseSession: threaded main loop + context, synchronous operations with a deadline.
// Implements: connect without autospawn, connection state, one-shot operations with
// timeout and cancellation, a new context on the same main loop (Reconnect) for watchers
// that outlive a server restart. Not implemented: retry timing (the caller decides when).

#include "platform/pulse/pulse_session.h"

#include <cstdlib>

namespace zuvio {

namespace {

// Passes 0, so the main loop thread does not wait for the woken thread; each waiter here rechecks
// its own condition after pa_threaded_mainloop_wait returns.
void SignalMainloop(pa_threaded_mainloop* mainloop) {
    pa_threaded_mainloop_signal(mainloop, 0);
}

// Its userdata is the main loop, so every state change of the operation wakes RunOperation to
// recheck it.
void OnOperationState(pa_operation*, void* userdata) {
    SignalMainloop(static_cast<pa_threaded_mainloop*>(userdata));
}

// A deadline on the main loop: sets `fired` and wakes the waiter.
struct Deadline {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_time_event* event = nullptr;
    // Written by OnFire on the main loop thread while the waiter sleeps in
    // pa_threaded_mainloop_wait, which releases the lock; the waiter reads it only with the lock
    // held.
    bool fired = false;

    // Runs once on the main loop thread; the event itself is freed later by Disarm.
    static void OnFire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* self = static_cast<Deadline*>(userdata);
        self->fired = true;
        SignalMainloop(self->mainloop);
    }
    // Main loop locked.
    void Arm(pa_context* context, int timeoutMs) {
        // Microseconds on libpulse's realtime clock: 5000 ms becomes now + 5,000,000 us. `this` is
        // the userdata, so the Deadline must stay in place until Disarm.
        event = pa_context_rttime_new(context,
                                      pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000,
                                      &Deadline::OnFire, this);
    }
    // Main loop locked.
    void Disarm() {
        // Clearing event makes a second call do nothing; every exit path calls this so OnFire
        // cannot reach a Deadline that has gone.
        if (event) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
            api->time_free(event);
            event = nullptr;
        }
    }
};

// Connecting, authorizing, setting the name and ready count as good; a null context does not.
bool ContextGood(pa_context* context) {
    return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

} // namespace

std::unique_ptr<PulseSession> PulseSession::Connect(const std::string& appName, int timeoutMs,
                                                    std::string* error) {
    std::unique_ptr<PulseSession> session(new PulseSession());
    session->appName_ = appName;
    session->mainloop_ = pa_threaded_mainloop_new();
    if (!session->mainloop_) {
        // session is destroyed on return; with mainloop_ null its destructor does nothing.
        if (error) *error = "cannot create the PulseAudio main loop";
        return nullptr;
    }
    if (pa_threaded_mainloop_start(session->mainloop_) < 0) {
        if (error) *error = "cannot start the PulseAudio main loop";
        return nullptr;
    }

    // Declared after session, so the lock is released before a failed session is destroyed, whose
    // destructor locks again.
    PulseLock lock(*session);
    if (!session->StartConnecting(error)) return nullptr;
    Deadline deadline;
    deadline.mainloop = session->mainloop_;
    deadline.Arm(session->context_, timeoutMs);
    for (;;) {
        pa_context_state_t state = pa_context_get_state(session->context_);
        if (state == PA_CONTEXT_READY) break;
        // READY is tested first, so a connection that completes as the deadline fires still
        // succeeds.
        if (!PA_CONTEXT_IS_GOOD(state) || deadline.fired) {
            deadline.Disarm();
            if (error) *error = session->ConnectErrorText(deadline.fired);
            return nullptr;
        }
        // Releases the lock until OnContextState or OnFire signals.
        pa_threaded_mainloop_wait(session->mainloop_);
    }
    deadline.Disarm();
    return session;
}

// The context is dropped under the lock so no callback runs during teardown; the lock is released
// before stopping, which libpulse requires.
PulseSession::~PulseSession() {
    if (mainloop_) {
        pa_threaded_mainloop_lock(mainloop_);
        DropContext();
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
}

// Main loop locked (or the main loop not started yet).
bool PulseSession::StartConnecting(std::string* error) {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, appName_.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "zuvio");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_),
                                            appName_.c_str(), props);
    pa_proplist_free(props);
    if (!context_) {
        if (error) *error = "cannot create the PulseAudio context";
        return false;
    }
    // Set before connecting so a failure raised inside pa_context_connect already reaches the
    // waiters and the listener.
    pa_context_set_state_callback(context_, &PulseSession::OnContextState, this);
    // A missing server fails here already (the state callback has seen it).
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (error) *error = ConnectErrorText(false);
        return false;
    }
    return true;
}

// Main loop locked.
void PulseSession::DropContext() {
    if (!context_) return;
    // Cleared before disconnecting so the resulting state change reaches neither the listener nor
    // the subscriber.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    // A null context makes IsConnected false and RunOperation report a closed connection.
    context_ = nullptr;
}

// Does not wait. If connecting fails after the context was made, context_ keeps the failed
// context, which ContextGood rejects.
bool PulseSession::Reconnect(std::string* error) {
    DropContext();
    return StartConnecting(error);
}

void PulseSession::SetStateListener(std::function<void(pa_context_state_t)> listener) {
    stateListener_ = std::move(listener);
}

// Main loop thread, or inside pa_context_connect.
void PulseSession::OnContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseSession*>(userdata);
    // Waiters are woken first; each loops on its own state check.
    self->SignalWaiters();
    if (self->stateListener_) self->stateListener_(pa_context_get_state(context));
}

// The user sees this when no sound server runs, so it names the server we asked for when
// one was configured rather than only libpulse's "Connection refused".
std::string PulseSession::ConnectErrorText(bool timedOut) const {
    const char* configured = std::getenv("PULSE_SERVER");
    const char* server = context_ ? pa_context_get_server(context_) : nullptr;
    // The server is named only when PULSE_SERVER is set and non-empty: refused with it set gives
    // "Connection refused: no sound server at <server>", without it "...: no sound server is
    // running".
    const std::string where =
        configured && *configured && server ? std::string(" at ") + server : std::string();
    if (timedOut) return "the sound server" + where + " did not answer in time";
    if (context_ && pa_context_errno(context_) == PA_ERR_CONNECTIONREFUSED) {
        return LastErrorText() +
               (where.empty() ? ": no sound server is running" : ": no sound server" + where);
    }
    return LastErrorText() + where;
}

bool PulseSession::IsConnected() const {
    // The lock is recursive, so a caller already holding PulseLock may call this.
    PulseLock lock(*this);
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseSession::RunOperation(const std::function<pa_operation*(pa_context*)>& start,
                                int timeoutMs, std::string* error) {
    PulseLock lock(*this);
    // A context still connecting passes; a null operation from start is then reported through
    // LastErrorText.
    if (!ContextGood(context_)) {
        if (error) *error = "the sound server connection is closed";
        return false;
    }
    pa_operation* op = start(context_);
    if (!op) {
        if (error) *error = LastErrorText();
        return false;
    }
    pa_operation_set_state_callback(op, &OnOperationState, mainloop_);
    Deadline deadline;
    deadline.mainloop = mainloop_;
    deadline.Arm(context_, timeoutMs);
    // Ends when the operation leaves RUNNING, the deadline fires or the context fails.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !deadline.fired &&
           ContextGood(context_)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    deadline.Disarm();
    const pa_operation_state_t state = pa_operation_get_state(op);
    // Only a still-running operation is cancelled, so its callbacks cannot fill the caller's data
    // after return.
    if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    // A cancelled operation, as well as one still running, falls through to the error.
    if (state == PA_OPERATION_DONE) return true;
    if (error) {
        *error = ContextGood(context_) ? std::string("the sound server did not answer in time")
                                       : LastErrorText();
    }
    return false;
}

bool PulseSession::WaitLocked(const std::function<bool()>& done, int timeoutMs) {
    // Without a good context nothing can change done(), so there is no wait.
    if (!ContextGood(context_)) return done();
    Deadline deadline;
    deadline.mainloop = mainloop_;
    deadline.Arm(context_, timeoutMs);
    while (!done() && !deadline.fired && ContextGood(context_)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    deadline.Disarm();
    return done();
}

std::string PulseSession::LastErrorText() const {
    // Without a context the text for PA_ERR_INVALID is used.
    const char* text = pa_strerror(context_ ? pa_context_errno(context_) : PA_ERR_INVALID);
    return text ? text : "unknown PulseAudio error";
}

} // namespace zuvio
