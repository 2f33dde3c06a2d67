#include "setup/linux_setup_platform.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/app_paths.h"
#include "setup/startup_config.h"

namespace zuvio {

namespace fs = std::filesystem;

namespace {

std::vector<StartupModule> CableStartupModules() {
    std::vector<StartupModule> modules;
    for (const CableModuleLoad& load :
         {CableInputModule(), CableMicrophoneModule(kCableInputName)}) {
        modules.push_back({load.module, load.argument});
    }
    return modules;
}

// A link (a dotfiles folder, say) is followed, so the write replaces its target, not the link.
fs::path Target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    const fs::path target = fs::canonical(path, ec);
    return ec ? path : target;
}

bool ReadConfig(const fs::path& path, ConfigText* text, std::string* error) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        text->reset();
        return !ec;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        *error = "cannot read " + path.string();
        return false;
    }
    *text = bytes.str();
    return true;
}

// Leaves the file alone when nothing changes; writes through a temporary file and a rename.
bool StoreConfig(const fs::path& path, const ConfigText& before, const ConfigText& after,
                 std::string* error) {
    if (before == after) return true;
    std::error_code ec;
    if (!after) {
        if (!fs::remove(path, ec) && ec) {
            *error = "cannot remove " + path.string() + " (" + ec.message() + ")";
            return false;
        }
        return true;
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec || !WriteFileBytesAtomically(path, *after)) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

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
    if (!cable_) cable_ = ConnectPulseVirtualCable(kSetupConnectTimeoutMs, &problem_);
    return cable_.get();
}

bool LinuxSetupPlatform::DetectCable() {
    VirtualCableService* cable = Cable();
    bool present = false;
    return cable != nullptr && cable->Detect(&present, &problem_) && present;
}

bool LinuxSetupPlatform::BeginSession() {
    return Cable() != nullptr;
}

void LinuxSetupPlatform::EndSession() {
    cable_.reset();
}

DefaultPlayback LinuxSetupPlatform::ReadDefaultPlayback() {
    DefaultPlayback defaults;
    std::string error;
    if (VirtualCableService* cable = Cable()) cable->GetDefaultPlayback(&defaults.roles[0], &error);
    return defaults;
}

bool LinuxSetupPlatform::RestoreDefaultPlayback(const DefaultPlayback& remembered) {
    VirtualCableService* cable = Cable();
    if (cable == nullptr) return false;
    for (const std::string& device : remembered.roles) {
        if (!device.empty() && !cable->SetDefaultPlayback(device, &problem_)) return false;
    }
    return true;
}

InstallerRun LinuxSetupPlatform::RunInstaller(std::string_view argument) {
    VirtualCableService* cable = Cable();
    if (cable == nullptr) return {false, 0};
    const bool ok = argument == "-i" ? cable->Create(&problem_) : cable->Remove(&problem_);
    // Not 1 or 3010: those would read as "restart needed".
    return {true, ok ? 0u : 2u};
}

void LinuxSetupPlatform::SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool LinuxSetupPlatform::WriteStartupConfig(std::string* error) {
    StartupConfigPaths paths;
    if (!FindStartupConfigPaths(&paths)) {
        *error = "neither XDG_CONFIG_HOME nor HOME names the configuration folder";
        return false;
    }
    VirtualCableService* cable = Cable();
    std::string server;
    if (cable == nullptr || !cable->GetServerName(&server, error)) {
        if (cable == nullptr) *error = problem_;
        return false;
    }
    // Only the running server's file: the other one would be written for nothing.
    if (server.find("PipeWire") != std::string::npos) {
        const fs::path path = Target(paths.pipeWireDropIn);
        ConfigText before;
        return ReadConfig(path, &before, error) &&
               StoreConfig(path, before, PipeWirePulseDropIn(CableStartupModules()), error);
    }
    const fs::path path = Target(paths.pulseDefaultPa);
    ConfigText before;
    if (!ReadConfig(path, &before, error)) return false;
    const ConfigEdit edit = AddPulseStartupBlock(before, CableStartupModules());
    if (!edit.ok) {
        *error = path.string() + " has our begin marker without its end line; fix it by hand";
        return false;
    }
    return StoreConfig(path, before, edit.text, error);
}

bool LinuxSetupPlatform::RemoveStartupConfig(std::string* error) {
    StartupConfigPaths paths;
    if (!FindStartupConfigPaths(&paths)) {
        *error = "neither XDG_CONFIG_HOME nor HOME names the configuration folder";
        return false;
    }
    // Both, whichever server runs now: the user may have switched since installing.
    const fs::path dropIn = Target(paths.pipeWireDropIn);
    ConfigText before;
    if (!ReadConfig(dropIn, &before, error) || !StoreConfig(dropIn, before, std::nullopt, error)) {
        return false;
    }
    const fs::path defaultPa = Target(paths.pulseDefaultPa);
    if (!ReadConfig(defaultPa, &before, error)) return false;
    const ConfigEdit edit = RemovePulseStartupBlock(before);
    if (!edit.ok) {
        *error = defaultPa.string() + " has our begin marker without its end line; fix it by hand";
        return false;
    }
    return StoreConfig(defaultPa, before, edit.text, error);
}

} // namespace zuvio
