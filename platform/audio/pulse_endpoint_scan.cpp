/*
 * Builds an EndpointScan from four server queries run in order. The server info gives the default
 * sink and source names, and the card list maps card indices to product names. The sink and source
 * list callbacks then turn each entry into an endpoint in a local result. The card query may fail
 * without effect, while a failed server, sink or source query ends the scan with false.
 */
#include "platform/audio/pulse_endpoint_scan.h"

#include <map>

namespace zuvio {

namespace {

constexpr int kScanTimeoutMs = 3000;

// Filled by OnServerInfo; when a name stays empty, no endpoint of that kind is marked default,
// since MakeEndpoint never matches an empty id.
struct ServerDefaults {
    std::string sink;
    std::string source;
};

struct CardNames {
    std::map<uint32_t, std::string> productByIndex;
};

// Shared with OnSinkInfo. failed records a negative eol, which fails the scan even when
// RunOperation itself succeeded.
struct SinkListing {
    const CardNames* cards = nullptr;
    const ServerDefaults* defaults = nullptr;
    EndpointScan* scan = nullptr;
    bool failed = false;
};

struct SourceListing {
    const CardNames* cards = nullptr;
    const ServerDefaults* defaults = nullptr;
    EndpointScan* scan = nullptr;
    bool failed = false;
};

// Empty for a device with no card and for an index the card query did not return, for example
// after that query failed.
std::string CardProduct(const CardNames& cards, uint32_t card) {
    if (card == PA_INVALID_INDEX) return "";
    auto it = cards.productByIndex.find(card);
    return it == cards.productByIndex.end() ? std::string() : it->second;
}

std::string Text(const char* text) {
    return text ? text : "";
}

AudioEndpoint MakeEndpoint(const char* name, const char* description, const std::string& product,
                           const std::string& defaultName) {
    AudioEndpoint e;
    e.id = Text(name);
    e.idUtf8 = e.id;
    e.interfaceName = product;
    e.name = Text(description);
    // With no description from the server, the card's product name is shown instead; both may be
    // empty.
    if (e.name.empty()) e.name = e.interfaceName;
    e.isDefault = !e.id.empty() && e.id == defaultName;
    return e;
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* defaults = static_cast<ServerDefaults*>(userdata);
    if (!info) return;
    defaults->sink = Text(info->default_sink_name);
    defaults->source = Text(info->default_source_name);
}

void OnCardInfo(pa_context*, const pa_card_info* info, int eol, void* userdata) {
    if (eol != 0 || !info) return;
    auto* cards = static_cast<CardNames*>(userdata);
    // Uses the product name property first and the device description second; a card with neither
    // maps to an empty string.
    const char* product = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME);
    if (!product) product = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION);
    cards->productByIndex[info->index] = Text(product);
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SinkListing*>(userdata);
    // eol is negative on a failed listing, 0 with info for each entry, and positive once the list
    // ends.
    if (eol < 0) listing->failed = true;
    if (eol != 0 || !info) return;
    AudioEndpoint e =
        MakeEndpoint(info->name, info->description, CardProduct(*listing->cards, info->card),
                     listing->defaults->sink);
    const bool unavailable =
        info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO;
    (unavailable ? listing->scan->inactiveRender : listing->scan->render).push_back(std::move(e));
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SourceListing*>(userdata);
    if (eol < 0) listing->failed = true;
    if (eol != 0 || !info) return;
    // A monitor is recorded only when it is the server's default source: the sink it monitors, or
    // its own name when that sink name is empty.
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        // A monitor records what a sink plays: never a microphone.
        if (Text(info->name) == listing->defaults->source) {
            const std::string sink = Text(info->monitor_of_sink_name);
            listing->scan->defaultCaptureMonitorOf = sink.empty() ? Text(info->name) : sink;
        }
        return;
    }
    // Unlike sinks, an input whose active port is unavailable is left out entirely rather than
    // kept in a separate list.
    if (info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO) return;
    listing->scan->capture.push_back(MakeEndpoint(info->name, info->description,
                                                  CardProduct(*listing->cards, info->card),
                                                  listing->defaults->source));
}

} // namespace

bool ScanPulseEndpoints(PulseSession& session, EndpointScan* scan, std::string* error) {
    EndpointScan result;
    ServerDefaults defaults;
    if (!session.RunOperation(
            [&](pa_context* c) { return pa_context_get_server_info(c, &OnServerInfo, &defaults); },
            kScanTimeoutMs, error)) {
        return false;
    }
    // Card names only decorate the lists; a failure leaves them empty.
    CardNames cards;
    session.RunOperation(
        [&](pa_context* c) { return pa_context_get_card_info_list(c, &OnCardInfo, &cards); },
        kScanTimeoutMs, nullptr);

    SinkListing sinks{&cards, &defaults, &result, false};
    if (!session.RunOperation(
            [&](pa_context* c) { return pa_context_get_sink_info_list(c, &OnSinkInfo, &sinks); },
            kScanTimeoutMs, error) ||
        sinks.failed) {
        // RunOperation may already have written its own text; the generic message fills only an
        // empty one.
        if (error && error->empty()) *error = "the output list could not be read";
        return false;
    }

    SourceListing sources;
    sources.cards = &cards;
    sources.defaults = &defaults;
    sources.scan = &result;
    if (!session.RunOperation(
            [&](pa_context* c) {
                return pa_context_get_source_info_list(c, &OnSourceInfo, &sources);
            },
            kScanTimeoutMs, error) ||
        sources.failed) {
        if (error && error->empty()) *error = "the input list could not be read";
        return false;
    }
    *scan = std::move(result);
    return true;
}

} // namespace zuvio
