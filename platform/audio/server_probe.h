#pragma once
// Looks for a sound server in the background while the program has none: one cheap
// connection attempt per interval on a thread of its own, so waiting for a server never
// costs the UI thread a frame.

#include <chrono>
#include <memory>

namespace zuvio {

class ServerProbe {
  public:
    virtual ~ServerProbe() = default;
    // any thread: look (true) or rest (false). Looking starts with an attempt at once.
    virtual void SetActive(bool active) = 0;
    // any thread: the last attempt found a server answering.
    virtual bool Reachable() const = 0;
};

// Never null. Destruction stops the thread promptly, even mid-interval.
std::unique_ptr<ServerProbe> StartServerProbe(std::chrono::milliseconds interval);

} // namespace zuvio
