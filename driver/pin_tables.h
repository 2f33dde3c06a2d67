// The wave filters' pins: their formats, processing modes, instance limits,
// data ranges, and the checks made when the audio engine negotiates a format
// or opens a stream.
#pragma once

#include <cstdint>

#include "driver/driver_status.h"
#include "driver/wave_format.h"

namespace zuvio {

enum class PinKind : uint8_t {
    None = 0,
    Bridge = 1,
    SystemRender = 2,
    OffloadRender = 3,
    RenderLoopback = 4,
    SystemCapture = 5,
    KeywordCapture = 6,
};

enum class ProcessingMode : uint8_t {
    Raw,
    Default,
    Media,
    Movie,
    Communications,
    Notification,
    Speech,
    FarFieldSpeech,
};

enum class WaveFilterKind : uint8_t { Speaker, MicIn };

struct ModeRow {
    ProcessingMode mode;
    uint32_t defaultRate; // rate of the mode's default format
};

struct PinFormatRow {
    uint32_t pinId;
    PinKind kind;
    uint16_t channels; // 0 for bridge pins (no streams)
    const uint32_t* rates;
    uint32_t rateCount;
    const ModeRow* modes;
    uint32_t modeCount;
    uint32_t maxInstances;
};

struct PinTable {
    const PinFormatRow* rows;
    uint32_t count;
};

PinTable PinTableOf(WaveFilterKind filter);
// nullptr for a pin the filter does not have.
const PinFormatRow* FindPin(WaveFilterKind filter, uint32_t pinId);

// True when the format equals one of the pin's rows field by field.
bool PinAcceptsFormat(const PinFormatRow& pin, const WaveFormat& format);

// Modes of a pin. NotSupported for a pin without modes; BufferTooSmall with
// *count set to the number needed when capacity is short.
DriverStatus ListProcessingModes(const PinFormatRow& pin, ProcessingMode* modes, uint32_t capacity,
                                 uint32_t* count);

// KSDATARANGE_AUDIO as format negotiation sees it.
struct AudioDataRange {
    bool waveFormatExSpecifier = true;
    uint32_t maxChannels = 0;
    uint32_t minBits = 0;
    uint32_t maxBits = 0;
    uint32_t minRate = 0;
    uint32_t maxRate = 0;
    bool processingModeAttribute = false;
};

AudioDataRange PinDataRange(const PinFormatRow& pin);

constexpr uint32_t kIntersectionResultBytes = 82; // KSDATAFORMAT (64) + WAVEFORMATEX (18)

// Data-range intersection. With outputBytes 0 the needed size is reported
// through *needed with BufferOverflow. A matching channel count hands the
// work to PortCls's default intersection (NotImplemented).
DriverStatus IntersectDataRanges(const AudioDataRange& client, const AudioDataRange& pin,
                                 uint32_t outputBytes, uint32_t* needed);

// One entry of the attribute list that may follow a data format.
struct FormatAttribute {
    uint32_t size; // 40 for a signal-processing-mode attribute
    bool isSignalProcessingMode;
    ProcessingMode mode;
};

struct FormatAttributeList {
    uint32_t declaredBytes; // KSMULTIPLE_ITEM.Size: header plus entries
    uint32_t count;
    const FormatAttribute* items;
};

constexpr uint32_t kAttributeListHeaderBytes = 8;
constexpr uint32_t kModeAttributeBytes = 40;

// The stream's processing mode: Default without attributes, else the mode of
// the attribute list; other attributes are NotSupported, a list shorter than
// its entries InvalidParameter.
DriverStatus ResolveProcessingMode(const FormatAttributeList* attributes, ProcessingMode* mode);

} // namespace zuvio
