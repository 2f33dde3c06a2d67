#pragma once
// The device pickers: microphone, virtual mic and headphones, each a combo over the endpoint
// catalogue. The card variants (settings page) carry a caption and a rescan button; the quick
// row (under the soundboard) is three compact combos with icons.

#include "app/audio/endpoint_catalogue.h"
#include "app/soundboard/ui/page_context.h"

#include <vector>

namespace zuvio {

enum class PickerKind { Microphone, VirtualMic, Headphones };

// UI thread: what the pickers remember between frames.
struct DevicePickerState {
    bool headphonesFailed = false; // the last headphones choice could not be opened
};

// The card variant, `width` pixels wide including its rescan button. True when a device was
// chosen this frame.
bool drawDevicePicker(PageContext& ctx, DevicePickerState& state, PickerKind kind, float width);

// The quick row: the three compact pickers side by side in `width` pixels.
void drawQuickDeviceRow(PageContext& ctx, DevicePickerState& state, float width);

// What a picker lists: indexes into the catalogue's capture or render list, in order.
std::vector<int> PickerEntries(const EndpointCatalogue& catalogue, PickerKind kind);

} // namespace zuvio
