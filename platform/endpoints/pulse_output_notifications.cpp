// OutputNotifications over a sound-server subscription.
// Implements: sink, source, card and server events, filtered against a fingerprint of what
// the endpoint catalogue shows of each object. Not implemented: reconnecting after the server
// restarts (the device retries re-create everything; FIXME: a server restart is not noticed
// until the next rescan).

#include "foundation/uptime.h"
#include "platform/endpoints/output_notifications.h"
#include "platform/pulse/pulse_session.h"

#include <map>

namespace zuvio {

namespace {

constexpr int kTimeoutMs = 3000;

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

class PulseOutputNotifications final : public OutputNotifications {
  public:
    explicit PulseOutputNotifications(std::atomic<uint64_t>* stamp) : stamp_(stamp) {}
    ~PulseOutputNotifications() override {
        session_.reset(); // no callback runs after this
    }

    bool Register(std::string* error);
    uint64_t ChecksCompleted() const override { return checks_.load(); }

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

    static void OnEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* u);
    template <typename Info> static void OnListed(pa_context*, const Info* i, int eol, void* u);
    template <typename Info> static void OnChecked(pa_context*, const Info* i, int eol, void* u);
    static void OnServer(pa_context*, const pa_server_info* i, void* u);
    static void OnServerChecked(pa_context*, const pa_server_info* i, void* u);

    template <typename Info> static Kind KindOf();

    std::atomic<uint64_t>* stamp_;
    std::atomic<uint64_t> checks_{0};
    Snapshot snapshot_[kKinds]; // main loop thread (or UI thread before subscribing)
    bool subscribed_ = false;
    std::unique_ptr<PulseSession> session_; // last: goes first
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

bool PulseOutputNotifications::Register(std::string* error) {
    session_ = PulseSession::Connect("Zuvio device watch", 2000, error);
    if (!session_) return false;
    PulseSession& s = *session_;
    // What is there now, so that later events compare against it.
    const bool listed =
        s.RunOperation(
            [&](pa_context* c) { return pa_context_get_server_info(c, &OnServer, this); },
            kTimeoutMs, error) &&
        s.RunOperation(
            [&](pa_context* c) {
                return pa_context_get_sink_info_list(c, &OnListed<pa_sink_info>, this);
            },
            kTimeoutMs, error) &&
        s.RunOperation(
            [&](pa_context* c) {
                return pa_context_get_source_info_list(c, &OnListed<pa_source_info>, this);
            },
            kTimeoutMs, error) &&
        s.RunOperation(
            [&](pa_context* c) {
                return pa_context_get_card_info_list(c, &OnListed<pa_card_info>, this);
            },
            kTimeoutMs, error);
    if (!listed) return false;
    {
        PulseLock lock(s);
        subscribed_ = true;
        pa_context_set_subscribe_callback(s.Context(), &OnEvent, this);
    }
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CARD |
        PA_SUBSCRIPTION_MASK_SERVER);
    return s.RunOperation(
        [&](pa_context* c) { return pa_context_subscribe(c, mask, nullptr, nullptr); }, kTimeoutMs,
        error);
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
