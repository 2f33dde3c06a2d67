// The wave format as the cable sees it: the WAVEFORMATEXTENSIBLE fields, flat.
#pragma once

#include <cstdint>

namespace zuvio {

constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint16_t kExtensibleExtraSize = 22;

constexpr uint32_t kSpeakerFrontLeft = 0x1;
constexpr uint32_t kSpeakerFrontRight = 0x2;
constexpr uint32_t kSpeakerFrontCenter = 0x4;

enum class SubFormat : uint8_t { None, Pcm, Other };

struct WaveFormat {
    uint16_t formatTag = kWaveFormatExtensible;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0; // cbSize
    // Extension (meaningful when extraSize >= 22).
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    SubFormat subFormat = SubFormat::None;
};

// A 16-bit extensible PCM format with the usual derived fields filled in.
WaveFormat MakePcm16Format(uint16_t channels, uint32_t rate);

bool FormatsEqual(const WaveFormat& a, const WaveFormat& b);

// What the loopback accepts: 16-bit, 1 or 2 channels, consistent block size,
// 8..192 kHz, plain PCM or extensible PCM with 16 valid bits.
bool IsCableFormat(const WaveFormat& format);

} // namespace zuvio
