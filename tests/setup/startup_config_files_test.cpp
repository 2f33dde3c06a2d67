// The start-up files as users have them: links from a dotfiles folder (also dangling ones),
// and what must never be read or replaced (a FIFO, a device, a folder, a huge file).

#include "setup/startup_config_files.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zuvio {
namespace {

namespace fs = std::filesystem;

// The cases write and link relative paths such as real/default.pa and middle.pa, and clean them up
// under dir_, so they rely on the current directory being dir_.
class StartupConfigFiles : public test::TempDirTest {};

// Each case builds one situation at pulse/default.pa, resolves where a write would land, and reads
// it. Refused cases stop after checking the message. Readable cases then store text through the
// resolved path and take it back.
TEST_F(StartupConfigFiles, WhatIsReadWrittenThroughOrRefused) {
    const struct {
        const char* name;
        // Builds the situation at the given path. The "no file" case does nothing, so the path
        // does not exist.
        std::function<void(const fs::path& pa)> make;
        // nullptr for refused cases, whose resolved path is not compared. It is compared as
        // dir_/target after lexical normalisation.
        const char* target; // relative to the test folder; where a write must land
        bool readable;
        std::optional<std::string> text; // when readable
        // Only has to appear somewhere in the error text. It is empty for readable cases, where it
        // is never checked.
        const char* refusal;             // part of the message when not
    } cases[] = {
        {"no file", [](const fs::path&) {}, "pulse/default.pa", true, std::nullopt, ""},
        {"plain file", [](const fs::path& pa) { WriteFile(pa, "load-module x\n"); },
         "pulse/default.pa", true, "load-module x\n", ""},
        {"exactly 1 MiB",
         [](const fs::path& pa) { WriteFile(pa, std::string(kMaxStartupConfigBytes, '#')); },
         "pulse/default.pa", true, std::string(kMaxStartupConfigBytes, '#'), ""},
        {"dangling link into a dotfiles folder",
         [](const fs::path& pa) {
             // The relative link text is taken from pulse/, so it points at
             // dir_/dotfiles/pulse/default.pa. That file does not exist, yet the resolved target
             // must be that path, the read must succeed with no text, and the later store must
             // create the file there.
             fs::create_directories(pa.parent_path());
             fs::create_symlink("../dotfiles/pulse/default.pa", pa);
         },
         "dotfiles/pulse/default.pa", true, std::nullopt, ""},
        {"chain of links to a file",
         [](const fs::path& pa) {
             WriteFile("real/default.pa", "x\n");
             fs::create_directories(pa.parent_path());
             // fs::absolute makes this hop absolute, while the next link's hop is relative. The
             // chain pa → middle.pa → real/default.pa therefore mixes both kinds.
             fs::create_symlink(fs::absolute("middle.pa"), pa);
             // The chain is completed only after pa already points at middle.pa. Nothing follows
             // the links until StartupConfigTarget runs.
             fs::create_symlink("real/default.pa", "middle.pa");
         },
         "real/default.pa", true, "x\n", ""},
        {"link to /dev/zero",
         [](const fs::path& pa) {
             fs::create_directories(pa.parent_path());
             // Reading /dev/zero yields zeros without end. It must be refused as a device rather
             // than read.
             fs::create_symlink("/dev/zero", pa);
         },
         nullptr, false, std::nullopt, "is a device, not a plain configuration file"},
        {"FIFO",
         [](const fs::path& pa) {
             fs::create_directories(pa.parent_path());
             // Opening a FIFO for reading blocks until a writer appears. A FIFO must be refused by
             // its type, without opening it.
             ASSERT_EQ(::mkfifo(pa.c_str(), 0600), 0);
         },
         nullptr, false, std::nullopt, "is a FIFO (named pipe)"},
        {"over 1 MiB",
         [](const fs::path& pa) { WriteFile(pa, std::string(kMaxStartupConfigBytes + 1, '#')); },
         nullptr, false, std::nullopt, "is larger than 1 MiB"},
        {"folder", [](const fs::path& pa) { fs::create_directories(pa); }, nullptr, false,
         std::nullopt, "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave files, folders and links behind. These four removals return the test
        // folder to empty before each case.
        fs::remove_all(dir_ / "pulse");
        fs::remove_all(dir_ / "dotfiles");
        fs::remove_all(dir_ / "real");
        fs::remove(dir_ / "middle.pa");
        const fs::path pa = dir_ / "pulse" / "default.pa";
        c.make(pa);

        const fs::path target = StartupConfigTarget(pa);
        if (c.target) {
            // lexically_normal removes the "pulse/.." that the dangling link's relative text
            // produces.
            EXPECT_EQ(target, (dir_ / c.target).lexically_normal());
        }
        // The "no file" and dangling cases expect nullopt. The prefilled "stale" proves the read
        // clears the text instead of leaving it.
        ConfigText text = "stale";
        std::string error;
        ASSERT_EQ(ReadStartupConfigFile(target, &text, &error), c.readable) << error;
        if (!c.readable) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            // The message must name the resolved path, not the link at pa.
            EXPECT_NE(error.find(target.string()), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(text, c.text);

        // Written through: the link stays a link, its target gets the text.
        const bool wasLink = fs::is_symlink(pa);
        // The text just read is passed as the expected current content. "ours\n" is what must land
        // in the resolved file.
        ASSERT_TRUE(StoreStartupConfigFile(target, text, std::string("ours\n"), &error)) << error;
        // A link at pa must still be a link. The write goes to its target, so reading through pa
        // and reading the target both give "ours\n".
        EXPECT_EQ(fs::is_symlink(pa), wasLink);
        EXPECT_EQ(ReadFile(pa), "ours\n");
        EXPECT_EQ(ReadFile(target), "ours\n");
        // Taken back: a file the tool made goes, the link is left as it was.
        ASSERT_TRUE(StoreStartupConfigFile(target, std::string("ours\n"), std::nullopt, &error));
        // Storing nullopt while the file holds "ours\n" deletes the resolved file in every
        // readable case. The link at pa is left in place.
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(fs::is_symlink(pa), wasLink);
    }
}

TEST_F(StartupConfigFiles, LinkLoopsEndAndReadAsAnError) {
    // Two links naming each other: resolving a.pa would never reach a file.
    fs::create_symlink("b.pa", "a.pa");
    fs::create_symlink("a.pa", "b.pa");
    // Resolving must stop on the loop rather than follow it forever. The read of whatever it
    // returns then fails with a "cannot read" message.
    const fs::path target = StartupConfigTarget(dir_ / "a.pa");
    ConfigText text;
    std::string error;
    EXPECT_FALSE(ReadStartupConfigFile(target, &text, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

} // namespace
} // namespace zuvio
