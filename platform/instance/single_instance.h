#pragma once
// One running program per user. The first start holds a lock file and listens on a local
// socket; a later start finds the lock taken, asks the first to show itself and exits.
//
// Linux: "Zuvio_SingleInstance.lock" (flock) and "Zuvio_SingleInstance.sock" (a Unix
// stream socket) in $XDG_RUNTIME_DIR, else in a private folder under /tmp (see
// ChooseFallbackRuntimeDir).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // Primary, UI thread, once per frame: true when another start asked us to show. Never
    // waits: a client that connected but has not written yet is read again at the next
    // frames, until its time is up (kClientBudget), then dropped.
    bool PollShowRequest();

    static constexpr std::chrono::milliseconds kClientBudget{2000};
    static constexpr std::size_t kMaxPendingClients = 8;

  private:
    struct PendingClient {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        std::string received;
    };
    SingleInstance() = default;
    Role role_ = Role::Unavailable;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::filesystem::path socketPath_;
    std::vector<PendingClient> pending_; // UI thread
};

// $XDG_RUNTIME_DIR when set to an absolute path, else ChooseFallbackRuntimeDir over the real
// file system; empty when no private folder could be had.
std::filesystem::path DefaultRuntimeDir();

// What lstat tells about a folder candidate; nullopt: nothing under the name.
struct FolderFacts {
    bool isDirectory = false; // a real folder, not a link to one
    uid_t owner = 0;
    unsigned mode = 0; // permission bits
};
struct FolderProbe {
    std::function<std::optional<FolderFacts>(const std::filesystem::path&)> lstat;
    std::function<bool(const std::filesystem::path&)> makePrivate; // mkdir with mode 0700
};

// Without a runtime folder from the session: /tmp/zuvio-<uid>, used only when it is a folder
// (not a link) owned by uid with mode 0700, made when missing. Anyone else may have made it
// first, to keep Zuvio from starting or to listen in its place; then the same test runs over
// /tmp/zuvio-<uid>-1 .. -9, in that order so every start agrees on the one it takes. Empty
// when none passes.
std::filesystem::path ChooseFallbackRuntimeDir(uid_t uid, const FolderProbe& probe,
                                               const std::filesystem::path& tmp = "/tmp");

} // namespace zuvio
