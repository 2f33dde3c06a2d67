/*
 * Implements SetupPlatform on Windows. The cable counts as present when a present media-class
 * device lists the expected hardware id. The session is COM on the calling thread, inside which
 * the default render endpoint of each role is read through the device enumerator and set back
 * through the policy-configuration object. The installer is the file named kInstallerName beside
 * this program, run with the given argument and waited for. ToUtf8 and ToWide carry endpoint ids
 * between the UTF-16 strings of COM and the UTF-8 strings of DefaultPlayback.
 */
#include "setup/windows/windows_setup_platform.h"

// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <setupapi.h>
// clang-format on

#include <string>

#include "setup/hardware_id.h"

namespace zuvio {

namespace {

constexpr wchar_t kInstallerName[] = L"VBCABLE_Setup_x64.exe";
constexpr DWORD kHardwareIdBufferBytes = 4096;

// The audio policy-configuration object is undocumented: only its ids and the
// slot of SetDefaultEndpoint (method 13, counting IUnknown's three from 0) are
// relied on; the ten methods before it are placeholders.
const CLSID kPolicyConfigClass = {
    0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};
const IID kPolicyConfigInterface = {
    0xF8679F50, 0x850A, 0x41CF, {0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90, 0xC8}};

struct IPolicyConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(PCWSTR deviceId, ERole role) = 0;
};

std::string ToUtf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminating NUL, so 1 means an empty string and 0 a failed conversion;
    // both give "".
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    // Drops the NUL that the conversion wrote.
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

std::wstring ToWide(const std::string& text) {
    const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    // The same scheme as ToUtf8, in the other direction.
    if (chars <= 1) return {};
    std::wstring out(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), chars);
    out.resize(static_cast<size_t>(chars - 1));
    return out;
}

// Releases a COM interface at scope end.
template <typename T> class ComRef {
  public:
    ~ComRef() {
        if (p_ != nullptr) p_->Release();
    }
    // Meant for an empty ComRef: the call writes the pointer into p_, which the destructor then
    // releases.
    T** Out() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

} // namespace

bool WindowsSetupPlatform::DetectCable() {
    // DIGCF_PRESENT leaves out devices that are installed but not currently there.
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    // Stops at the first matching device or when enumeration runs out.
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        // Two bytes held back and zeroed: the multi-string always ends in two NULs.
        alignas(wchar_t) BYTE buffer[kHardwareIdBufferBytes] = {};
        DWORD type = 0;
        if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, &type, buffer,
                                               kHardwareIdBufferBytes - 2, nullptr)) {
            // A device without a readable hardware-id property is skipped, not treated as an
            // error.
            continue;
        }
        // wchar_t is UTF-16 on Windows: the buffer is a char16_t multi-string.
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        found =
            HardwareIdListContains(reinterpret_cast<const char16_t*>(buffer),
                                   kHardwareIdBufferBytes / sizeof(char16_t), kVbCableHardwareId);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}

bool WindowsSetupPlatform::BeginSession() {
    // S_FALSE, meaning COM was already started on this thread, also counts as success and must be
    // balanced by CoUninitialize too.
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    return comStarted_;
}

void WindowsSetupPlatform::EndSession() {
    // Only after a successful BeginSession; clearing comStarted_ makes a second EndSession do
    // nothing.
    if (comStarted_) CoUninitialize();
    comStarted_ = false;
}

DefaultPlayback WindowsSetupPlatform::ReadDefaultPlayback() {
    DefaultPlayback defaults;
    ComRef<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(enumerator.Out())))) {
        return defaults;
    }
    // Roles 0 to 2 are ERole's console, multimedia and communications.
    for (int role = 0; role < 3; ++role) {
        ComRef<IMMDevice> device;
        if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, static_cast<ERole>(role),
                                                       device.Out()))) {
            // A role without a default stays empty, and RestoreDefaultPlayback then skips it.
            continue;
        }
        LPWSTR id = nullptr;
        if (SUCCEEDED(device->GetId(&id)) && id != nullptr) {
            defaults.roles[static_cast<size_t>(role)] = ToUtf8(id);
            // COM allocated the id; it is freed here after being copied.
            CoTaskMemFree(id);
        }
    }
    return defaults;
}

bool WindowsSetupPlatform::RestoreDefaultPlayback(const DefaultPlayback& remembered) {
    ComRef<IPolicyConfig> policy;
    if (FAILED(CoCreateInstance(kPolicyConfigClass, nullptr, CLSCTX_ALL, kPolicyConfigInterface,
                                reinterpret_cast<void**>(policy.Out())))) {
        return false;
    }
    bool ok = true;
    for (size_t role = 0; role < remembered.roles.size(); ++role) {
        if (remembered.roles[role].empty()) continue;
        const std::wstring id = ToWide(remembered.roles[role]);
        // A failing role only marks the result; the remaining roles are still set.
        if (FAILED(policy->SetDefaultEndpoint(id.c_str(), static_cast<ERole>(role)))) ok = false;
    }
    return ok;
}

InstallerRun WindowsSetupPlatform::RunInstaller(std::string_view argument) {
    wchar_t module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A length of MAX_PATH means the path was cut short.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring directory(module, length);
    const size_t slash = directory.find_last_of(L"\\/");
    // Keeps the folder without its trailing separator; no separator at all leaves an empty folder.
    directory.resize(slash == std::wstring::npos ? 0 : slash);
    std::wstring installer = directory;
    if (!installer.empty() && installer.back() != L'\\' && installer.back() != L'/') {
        installer += L'\\';
    }
    installer += kInstallerName;

    // The quoted installer path, a space, then the argument, such as "<folder>\<installer>" -i.
    std::wstring commandLine = L"\"" + installer + L"\" " + ToWide(std::string(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may change the command-line buffer, so a writable one is passed; the
    // installer starts in this program's folder.
    if (!CreateProcessW(installer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        return {};
    }
    // Waits with no time limit.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    // An unreadable exit code becomes 0xFFFFFFFF, which Install reads as neither 1 nor 3010.
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = 0xFFFFFFFFu;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {true, exitCode};
}

void WindowsSetupPlatform::SleepMs(uint32_t ms) {
    Sleep(ms);
}

} // namespace zuvio
