#pragma once
// Watches the sound server for endpoint changes and stamps the device-change tick.
// The frame loop turns a stamp that is 450 ms old into one rescan, so a burst of events
// costs one rescan.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zuvio {

class OutputNotifications {
  public:
    virtual ~OutputNotifications() = default;
    // any thread: events whose check has finished (whether or not they stamped).
    virtual uint64_t ChecksCompleted() const = 0;
    // any thread: subscriptions the watch has made so far (one more after each reconnection).
    virtual uint64_t Subscriptions() const = 0;
};

// UI thread. Subscribes to output, input, card and server events; the stamp (owned by the
// caller, outliving the result) gets the uptime tick only when something the endpoint lists
// show changed: a device came or went, its name, card, port availability or the server's
// defaults changed. Volume changes do not count. nullptr when no sound server answers.
// When the server goes away later, the watch stamps (its endpoints went with it), tries to
// reconnect every 2 s in the background and stamps again once it watches the new server.
// Dropping the result unregisters and stops any retry; the stamp is not touched afterwards.
std::unique_ptr<OutputNotifications> RegisterOutputNotifications(std::atomic<uint64_t>* stamp,
                                                                 std::string* error = nullptr);

} // namespace zuvio
