// ZuvioDriverSetup.exe: a window-less GUI-subsystem program. The narrow command
// line after the program name is the whole option; the exit code is the answer.
#include <windows.h>

#include "setup/setup_tool.h"
#include "setup/windows/windows_setup_platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    zuvio::WindowsSetupPlatform platform;
    return zuvio::RunSetupTool(commandLine != nullptr ? commandLine : "", platform);
}
