/*
 * Turns an EndpointHint into one line of UI text. The code picks a Vietnamese key, and
 * TranslateText maps that key to the chosen language. The hint's device name then replaces the
 * first "%s". A non-empty detail is added as a translated reason clause.
 */
#include "app/soundboard/ui/device_hint.h"

#include "foundation/translate_text.h"

namespace zuvio {

namespace {

// The text-table key of each code (the table is keyed by the Vietnamese texts).
const char* HintKey(EndpointHint::Code code) {
    using Code = EndpointHint::Code;
    // Each enum value returns its key, and the final return covers values outside the enum. Only
    // CableUnavailable and NoCompatibleCable carry a "%s".
    switch (code) {
    case Code::None:
        return "";
    case Code::NoSoundServer:
        return "Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire, Zuvio sẽ "
               "tự kết nối khi máy chủ chạy.";
    case Code::CableUnavailable:
        return "Đầu phát %s chưa hoạt động. Hãy bật thiết bị trong cài đặt âm thanh của hệ thống.";
    case Code::NoCompatibleCable:
        return "Hệ thống thấy đầu thu %s, nhưng Zuvio chưa thấy đầu phát tương thích. Hãy kiểm tra "
               "mục đầu phát trong cài đặt âm thanh của hệ thống.";
    case Code::SelectCable:
        return "Chọn Zuvio Virtual Cable Input hoặc CABLE Input.";
    case Code::CableNotOpen:
        return "Chưa mở được đầu phát mic ảo. Hãy quét lại rồi chọn lại thiết bị.";
    case Code::SelectOwnMicInGame:
        return "Trong game hoặc Discord, chọn Zuvio Virtual Microphone.";
    case Code::SelectPhysicalMic:
        return "Chọn mic vật lý ở mục Micro để gửi giọng nói qua cáp Zuvio.";
    }
    return "";
}

// Replaces only the first "%s", by plain text search, so percent signs in the value stay literal.
// For example, "a %s b" with "X" gives "a X b", and text without "%s" comes back unchanged.
std::string WithValue(std::string text, const std::string& value) {
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

} // namespace

std::string DeviceHintLine(const EndpointHint& hint, UiLanguage language) {
    if (hint.code == EndpointHint::Code::None) return {};
    // Translation happens before substitution, so a translated text must keep its "%s" for the
    // device name to appear.
    std::string line = WithValue(TranslateText(HintKey(hint.code), language), hint.device);
    // For example, detail "timeout" appends a space, then the translated reason clause with
    // "timeout" put in its place.
    if (!hint.detail.empty()) {
        line.push_back(' ');
        line.append(WithValue(TranslateText("Lý do: %s", language), hint.detail));
    }
    return line;
}

} // namespace zuvio
