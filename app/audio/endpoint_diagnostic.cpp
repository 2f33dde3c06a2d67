#include "app/audio/endpoint_diagnostic.h"

#include "app/audio/endpoint_names.h"

namespace zuvio {

namespace {

std::string Pick(UiLanguage language, const char* english, const char* vietnamese) {
    return language == UiLanguage::En ? english : vietnamese;
}

// Puts the device name where "%s" stands; the name is data, never a format string.
std::string WithName(std::string text, const std::string& name) {
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

} // namespace

DeviceFacts CollectDeviceFacts(const AudioEngine& engine, bool firstRunSetupNeeded) {
    DeviceFacts facts;
    facts.soundServer = engine.HasSoundServer();
    facts.firstRunSetupNeeded = firstRunSetupNeeded;
    facts.duplexRunning = engine.IsRunning();
    facts.duplexPlaybackId = engine.DuplexPlaybackId();
    facts.runningMicIsOwnVirtualMic = engine.RunningMicIsOwnVirtualMic();
    return facts;
}

std::optional<std::string> EndpointDiagnostic(const EndpointCatalogue& catalogue,
                                              const DeviceFacts& facts, UiLanguage language) {
    if (!facts.soundServer) {
        return Pick(language,
                    "No sound server is running. Start PulseAudio or PipeWire, then rescan.",
                    "Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire "
                    "rồi quét lại.");
    }
    if (!catalogue.cableFound && !catalogue.inactiveCableName.empty()) {
        return WithName(Pick(language,
                             "Playback device %s is unavailable. Enable it in the system sound "
                             "settings.",
                             "Đầu phát %s chưa hoạt động. Hãy bật thiết bị trong cài đặt âm thanh "
                             "của hệ thống."),
                        catalogue.inactiveCableName);
    }
    if (!catalogue.cableFound && !catalogue.virtualMicName.empty()) {
        return WithName(Pick(language,
                             "The system lists the recording device %s, but Zuvio found no "
                             "compatible playback device. Check the playback devices in the "
                             "system sound settings.",
                             "Hệ thống thấy đầu thu %s, nhưng Zuvio chưa thấy đầu phát tương thích. "
                             "Hãy kiểm tra mục đầu phát trong cài đặt âm thanh của hệ thống."),
                        catalogue.virtualMicName);
    }
    const AudioEndpoint* cable = RealEntry(catalogue.renderList, catalogue.cable);
    if (!cable || !IsVirtualCable(*cable)) {
        return Pick(language, "Select Zuvio Virtual Cable Input or CABLE Input.",
                    "Chọn Zuvio Virtual Cable Input hoặc CABLE Input.");
    }
    if (!facts.firstRunSetupNeeded &&
        !(facts.duplexRunning && facts.duplexPlaybackId == cable->id)) {
        return Pick(language,
                    "Could not open the virtual mic playback device. Rescan and select the device "
                    "again.",
                    "Chưa mở được đầu phát mic ảo. Hãy quét lại rồi chọn lại thiết bị.");
    }
    if (!IsZuvioCableEndpoint(*cable)) return std::nullopt;
    if (!facts.runningMicIsOwnVirtualMic) {
        return Pick(language, "In your game or Discord, select Zuvio Virtual Microphone.",
                    "Trong game hoặc Discord, chọn Zuvio Virtual Microphone.");
    }
    return Pick(language,
                "Select a physical microphone to send your voice through the Zuvio cable.",
                "Chọn mic vật lý ở mục Micro để gửi giọng nói qua cáp Zuvio.");
}

} // namespace zuvio
