#include "platform/autostart/start_with_login.h"
#include "platform/instance/single_instance.h"

#include "temp_dir.h"

#include <sys/stat.h>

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
