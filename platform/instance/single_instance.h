#pragma once
// One running program per user. The first start holds a lock file and listens on a local
// socket; a later start finds the lock taken, asks the first to show itself and exits.
//
// Linux: "Zuvio_SingleInstance.lock" (flock) and "Zuvio_SingleInstance.sock" (a Unix
// stream socket) in $XDG_RUNTIME_DIR, else in /tmp/zuvio-<uid>.

#include <filesystem>
#include <memory>

namespace zuvio {

class SingleInstance {
  public:
    enum class Role { Primary, Secondary, Unavailable };

    // runtimeDir empty → the default location above.
    static std::unique_ptr<SingleInstance> Acquire(const std::filesystem::path& runtimeDir = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

    // Secondary: tells the primary to show its window. True when the message was delivered.
    bool SendShowRequest();

    // Primary, UI thread, once per frame: true when another start asked us to show.
    bool PollShowRequest();

  private:
    SingleInstance() = default;
    Role role_ = Role::Unavailable;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::filesystem::path socketPath_;
};

std::filesystem::path DefaultRuntimeDir();

} // namespace zuvio
