#include "platform/autostart/start_with_login.h"
#include "platform/instance/single_instance.h"

#include "temp_dir.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace zuvio {
namespace {

using test::TempDirTest;
namespace fs = std::filesystem;

class PlatformServicesTest : public TempDirTest {};

TEST_F(PlatformServicesTest, SecondInstanceAsksTheFirstToShow) {
    auto first = SingleInstance::Acquire(dir_);
    ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
    EXPECT_FALSE(first->PollShowRequest());

    auto second = SingleInstance::Acquire(dir_);
    ASSERT_EQ(second->role(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(second->SendShowRequest());
    EXPECT_TRUE(first->PollShowRequest());
    EXPECT_FALSE(first->PollShowRequest()); // one request, one show

    // After the first exits, the next start becomes the primary.
    second.reset();
    first.reset();
    auto third = SingleInstance::Acquire(dir_);
    EXPECT_EQ(third->role(), SingleInstance::Role::Primary);
}

// A client that connects and says nothing (or says it slowly) must not hold up the frame that
// polls: its bytes are read as they come over later frames, and it is dropped when its time
// is up. The old reader waited for each client in the frame and dropped one that was slow.
TEST_F(PlatformServicesTest, SlowAndSilentClientsAreReadAcrossFrames) {
    auto first = SingleInstance::Acquire(dir_);
    ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
    const fs::path sock = dir_ / "Zuvio_SingleInstance.sock";
    const auto connectClient = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    };

    std::vector<int> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(connectClient());
    const int slow = connectClient();
    EXPECT_FALSE(first->PollShowRequest());
    ASSERT_EQ(::send(slow, "sh", 2, MSG_NOSIGNAL), 2);
    EXPECT_FALSE(first->PollShowRequest());
    ASSERT_EQ(::send(slow, "ow\n", 3, MSG_NOSIGNAL), 3);
    bool shown = false;
    for (int frame = 0; frame < 100 && !shown; ++frame)
        shown = first->PollShowRequest();
    EXPECT_TRUE(shown) << "a request written in two pieces was lost";
    ::close(slow);

    // The silent ones are let go once their time is up: each sees the end of the stream.
    const auto limit = std::chrono::steady_clock::now() + SingleInstance::kClientBudget * 10;
    std::size_t closed = 0;
    while (closed < silent.size() && std::chrono::steady_clock::now() < limit) {
        EXPECT_FALSE(first->PollShowRequest());
        closed = 0;
        for (int fd : silent) {
            pollfd pfd{fd, POLLIN, 0};
            char c;
            if (::poll(&pfd, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(closed, silent.size()) << "silent clients were never dropped";
    for (int fd : silent)
        ::close(fd);

    // More silent clients than the program keeps: the newest still gets through.
    // (Polled between connects: the listening queue is short, and a full one would make the
    // next connect wait.)
    for (std::size_t i = 0; i < SingleInstance::kMaxPendingClients + 4; ++i) {
        silent.push_back(connectClient());
        EXPECT_FALSE(first->PollShowRequest());
    }
    auto second = SingleInstance::Acquire(dir_);
    ASSERT_EQ(second->role(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(second->SendShowRequest());
    shown = false;
    for (int frame = 0; frame < 100 && !shown; ++frame)
        shown = first->PollShowRequest();
    EXPECT_TRUE(shown);
    for (std::size_t i = 3; i < silent.size(); ++i)
        ::close(silent[i]);
}

// Without XDG_RUNTIME_DIR the fallback folder under /tmp is used only when it is a real
// folder of ours with mode 0700; otherwise the next name in a fixed order is tried.
TEST(FallbackRuntimeDir, OnlyAPrivateFolderOfOursIsUsed) {
    constexpr uid_t me = 1000;
    const struct {
        const char* name;
        std::map<std::string, FolderFacts> existing; // by folder name under /tmp
        bool mkdirRaceLost;                          // the new folder turns out someone else's
        const char* chosen;                          // "" = none
    } cases[] = {
        {"missing: made", {}, false, "/tmp/zuvio-1000"},
        {"ours and private", {{"zuvio-1000", {true, me, 0700}}}, false, "/tmp/zuvio-1000"},
        {"another user's", {{"zuvio-1000", {true, 0, 0700}}}, false, "/tmp/zuvio-1000-1"},
        {"ours but open to others", {{"zuvio-1000", {true, me, 0777}}}, false, "/tmp/zuvio-1000-1"},
        {"ours but sticky", {{"zuvio-1000", {true, me, 01700}}}, false, "/tmp/zuvio-1000-1"},
        {"a link, not a folder", {{"zuvio-1000", {false, me, 0777}}}, false, "/tmp/zuvio-1000-1"},
        {"two taken",
         {{"zuvio-1000", {true, 0, 0700}}, {"zuvio-1000-1", {true, 1001, 0700}}},
         false,
         "/tmp/zuvio-1000-2"},
        {"race lost every time", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, FolderFacts> folders = c.existing;
        std::vector<std::string> made;
        FolderProbe probe;
        probe.lstat = [&](const fs::path& p) -> std::optional<FolderFacts> {
            const auto it = folders.find(p.filename().string());
            if (it == folders.end()) return std::nullopt;
            return it->second;
        };
        probe.makePrivate = [&](const fs::path& p) {
            made.push_back(p.filename().string());
            folders[p.filename().string()] = {true, c.mkdirRaceLost ? uid_t(0) : me, 0700};
            return true;
        };
        EXPECT_EQ(ChooseFallbackRuntimeDir(me, probe).string(), c.chosen);
        for (const auto& [name, facts] : c.existing)
            EXPECT_EQ(std::count(made.begin(), made.end(), name), 0) << "made over " << name;
    }
}

TEST_F(PlatformServicesTest, StartWithLoginEntryAndLegacyName) {
    fs::path autostart = dir_ / "config/autostart";
    EXPECT_FALSE(ReadStartWithLogin(autostart));

    WriteFile(autostart / "Pellor.desktop", "[Desktop Entry]\n");
    EXPECT_TRUE(ReadStartWithLogin(autostart)); // the old name still counts

    EXPECT_TRUE(SetStartWithLogin(autostart, "/opt/my \"zuvio\"/bin/zuvio", true));
    EXPECT_FALSE(fs::exists(autostart / "Pellor.desktop"));
    std::string entry = ReadFile(autostart / "Zuvio.desktop");
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/my \\\\\"zuvio\\\\\"/bin/zuvio\"\n"), std::string::npos)
        << entry;

    EXPECT_FALSE(SetStartWithLogin(autostart, "/x", false));
    EXPECT_FALSE(fs::exists(autostart / "Zuvio.desktop"));
}

TEST_F(PlatformServicesTest, FailedSwitchReportsTheRealState) {
    WriteFile(dir_ / "config", "a file where the folder should be");
    EXPECT_FALSE(SetStartWithLogin(dir_ / "config/autostart", "/x", true));
    EXPECT_FALSE(SetStartWithLogin({}, "/x", true));
}

} // namespace
} // namespace zuvio
