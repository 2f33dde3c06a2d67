// The WaveRT miniport of one wave filter ("WaveSpeaker" or "WaveMicIn"): the
// fixed pool of its streams, the per-pin instance limits, stream creation and
// the negotiation queries.
//
// Streams come from a fixed pool sized by the pins' instance limits, so
// creating one allocates nothing. Called at passive level by PortCls.
#pragma once

#include <cstdint>

#include "driver/cable_stream.h"
#include "driver/driver_status.h"
#include "driver/kernel_services.h"
#include "driver/loopback_cable.h"
#include "driver/pin_tables.h"
#include "driver/wave_format.h"

namespace zuvio {

constexpr uint32_t kMaxStreamsPerFilter = 10; // 6 system + 3 offload + 1 loopback

struct NewStreamRequest {
    uint32_t pinId = 0;
    bool capture = false;
    WaveFormat format{};
    const FormatAttributeList* attributes = nullptr; // optional
    // The glue hands the stream's packet interface (SetWritePacket) to the
    // audio engine: only then is a render buffer's content limited to the
    // packets the client declared written from the first byte on.
    bool packetInterface = false;
};

struct DeviceDescription {
    bool busMaster = true;
    bool scatterGather = true;
    bool dma32BitAddresses = true;
    bool busTypePci = true;
    uint32_t maximumLength = 0xFFFFFFFFu;
};

class CableMiniport {
  public:
    CableMiniport() = default;
    CableMiniport(const CableMiniport&) = delete;
    CableMiniport& operator=(const CableMiniport&) = delete;

    void Init(WaveFilterKind filter, KernelServices& services, LoopbackCable& cable);

    DriverStatus NewStream(const NewStreamRequest& request, CableStream** stream);
    void DestroyStream(CableStream* stream);
    void DestroyAllStreams();

    // A stream's new content id: the rights of every stream's content are
    // mixed first; when that fails the stream keeps its old id and rights.
    DriverStatus SetContentId(CableStream* stream, uint32_t contentId, ContentRights rights);

    uint32_t StreamCount(PinKind kind) const;
    WaveFilterKind Filter() const { return filter_; }
    DeviceDescription GetDeviceDescription() const { return {}; }

    DriverStatus DataRangeIntersection(uint32_t pinId, const AudioDataRange& client,
                                       uint32_t outputBytes, uint32_t* needed) const;
    DriverStatus GetModes(uint32_t pinId, ProcessingMode* modes, uint32_t capacity,
                          uint32_t* count) const;

    // The proposed-data-format pin property: a format the pin accepts is kept
    // and read back; before any, the pin's 48 kHz format is proposed.
    DriverStatus SetProposedFormat(uint32_t pinId, const WaveFormat& format);
    DriverStatus GetProposedFormat(uint32_t pinId, WaveFormat* format) const;

  private:
    WaveFilterKind filter_ = WaveFilterKind::Speaker;
    KernelServices* services_ = nullptr;
    LoopbackCable* cable_ = nullptr;
    CableStream streams_[kMaxStreamsPerFilter];
    static constexpr uint32_t kMaxPins = 4;
    WaveFormat proposed_[kMaxPins] = {};
    bool hasProposed_[kMaxPins] = {};
};

} // namespace zuvio
