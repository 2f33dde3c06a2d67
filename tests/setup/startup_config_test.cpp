// The start-up block in the user's default.pa and the pipewire-pulse drop-in:
// what installing writes and that uninstalling gives back the bytes there were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/startup_config.h"

namespace zuvio {
namespace {

// The arguments carry both single and double quotes. Block below expects them verbatim after
// "load-module <name> ", with no escaping in default.pa.
const std::vector<StartupModule> kModules = {
    {"module-null-sink", "sink_name=in sink_properties='device.description=\"In\"'"},
    {"module-remap-source", "master=in.monitor"},
};

// Expected just below the begin marker when installing had to create the file. Uninstalling with
// this note present and nothing else in the file deletes the file again (removed is nullopt).
const std::string kCreatedNote =
    "# zuvio-driver-setup created this file with the .include line above.\n";
// Expected when the user's last line had no line end. On uninstall that added line end is taken
// off again, so the bytes match the original.
const std::string kLineEndNote =
    "# zuvio-driver-setup added the line end of the line above this block.\n";

// Our block as default.pa should hold it, with `notes` after the begin marker.
std::string Block(const std::string& notes = "") {
    // Expected layout: begin marker, any notes, ".nofail", one load-module line per module in the
    // order given, end marker. Every line ends in "\n".
    return std::string(kStartupBlockBegin) + "\n" + notes + ".nofail\n" +
           "load-module module-null-sink sink_name=in sink_properties='device.description=\"In\"'\n"
           "load-module module-remap-source master=in.monitor\n" +
           std::string(kStartupBlockEnd) + "\n";
}

// Puts "\r" before every "\n", so "a\nb\n" becomes "a\r\nb\r\n". A "\r" already present is not
// touched.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

// Drops the final character. It needs non-empty text, and every caller passes text ending in "\n".
std::string WithoutLastLineEnd(std::string text) {
    text.pop_back();
    return text;
}

struct Case {
    const char* name;
    ConfigText before;  // the file before installing; nullopt: none
    ConfigText added;   // after installing
    ConfigText removed; // after uninstalling that
};

const std::string kUser = "load-module module-null-sink sink_name=mine\n# my comment\n";
const std::string kInclude = ".include /etc/pulse/default.pa\n";

// The last row: once the user has added lines after a block in a file installing created, the
// created note is not rewritten. Uninstalling then keeps the include and the user's lines rather
// than deleting the file.
const Case kCases[] = {
    {"no file: include the system file, then the block", std::nullopt,
     kInclude + Block(kCreatedNote), std::nullopt},
    {"empty file stays an empty file", std::string(), Block(), std::string()},
    {"user lines come first and stay", kUser, kUser + Block(), kUser},
    {"the user's own include is not ours to remove", kInclude, kInclude + Block(), kInclude},
    {"our block already there: one fresh block", kUser + Block("# an older block\n"),
     kUser + Block(), kUser},
    {"our block in the middle moves to the end", kUser + Block() + "set-default-sink mine\n",
     kUser + "set-default-sink mine\n" + Block(), kUser + "set-default-sink mine\n"},
    {"CR LF endings are kept and used for the block", Crlf(kUser), Crlf(kUser + Block()),
     Crlf(kUser)},
    {"a last line without line end gets one, and loses it again", WithoutLastLineEnd(kUser),
     kUser + Block(kLineEndNote), WithoutLastLineEnd(kUser)},
    {"block at the end without a trailing line end", kUser + WithoutLastLineEnd(Block()),
     kUser + Block(), kUser},
    {"a file we created, with the user's lines after our block",
     kInclude + Block(kCreatedNote) + kUser, kInclude + kUser + Block(), kInclude + kUser},
};

// For each case: install, install again over the result, then uninstall the first result.
TEST(StartupConfig, PulseBlockInstallAndUninstall) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ConfigEdit added = AddPulseStartupBlock(c.before, kModules);
        ASSERT_TRUE(added.ok);
        EXPECT_EQ(added.text, c.added);

        // A second install must give the same bytes, not a second block.
        const ConfigEdit again = AddPulseStartupBlock(added.text, kModules);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.text, added.text) << "installing twice writes one block";

        const ConfigEdit removed = RemovePulseStartupBlock(added.text);
        ASSERT_TRUE(removed.ok);
        EXPECT_EQ(removed.text, c.removed);
    }
}

TEST(StartupConfig, RemovingWhereThereIsNoBlockChangesNothing) {
    // ConfigText() is the no-file state and ConfigText("") an empty file. Both must come back as
    // they were, like the user-only texts.
    for (const ConfigText& file :
         {ConfigText(), ConfigText(""), ConfigText(kUser), ConfigText(Crlf(kUser)),
          ConfigText(WithoutLastLineEnd(kUser)), ConfigText(kInclude)}) {
        const ConfigEdit edit = RemovePulseStartupBlock(file);
        EXPECT_TRUE(edit.ok);
        EXPECT_EQ(edit.text, file);
    }
}

// A begin marker with no end marker after it: both edits report failure and hand back the input
// text unchanged.
TEST(StartupConfig, AnUnfinishedBlockIsLeftAlone) {
    // The end marker is gone (edited by hand): what follows the begin marker may be the user's.
    const std::string broken = kUser + std::string(kStartupBlockBegin) + "\nload-module mine\n";
    for (const ConfigEdit& edit :
         {AddPulseStartupBlock(broken, kModules), RemovePulseStartupBlock(broken)}) {
        EXPECT_FALSE(edit.ok);
        EXPECT_EQ(edit.text, broken);
    }
}

TEST(StartupConfig, PipeWireDropInLoadsTheModulesWithQuotesEscaped) {
    EXPECT_EQ(PipeWirePulseDropIn({{"module-a", "x='d=\"A B\"'"}, {"module-b", "p=C:\\d"}}),
              "# Zuvio virtual cable: written by zuvio-driver-setup --install, removed by "
              "--uninstall.\n"
              "# pipewire-pulse loads these modules whenever it starts.\n"
              "pulse.cmd = [\n"
              "    { cmd = \"load-module\" args = \"module-a x='d=\\\"A B\\\"'\" flags = [ "
              "\"nofail\" ] }\n"
              "    { cmd = \"load-module\" args = \"module-b p=C:\\\\d\" flags = [ \"nofail\" ] }\n"
              "]\n");
}

} // namespace
} // namespace zuvio
