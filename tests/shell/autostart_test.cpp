// The login entry as a desktop session reads it: GLib's desktop-entry parser starts the
// program from the Exec line, and switched-off entries read as off.

#include "platform/autostart/start_with_login.h"

#include "temp_dir.h"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zuvio {
namespace {

using test::TempDirTest;
namespace fs = std::filesystem;

class AutostartTest : public TempDirTest {};

// Every folder name a user may install into must come back whole as the started program:
// GLib unescapes the value, splits the quoted argument and expands field codes ("%f").
TEST_F(AutostartTest, SessionStartsTheProgramAtItsPath) {
    const char* folders[] = {
        "plain",       "with space",   "100% sure",       "odd %f %u name",   "quote\"d",
        "back\\slash", "dollar $HOME", "tick `ls`",       "tab\there",        "line\nbreak",
        "semi;colon",  "tiếng Việt ặ", "single 'quoted'", "two  spaces end ",
    };
    int index = 0;
    for (const char* folder : folders) {
        SCOPED_TRACE(std::string("folder \"") + folder + "\"");
        const fs::path exe = dir_ / "install" / folder / "zuvio";
        const fs::path marker = dir_ / ("started-" + std::to_string(index));
        const fs::path autostart = dir_ / ("autostart-" + std::to_string(index++));
        const std::string script = "#!/bin/sh\nprintf '%s' \"$0\" >'" + marker.string() + "'\n";
        WriteFile(exe, script);
        fs::permissions(exe, fs::perms::owner_all);
        // GLib refuses an entry whose program it cannot find, and it looks before it expands
        // "%%". A stand-in at the doubled path lets it load the entry; should the stand-in
        // ever run, the marker names it and the comparison below fails.
        std::string doubled = exe.string();
        for (std::size_t at = doubled.find('%'); at != std::string::npos;
             at = doubled.find('%', at + 2))
            doubled.insert(at, 1, '%');
        if (doubled != exe.string()) {
            WriteFile(doubled, script);
            fs::permissions(doubled, fs::perms::owner_all);
        }
        ASSERT_TRUE(SetStartWithLogin(autostart, exe, true));

        GDesktopAppInfo* info =
            g_desktop_app_info_new_from_filename((autostart / "Zuvio.desktop").c_str());
        ASSERT_NE(info, nullptr) << ReadFile(autostart / "Zuvio.desktop");
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "") << "\n"
                              << ReadFile(autostart / "Zuvio.desktop");
        // The started script writes the marker; wait for it (bounded), then compare.
        for (int i = 0; i < 200 && !fs::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ReadFile(marker), exe.string()) << ReadFile(autostart / "Zuvio.desktop");
    }
}

TEST_F(AutostartTest, SwitchedOffEntriesReadAsOff) {
    struct Case {
        const char* entry;  // Zuvio.desktop; nullptr: none
        const char* legacy; // Pellor.desktop; nullptr: none
        bool on;
    } cases[] = {
        {"[Desktop Entry]\nExec=zuvio\n", nullptr, true},
        {"[Desktop Entry]\nExec=zuvio\nHidden=true\n", nullptr, false},
        {"[Desktop Entry]\nHidden = true\nExec=zuvio\n", nullptr, false},
        {"[Desktop Entry]\r\nHidden=true\r\n", nullptr, false},
        {"[Desktop Entry]\nHidden=false\n", nullptr, true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", nullptr, false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", nullptr, false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", nullptr, true},
        {"# Hidden=true\n[Desktop Entry]\n#Hidden=true\n", nullptr, true},
        {"[Desktop Entry]\nExec=zuvio\n[Desktop Action quit]\nHidden=true\n", nullptr, true},
        {"[Desktop Entry]\nHidden[de]=true\n", nullptr, true},
        {nullptr, "[Desktop Entry]\nExec=pellor\n", true},
        {nullptr, "[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden=true\n", "[Desktop Entry]\nExec=pellor\n", true},
        {nullptr, nullptr, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const fs::path autostart = dir_ / ("autostart-" + std::to_string(index++));
        fs::create_directories(autostart);
        if (c.entry) WriteFile(autostart / "Zuvio.desktop", c.entry);
        if (c.legacy) WriteFile(autostart / "Pellor.desktop", c.legacy);
        EXPECT_EQ(ReadStartWithLogin(autostart), c.on)
            << "entry: " << (c.entry ? c.entry : "<none>")
            << "\nlegacy: " << (c.legacy ? c.legacy : "<none>");
    }

    // Switching on replaces a hidden entry; a folder under the entry's name is not an entry.
    const fs::path autostart = dir_ / "switched";
    WriteFile(autostart / "Zuvio.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_TRUE(SetStartWithLogin(autostart, "/opt/zuvio/zuvio", true));
    fs::remove(autostart / "Zuvio.desktop");
    fs::create_directories(autostart / "Zuvio.desktop");
    EXPECT_FALSE(ReadStartWithLogin(autostart));
}

} // namespace
} // namespace zuvio
