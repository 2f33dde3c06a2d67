#include "setup/linux_setup_platform.h"

#include <chrono>
#include <string>
#include <thread>

namespace zuvio {

VirtualCableService* LinuxSetupPlatform::Cable() {
    if (!cable_) {
        std::string error;
        cable_ = ConnectPulseVirtualCable(kSetupConnectTimeoutMs, &error);
    }
    return cable_.get();
}

bool LinuxSetupPlatform::DetectCable() {
    VirtualCableService* cable = Cable();
    bool present = false;
    std::string error;
    return cable != nullptr && cable->Detect(&present, &error) && present;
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
    std::string error;
    for (const std::string& device : remembered.roles) {
        if (!device.empty() && !cable->SetDefaultPlayback(device, &error)) return false;
    }
    return true;
}

InstallerRun LinuxSetupPlatform::RunInstaller(std::string_view argument) {
    VirtualCableService* cable = Cable();
    if (cable == nullptr) return {false, 0};
    std::string error;
    const bool ok = argument == "-i" ? cable->Create(&error) : cable->Remove(&error);
    // Not 1 or 3010: those would read as "restart needed".
    return {true, ok ? 0u : 2u};
}

void LinuxSetupPlatform::SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace zuvio
