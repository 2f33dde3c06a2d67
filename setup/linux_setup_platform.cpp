/*
 * Linux side of the setup tool: the virtual cable service is connected lazily by Cable() and kept
 * until EndSession, with connection and cable failures left in problem_. The startup configuration
 * lives under XDG_CONFIG_HOME or HOME. PlanStartupConfig picks the running server's file and
 * computes its new text; CheckStartupConfig only plans, WriteStartupConfig plans and then stores,
 * and RemoveStartupConfig clears both files.
 */
#include "setup/linux_setup_platform.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/app_paths.h"
#include "setup/startup_config.h"
#include "setup/startup_config_files.h"

namespace zuvio {

namespace fs = std::filesystem;

namespace {

// Input module first, then the microphone module given the input's name, in that order.
std::vector<StartupModule> CableStartupModules() {
    std::vector<StartupModule> modules;
    for (const CableModuleLoad& load :
         {CableInputModule(), CableMicrophoneModule(kCableInputName)}) {
        modules.push_back({load.module, load.argument});
    }
    return modules;
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored, not joined: with it unset and HOME=/h the files are
// /h/.config/pulse/default.pa and
// /h/.config/pipewire/pipewire-pulse.conf.d/zuvio-virtual-cable.conf.
bool FindStartupConfigPaths(StartupConfigPaths* paths) {
    fs::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) {
        config = xdg;
    } else if (home != nullptr && fs::path(home).is_absolute()) {
        config = fs::path(home) / ".config";
    } else {
        return false;
    }
    paths->pulseDefaultPa = config / "pulse" / "default.pa";
    paths->pipeWireDropIn =
        config / "pipewire" / "pipewire-pulse.conf.d" / "zuvio-virtual-cable.conf";
    return true;
}

VirtualCableService* LinuxSetupPlatform::Cable() {
    // A failed attempt leaves cable_ empty, so the next call tries again.
    if (!cable_) cable_ = ConnectPulseVirtualCable(kSetupConnectTimeoutMs, &problem_);
    return cable_.get();
}

bool LinuxSetupPlatform::DetectCable() {
    VirtualCableService* cable = Cable();
    bool present = false;
    // A failed query and an absent cable both give false.
    return cable != nullptr && cable->Detect(&present, &problem_) && present;
}

bool LinuxSetupPlatform::BeginSession() {
    return Cable() != nullptr;
}

void LinuxSetupPlatform::EndSession() {
    // The next Cable() call connects anew.
    cable_.reset();
}

DefaultPlayback LinuxSetupPlatform::ReadDefaultPlayback() {
    DefaultPlayback defaults;
    std::string error;
    // Only the first role is filled; on failure it stays empty, and RestoreDefaultPlayback skips
    // empty names.
    if (VirtualCableService* cable = Cable()) cable->GetDefaultPlayback(&defaults.roles[0], &error);
    return defaults;
}

bool LinuxSetupPlatform::RestoreDefaultPlayback(const DefaultPlayback& remembered) {
    VirtualCableService* cable = Cable();
    if (cable == nullptr) return false;
    // Stops at the first failure; roles set before it stay set.
    for (const std::string& device : remembered.roles) {
        if (!device.empty() && !cable->SetDefaultPlayback(device, &problem_)) return false;
    }
    return true;
}

InstallerRun LinuxSetupPlatform::RunInstaller(std::string_view argument) {
    VirtualCableService* cable = Cable();
    if (cable == nullptr) return {false, 0};
    // Any argument other than "-i" removes the cable.
    const bool ok = argument == "-i" ? cable->Create(&problem_) : cable->Remove(&problem_);
    // Not 1 or 3010: those would read as "restart needed".
    return {true, ok ? 0u : 2u};
}

void LinuxSetupPlatform::SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The running server's file and what it holds now with our block added; false with a message
// when it cannot be read or edited. Writes nothing.
bool LinuxSetupPlatform::PlanStartupConfig(fs::path* path, ConfigText* before, ConfigText* after,
                                           std::string* error) {
    StartupConfigPaths paths;
    if (!FindStartupConfigPaths(&paths)) {
        *error = "neither XDG_CONFIG_HOME nor HOME names the configuration folder";
        return false;
    }
    VirtualCableService* cable = Cable();
    std::string server;
    if (cable == nullptr || !cable->GetServerName(&server, error)) {
        // Without a service the connection problem is the message; otherwise GetServerName has
        // filled *error.
        if (cable == nullptr) *error = problem_;
        return false;
    }
    // Only the running server's file: the other one would be written for nothing.
    if (server.find("PipeWire") != std::string::npos) {
        *path = StartupConfigTarget(paths.pipeWireDropIn);
        // *before is what the file holds now; the PipeWire drop-in is generated whole rather than
        // edited.
        if (!ReadStartupConfigFile(*path, before, error)) return false;
        *after = PipeWirePulseDropIn(CableStartupModules());
        return true;
    }
    *path = StartupConfigTarget(paths.pulseDefaultPa);
    if (!ReadStartupConfigFile(*path, before, error)) return false;
    // default.pa is edited in place, so the user's other lines stay.
    const ConfigEdit edit = AddPulseStartupBlock(*before, CableStartupModules());
    if (!edit.ok) {
        *error = path->string() + " has our begin marker without its end line; fix it by hand";
        return false;
    }
    *after = edit.text;
    return true;
}

bool LinuxSetupPlatform::CheckStartupConfig(std::string* error) {
    // Without a server the session fails next and says so; nothing to check against yet.
    if (Cable() == nullptr) return true;
    fs::path path;
    ConfigText before, after;
    // Only success and *error matter; the planned texts are discarded.
    return PlanStartupConfig(&path, &before, &after, error);
}

bool LinuxSetupPlatform::WriteStartupConfig(std::string* error) {
    fs::path path;
    ConfigText before, after;
    // Nothing is stored when planning fails.
    return PlanStartupConfig(&path, &before, &after, error) &&
           StoreStartupConfigFile(path, before, after, error);
}

bool LinuxSetupPlatform::RemoveStartupConfig(std::string* error) {
    StartupConfigPaths paths;
    if (!FindStartupConfigPaths(&paths)) {
        *error = "neither XDG_CONFIG_HOME nor HOME names the configuration folder";
        return false;
    }
    // Both, whichever server runs now: the user may have switched since installing.
    const fs::path dropIn = StartupConfigTarget(paths.pipeWireDropIn);
    ConfigText before;
    // The drop-in is stored with std::nullopt as its new text, while default.pa keeps its text
    // without our block; a failure here returns before default.pa is touched.
    if (!ReadStartupConfigFile(dropIn, &before, error) ||
        !StoreStartupConfigFile(dropIn, before, std::nullopt, error)) {
        return false;
    }
    const fs::path defaultPa = StartupConfigTarget(paths.pulseDefaultPa);
    if (!ReadStartupConfigFile(defaultPa, &before, error)) return false;
    const ConfigEdit edit = RemovePulseStartupBlock(before);
    if (!edit.ok) {
        *error = defaultPa.string() + " has our begin marker without its end line; fix it by hand";
        return false;
    }
    return StoreStartupConfigFile(defaultPa, before, edit.text, error);
}

} // namespace zuvio
