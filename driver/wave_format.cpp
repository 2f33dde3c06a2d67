/*
 * Builds, compares and checks the flat wave format. MakePcm16Format makes the exact 16-bit
 * extensible PCM format that the pin tables compare against field by field with FormatsEqual.
 * IsCableFormat is looser and also takes plain PCM.
 */
#include "driver/wave_format.h"

namespace zuvio {

WaveFormat MakePcm16Format(uint16_t channels, uint32_t rate) {
    WaveFormat f;
    f.formatTag = kWaveFormatExtensible;
    f.channels = channels;
    f.samplesPerSec = rate;
    // Two bytes per 16-bit sample times the channel count. Stereo at 48000 Hz gives blockAlign 4
    // and avgBytesPerSec 192000.
    f.blockAlign = static_cast<uint16_t>(2 * channels);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = 16;
    f.extraSize = kExtensibleExtraSize;
    f.validBitsPerSample = 16;
    // One channel maps to front center; any other count gets front left plus front right.
    f.channelMask = channels == 1 ? kSpeakerFrontCenter : (kSpeakerFrontLeft | kSpeakerFrontRight);
    f.subFormat = SubFormat::Pcm;
    return f;
}

bool FormatsEqual(const WaveFormat& a, const WaveFormat& b) {
    // The extension fields are compared even when a format is plain PCM, so such a format matches
    // only one whose extension fields are equal too.
    return a.formatTag == b.formatTag && a.channels == b.channels &&
           a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
           a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample &&
           a.extraSize == b.extraSize && a.validBitsPerSample == b.validBitsPerSample &&
           a.channelMask == b.channelMask && a.subFormat == b.subFormat;
}

bool IsCableFormat(const WaveFormat& f) {
    if (f.bitsPerSample != 16) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.blockAlign != 2 * f.channels) return false;
    if (f.samplesPerSec < 8000 || f.samplesPerSec > 192000) return false;
    // Plain PCM needs no extension. An extensible format must carry at least the 22 extension
    // bytes before its valid bits and subformat count.
    if (f.formatTag == kWaveFormatPcm) return true;
    return f.formatTag == kWaveFormatExtensible && f.extraSize >= kExtensibleExtraSize &&
           f.validBitsPerSample == 16 && f.subFormat == SubFormat::Pcm;
}

} // namespace zuvio
