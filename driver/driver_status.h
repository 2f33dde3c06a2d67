// Status codes of the cable driver core. The values are the Windows kernel's
// NTSTATUS codes so the kernel glue can return them unchanged.
#pragma once

#include <cstdint>

namespace zuvio {

enum class DriverStatus : uint32_t {
    Success = 0x00000000u,
    BufferOverflow = 0x80000005u, // warning: the caller's buffer was empty, size reported
    Unsuccessful = 0xC0000001u,
    NotImplemented = 0xC0000002u, // also "let PortCls run its default handler"
    InvalidParameter = 0xC000000Du,
    InvalidDeviceRequest = 0xC0000010u,
    BufferTooSmall = 0xC0000023u,
    DataOverrun = 0xC000003Cu,
    DataLate = 0xC000003Du,
    InsufficientResources = 0xC000009Au,
    DeviceNotReady = 0xC00000A3u,
    NotSupported = 0xC00000BBu,
    InvalidDeviceState = 0xC0000184u,
    NotFound = 0xC0000225u,
    NoMatch = 0xC0000272u,
};

// Same rule as NT_SUCCESS: errors and warnings have the top bit set.
inline bool IsSuccess(DriverStatus status) {
    return (static_cast<uint32_t>(status) & 0x80000000u) == 0;
}

} // namespace zuvio
