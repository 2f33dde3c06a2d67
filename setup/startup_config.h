// What the cable setup tool writes into the user's sound-server configuration so
// that the cable comes back whenever the server starts: a marked block in
// PulseAudio's default.pa and a drop-in file for PipeWire's PulseAudio layer.
// Text in, text out; reading and writing the files is the platform's part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvio {

// One sound-server module load ("load-module <module> <argument>").
struct StartupModule {
    std::string module;
    std::string argument;
};

// A file's text; nullopt when there is no file.
using ConfigText = std::optional<std::string>;

struct ConfigEdit {
    bool ok = false; // false: our begin marker without its end; nothing was changed
    ConfigText text; // the file afterwards; nullopt: delete it
};

constexpr std::string_view kStartupBlockBegin =
    "### BEGIN Zuvio virtual cable (written by zuvio-driver-setup --install, removed by "
    "--uninstall)";
constexpr std::string_view kStartupBlockEnd = "### END Zuvio virtual cable";
// Where no default.pa existed, ours first keeps the server's normal set-up.
constexpr std::string_view kSystemDefaultPaInclude = ".include /etc/pulse/default.pa";

// default.pa with our block (replacing an older one) at the end. Line ends follow
// the file's first line; a last line without a line end gets one, and the block
// remembers that and a file it created, so RemovePulseStartupBlock restores the
// bytes exactly.
ConfigEdit AddPulseStartupBlock(const ConfigText& file, const std::vector<StartupModule>& modules);
// default.pa without our block; nullopt when only what we wrote is left of a file we created.
ConfigEdit RemovePulseStartupBlock(const ConfigText& file);

// The whole drop-in for pipewire-pulse.conf.d: the same module loads at its start.
std::string PipeWirePulseDropIn(const std::vector<StartupModule>& modules);

} // namespace zuvio
