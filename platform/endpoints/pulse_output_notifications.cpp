// OutputNotifications over a sound-server subscription.
// Implements: sink, source, card and server events, filtered against a fingerprint of what
// the endpoint catalogue shows of each object; surviving a server restart (stamp when the
// connection drops, reconnect in the background, stamp again once subscribed).
// Not implemented: waiting for a server that was not there at registration (the caller
// registers again on its audio retries).
//
// Reconnecting runs entirely on the session's main loop thread: the context's state listener
// notices the loss and arms a main loop timer; each time it fires it starts one non-blocking
// connection attempt (PulseSession::Reconnect) and arms itself again, until a context
// becomes ready. Then the objects are listed and the subscription is made again, all as
// asynchronous operations. No thread of our own, no blocking call: destroying the watch
// takes the main loop lock, drops the timer and stops the main loop.

#include "foundation/uptime.h"
#include "platform/endpoints/output_notifications.h"
#include "platform/pulse/pulse_session.h"

#include <map>

namespace zuvio {

namespace {

constexpr int kTimeoutMs = 3000;
// Between connection attempts while the server is away; an attempt still pending when the
// timer fires again is dropped and started over.
constexpr pa_usec_t kRetryUs = 2 * PA_USEC_PER_SEC;
constexpr pa_subscription_mask_t kEvents =
    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                        PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER);

std::string Text(const char* text) {
    return text ? text : "";
}

std::string PortText(const void* port, const char* name, int available) {
    return port ? Text(name) + "=" + std::to_string(available) : std::string("-");
}

std::string Fingerprint(const pa_sink_info& i) {
    return Text(i.name) + '\x1f' + Text(i.description) + '\x1f' + std::to_string(i.card) + '\x1f' +
           PortText(i.active_port, i.active_port ? i.active_port->name : nullptr,
                    i.active_port ? i.active_port->available : 0);
}

std::string Fingerprint(const pa_source_info& i) {
    return Text(i.name) + '\x1f' + Text(i.description) + '\x1f' + std::to_string(i.card) + '\x1f' +
           std::to_string(i.monitor_of_sink) + '\x1f' +
           PortText(i.active_port, i.active_port ? i.active_port->name : nullptr,
                    i.active_port ? i.active_port->available : 0);
}

std::string Fingerprint(const pa_card_info& i) {
    std::string text = Text(pa_proplist_gets(i.proplist, PA_PROP_DEVICE_PRODUCT_NAME));
    for (uint32_t p = 0; p < i.n_ports; ++p) {
        text += '\x1f' + Text(i.ports[p]->name) + "=" + std::to_string(i.ports[p]->available);
    }
    return text;
}

std::string Fingerprint(const pa_server_info& i) {
    return Text(i.default_sink_name) + '\x1f' + Text(i.default_source_name);
}

// Fields other than the atomics and session_ belong to the main loop: read and written on
// its thread or with its lock held (by the UI thread in Register and the destructor).
class PulseOutputNotifications final : public OutputNotifications {
  public:
    explicit PulseOutputNotifications(std::atomic<uint64_t>* stamp) : stamp_(stamp) {}
    ~PulseOutputNotifications() override;

    bool Register(std::string* error);
    uint64_t ChecksCompleted() const override { return checks_.load(); }
    uint64_t Subscriptions() const override { return subscriptions_.load(); }

  private:
    enum Kind { kSink = 0, kSource = 1, kCard = 2, kServer = 3, kKinds = 4 };
    using Snapshot = std::map<uint32_t, std::string>;

    // Main loop thread: compare, remember, stamp on a difference.
    void Compare(Kind kind, uint32_t index, const std::string& fingerprint) {
        std::string& known = snapshot_[kind][index];
        if (known != fingerprint) {
            known = fingerprint;
            if (subscribed_) Stamp();
        }
    }
    void Stamp() { stamp_->exchange(UptimeMs()); }
    void Done() { checks_.fetch_add(1); }

    void OnContextState(pa_context_state_t state);
    void StartListing();
    void ArmRetry();
    void DisarmRetry();
    static void OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u);
    static void OnSubscribed(pa_context*, int success, void* u);

    static void OnEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* u);
    template <typename Info> static void OnListed(pa_context*, const Info* i, int eol, void* u);
    template <typename Info> static void OnChecked(pa_context*, const Info* i, int eol, void* u);
    static void OnServer(pa_context*, const pa_server_info* i, void* u);
    static void OnServerChecked(pa_context*, const pa_server_info* i, void* u);

    template <typename Info> static Kind KindOf();

    std::atomic<uint64_t>* stamp_;
    std::atomic<uint64_t> checks_{0};
    Snapshot snapshot_[kKinds];
    bool listing_ = false;    // listing and subscribing on the current context
    bool subscribed_ = false; // events of the current context count
    std::atomic<uint64_t> subscriptions_{0};
    pa_time_event* retry_ = nullptr;
    std::unique_ptr<PulseSession> session_; // UI thread (set in Register, reset at the end)
};

template <> PulseOutputNotifications::Kind PulseOutputNotifications::KindOf<pa_sink_info>() {
    return kSink;
}
template <> PulseOutputNotifications::Kind PulseOutputNotifications::KindOf<pa_source_info>() {
    return kSource;
}
template <> PulseOutputNotifications::Kind PulseOutputNotifications::KindOf<pa_card_info>() {
    return kCard;
}

template <typename Info>
void PulseOutputNotifications::OnListed(pa_context*, const Info* i, int eol, void* u) {
    if (eol != 0 || !i) return;
    auto* self = static_cast<PulseOutputNotifications*>(u);
    self->snapshot_[KindOf<Info>()][i->index] = Fingerprint(*i);
}

template <typename Info>
void PulseOutputNotifications::OnChecked(pa_context*, const Info* i, int eol, void* u) {
    auto* self = static_cast<PulseOutputNotifications*>(u);
    if (eol == 0 && i) {
        self->Compare(KindOf<Info>(), i->index, Fingerprint(*i));
        return;
    }
    if (eol != 0) self->Done(); // the end of the answer (or it vanished meanwhile)
}

void PulseOutputNotifications::OnServer(pa_context*, const pa_server_info* i, void* u) {
    if (!i) return;
    static_cast<PulseOutputNotifications*>(u)->snapshot_[kServer][0] = Fingerprint(*i);
}

void PulseOutputNotifications::OnServerChecked(pa_context*, const pa_server_info* i, void* u) {
    auto* self = static_cast<PulseOutputNotifications*>(u);
    if (i) self->Compare(kServer, 0, Fingerprint(*i));
    self->Done();
}

// Main loop thread.
void PulseOutputNotifications::OnEvent(pa_context* c, pa_subscription_event_type_t t,
                                       uint32_t index, void* u) {
    auto* self = static_cast<PulseOutputNotifications*>(u);
    const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    Kind kind;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        kind = kSink;
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        kind = kSource;
        break;
    case PA_SUBSCRIPTION_EVENT_CARD:
        kind = kCard;
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        kind = kServer;
        break;
    default:
        return;
    }
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        self->snapshot_[kind].erase(index);
        self->Stamp();
        self->Done();
        return;
    }
    if (type == PA_SUBSCRIPTION_EVENT_NEW && kind != kServer) {
        self->snapshot_[kind][index].clear(); // the check below fills it and stamps
    }
    pa_operation* op = nullptr;
    switch (kind) {
    case kSink:
        op = pa_context_get_sink_info_by_index(c, index, &OnChecked<pa_sink_info>, self);
        break;
    case kSource:
        op = pa_context_get_source_info_by_index(c, index, &OnChecked<pa_source_info>, self);
        break;
    case kCard:
        op = pa_context_get_card_info_by_index(c, index, &OnChecked<pa_card_info>, self);
        break;
    default:
        op = pa_context_get_server_info(c, &OnServerChecked, self);
        break;
    }
    if (op)
        pa_operation_unref(op);
    else
        self->Done();
}

PulseOutputNotifications::~PulseOutputNotifications() {
    if (!session_) return;
    {
        // Holding the lock, no callback of ours is running; none starts again below.
        PulseLock lock(*session_);
        session_->SetStateListener({});
        if (retry_) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(session_->Mainloop());
            api->time_free(retry_);
            retry_ = nullptr;
        }
    }
    session_.reset(); // drops the context and its subscription, stops the main loop
}

// Main loop thread (or inside Reconnect, called from OnRetry).
void PulseOutputNotifications::OnContextState(pa_context_state_t state) {
    if (state == PA_CONTEXT_READY) {
        DisarmRetry();
        if (!listing_ && !subscribed_) StartListing();
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state)) return; // still connecting
    // The server went away (or this attempt failed). Its endpoints went with it, so the
    // program rescans now, and again once the watch is back.
    if (subscribed_) Stamp();
    subscribed_ = false;
    listing_ = false;
    ArmRetry();
}

// Main loop locked, context ready: what is there now, so that later events compare against
// it, then the subscription. The server answers in order, so the lists are complete before
// the subscription is confirmed and before its first event.
void PulseOutputNotifications::StartListing() {
    pa_context* c = session_->Context();
    for (Snapshot& snapshot : snapshot_)
        snapshot.clear();
    listing_ = true;
    pa_context_set_subscribe_callback(c, &OnEvent, this);
    pa_operation* ops[] = {
        pa_context_get_server_info(c, &OnServer, this),
        pa_context_get_sink_info_list(c, &OnListed<pa_sink_info>, this),
        pa_context_get_source_info_list(c, &OnListed<pa_source_info>, this),
        pa_context_get_card_info_list(c, &OnListed<pa_card_info>, this),
        pa_context_subscribe(c, kEvents, &OnSubscribed, this),
    };
    for (pa_operation* op : ops) {
        if (op)
            pa_operation_unref(op);
        else
            listing_ = false; // the context is failing; its state change re-arms the retry
    }
}

// Main loop thread.
void PulseOutputNotifications::OnSubscribed(pa_context*, int success, void* u) {
    auto* self = static_cast<PulseOutputNotifications*>(u);
    self->listing_ = false;
    if (success) {
        self->subscribed_ = true;
        // Against a new server the program has to look again.
        if (self->subscriptions_++ > 0) self->Stamp();
    } else {
        self->ArmRetry(); // not subscribed though connected: OnRetry starts over
    }
    self->session_->SignalWaiters();
}

// Main loop locked. (Re)starts the one retry timer.
void PulseOutputNotifications::ArmRetry() {
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kRetryUs);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(session_->Mainloop());
    if (retry_)
        api->time_restart(retry_, &when);
    else
        retry_ = api->time_new(api, &when, &OnRetry, this);
}

// Main loop locked.
void PulseOutputNotifications::DisarmRetry() {
    if (!retry_) return;
    pa_threaded_mainloop_get_api(session_->Mainloop())->time_restart(retry_, nullptr);
}

// Main loop thread: one connection attempt; a server that refuses fails at once (and
// OnContextState re-arms), one that hangs is dropped when the timer fires again.
void PulseOutputNotifications::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                       void* u) {
    auto* self = static_cast<PulseOutputNotifications*>(u);
    if (self->subscribed_ || self->listing_) return;
    self->ArmRetry();
    self->session_->Reconnect(nullptr);
}

// UI thread.
bool PulseOutputNotifications::Register(std::string* error) {
    session_ = PulseSession::Connect("Zuvio device watch", 2000, error);
    if (!session_) return false;
    PulseSession& s = *session_;
    PulseLock lock(s);
    s.SetStateListener([this](pa_context_state_t state) { OnContextState(state); });
    if (pa_context_get_state(s.Context()) != PA_CONTEXT_READY) {
        if (error) *error = s.LastErrorText();
        return false;
    }
    StartListing();
    s.WaitLocked([&] { return subscribed_ || !listing_; }, kTimeoutMs);
    if (subscribed_) return true;
    if (error) {
        *error = pa_context_get_state(s.Context()) == PA_CONTEXT_READY
                     ? std::string("the sound server did not answer in time")
                     : s.LastErrorText();
    }
    return false;
}

} // namespace

std::unique_ptr<OutputNotifications> RegisterOutputNotifications(std::atomic<uint64_t>* stamp,
                                                                 std::string* error) {
    if (!stamp) return nullptr;
    auto notifications = std::make_unique<PulseOutputNotifications>(stamp);
    if (!notifications->Register(error)) return nullptr;
    return notifications;
}

} // namespace zuvio
