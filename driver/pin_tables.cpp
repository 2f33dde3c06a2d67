/*
 * Keeps each wave filter's pins as constant tables and answers questions about them. PinTableOf
 * picks a filter's table, FindPin finds a row by pin id, and the other helpers read a single
 * PinFormatRow. Rows point at shared rate and mode arrays, so render and loopback use one rate
 * list. Format checks compare against the 16-bit extensible format built from the row, data ranges
 * come from the row's rates, and a new stream's processing mode comes from its attribute list.
 * Nothing here holds state.
 */
#include "driver/pin_tables.h"

#include "driver/cable_build.h"

namespace zuvio {

namespace {

// Each list is in ascending order. PinDataRange takes the first entry as the lowest rate and the
// last as the highest.
constexpr uint32_t kRenderRates[] = {24000, 32000, 44100, 48000, 88200, 96000};
constexpr uint32_t kOffloadRates[] = {44100, 48000};
constexpr uint32_t kCaptureRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

// A pin's modes in the order ListProcessingModes reports them, each with the rate of that mode's
// default format.
constexpr ModeRow kRenderModes[] = {
    {ProcessingMode::Raw, 48000},
    {ProcessingMode::Default, 48000},
    {ProcessingMode::Media, 48000},
    {ProcessingMode::Movie, 48000},
    {ProcessingMode::Communications, 24000},
    {ProcessingMode::Notification, 48000},
};
constexpr ModeRow kOffloadModes[] = {
    {ProcessingMode::Default, 48000},
    {ProcessingMode::Media, 48000},
};
constexpr ModeRow kCaptureModes[] = {
    {ProcessingMode::Raw, 48000},
    {ProcessingMode::Default, 48000},
    {ProcessingMode::Speech, 16000},
    {ProcessingMode::Communications, 24000},
    {ProcessingMode::FarFieldSpeech, 16000},
};

// Element count deduced from the array type, so the counts stored in the rows follow the arrays
// when entries change. It is constexpr so it can appear in the constant tables.
template <typename T, uint32_t N> constexpr uint32_t CountOf(const T (&)[N]) {
    return N;
}

// The last field is maxInstances. With ZUVIO_CABLE_NO_OFFLOAD defined, the speaker filter has only
// pin 0 and the bridge pin. Bridge rows have no channels, rates or modes.
constexpr PinFormatRow kSpeakerPins[] = {
    {0, PinKind::SystemRender, 2, kRenderRates, CountOf(kRenderRates), kRenderModes,
     CountOf(kRenderModes), 6},
#if !defined(ZUVIO_CABLE_NO_OFFLOAD)
    {1, PinKind::OffloadRender, 2, kOffloadRates, CountOf(kOffloadRates), kOffloadModes,
     CountOf(kOffloadModes), 3},
    {2, PinKind::RenderLoopback, 2, kRenderRates, CountOf(kRenderRates), nullptr, 0, 1},
#endif
    {kSpeakerBridgePin, PinKind::Bridge, 0, nullptr, 0, nullptr, 0, 0},
};
// On the microphone filter the bridge is pin 0 and the mono capture pin is pin 1.
constexpr PinFormatRow kMicPins[] = {
    {0, PinKind::Bridge, 0, nullptr, 0, nullptr, 0, 0},
    {1, PinKind::SystemCapture, 1, kCaptureRates, CountOf(kCaptureRates), kCaptureModes,
     CountOf(kCaptureModes), 5},
};

} // namespace

PinTable PinTableOf(WaveFilterKind filter) {
    // Any filter kind other than Speaker gets the microphone table.
    if (filter == WaveFilterKind::Speaker) return {kSpeakerPins, CountOf(kSpeakerPins)};
    return {kMicPins, CountOf(kMicPins)};
}

const PinFormatRow* FindPin(WaveFilterKind filter, uint32_t pinId) {
    const PinTable table = PinTableOf(filter);
    // Searches by pinId, not by position, because compiling out offload shifts rows while their
    // ids stay the same.
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.rows[i].pinId == pinId) return &table.rows[i];
    }
    return nullptr;
}

bool PinAcceptsFormat(const PinFormatRow& pin, const WaveFormat& format) {
    // Each candidate is the exact extensible format for the pin's channels and one rate, so a
    // plain PCM tag never matches. A bridge pin has no rates and returns false. Speaker pin 0
    // accepts stereo 44100 but not 22050.
    for (uint32_t i = 0; i < pin.rateCount; ++i) {
        if (FormatsEqual(format, MakePcm16Format(pin.channels, pin.rates[i]))) return true;
    }
    return false;
}

DriverStatus ListProcessingModes(const PinFormatRow& pin, ProcessingMode* modes, uint32_t capacity,
                                 uint32_t* count) {
    // *count is set before the capacity check, so a short or null buffer still learns the number
    // needed. The NotSupported path leaves it untouched.
    if (pin.modeCount == 0) return DriverStatus::NotSupported;
    *count = pin.modeCount;
    if (capacity < pin.modeCount || modes == nullptr) return DriverStatus::BufferTooSmall;
    for (uint32_t i = 0; i < pin.modeCount; ++i)
        modes[i] = pin.modes[i].mode;
    return DriverStatus::Success;
}

AudioDataRange PinDataRange(const PinFormatRow& pin) {
    AudioDataRange range;
    // Speaker pin 0 gives 2 channels, 16 bits and 24000..96000 Hz with the mode attribute. A
    // bridge row leaves the rates at 0.
    range.maxChannels = pin.channels;
    range.minBits = 16;
    range.maxBits = 16;
    if (pin.rateCount > 0) {
        range.minRate = pin.rates[0];
        range.maxRate = pin.rates[pin.rateCount - 1];
    }
    range.processingModeAttribute = pin.modeCount > 0;
    return range;
}

DriverStatus IntersectDataRanges(const AudioDataRange& client, const AudioDataRange& pin,
                                 uint32_t outputBytes, uint32_t* needed) {
    // The checks run in this order: a non-WAVEFORMATEX client range never matches, a zero size
    // only reports the size, and anything under 82 bytes is too small. Channel counts are compared
    // only after that. *needed is written only on the size query.
    if (!client.waveFormatExSpecifier) return DriverStatus::NoMatch;
    if (outputBytes == 0) {
        *needed = kIntersectionResultBytes;
        return DriverStatus::BufferOverflow;
    }
    if (outputBytes < kIntersectionResultBytes) return DriverStatus::BufferTooSmall;
    if (client.maxChannels == pin.maxChannels) return DriverStatus::NotImplemented;
    return DriverStatus::NoMatch;
}

DriverStatus ResolveProcessingMode(const FormatAttributeList* attributes, ProcessingMode* mode) {
    *mode = ProcessingMode::Default;
    if (attributes == nullptr) return DriverStatus::Success;
    if (attributes->declaredBytes < kAttributeListHeaderBytes) {
        return DriverStatus::InvalidParameter;
    }
    // Bytes the header declares for entries, which each entry must fit into. declaredBytes 48
    // leaves 40: one 40-byte mode attribute passes and leaves 0, and a second entry would then be
    // InvalidParameter.
    uint32_t remaining = attributes->declaredBytes - kAttributeListHeaderBytes;
    // When the list holds several mode attributes, the last one decides the mode.
    for (uint32_t i = 0; i < attributes->count; ++i) {
        const FormatAttribute& item = attributes->items[i];
        // A zero size is refused along with one larger than the declared bytes left.
        if (remaining < item.size || item.size == 0) return DriverStatus::InvalidParameter;
        if (item.size != kModeAttributeBytes || !item.isSignalProcessingMode) {
            return DriverStatus::NotSupported;
        }
        *mode = item.mode;
        remaining -= item.size;
    }
    return DriverStatus::Success;
}

} // namespace zuvio
