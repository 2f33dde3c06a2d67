// The kernel headers the glue compiles against, in the order mingw-w64's DDK
// needs them, plus what that DDK lacks. Everything declared here by hand is
// missing from mingw-w64's ddk/ headers (checked against the installed copy);
// the layouts follow the WDK documentation of each item.
#pragma once

// wdm.h does not pull in winnt.h, which defines these for user mode.
#define DECLSPEC_NOVTABLE
#define DECLSPEC_NOTHROW

// clang-format off
#include <wdm.h>
#include <ntstrsafe.h>
typedef WCHAR TCHAR; // ksmedia.h uses it; kernel code is always wide
// clang-format on

// Missing from mingw-w64's ksmedia.h, needed by its own portcls.h.
typedef struct {
    ULONG FifoSize;
    ULONG ChipsetDelay;
    ULONG CodecDelay;
} KSRTAUDIO_HWLATENCY, *PKSRTAUDIO_HWLATENCY;

typedef struct {
    PVOID Register;
    ULONG Width;
    ULONGLONG Numerator;
    ULONGLONG Denominator;
    ULONG Accuracy;
} KSRTAUDIO_HWREGISTER, *PKSRTAUDIO_HWREGISTER;

// clang-format off
#include <portcls.h>
#include <ksmedia.h>
#include <drmk.h>
// clang-format on

extern "C" {

// PortCls exports (portcls.def) that mingw-w64's portcls.h does not declare.
NTSTATUS NTAPI PcGetPhysicalDeviceObject(PDEVICE_OBJECT DeviceObject,
                                         PDEVICE_OBJECT* PhysicalDeviceObject);

// ntoskrnl export (Windows 8) missing from mingw-w64's wdm.h.
NTSTATUS NTAPI IoSetDeviceInterfacePropertyData(PUNICODE_STRING SymbolicLinkName,
                                                const DEVPROPKEY* PropertyKey, LCID Lcid,
                                                ULONG Flags, DEVPROPTYPE Type, ULONG Size,
                                                PVOID Data);
}

namespace zuvio::win {

// "Zuvc" in a pool dump (tags are stored little-endian).
constexpr ULONG kPoolTag = 0x6376755A;

// Placement of our COM-style objects in non-paged pool; the kernel has no
// C++ runtime, so new and delete are ours (kernel_runtime.cpp).
enum class Pool { NonPaged };

} // namespace zuvio::win

void* operator new(size_t bytes, zuvio::win::Pool pool) noexcept;
