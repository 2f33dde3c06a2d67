#pragma once
// The device card's hint in words: the diagnostic's code through the text table.

#include "app/audio/endpoint_diagnostic.h"
#include "foundation/ui_language.h"

#include <string>

namespace zuvio {

// Empty for EndpointHint::Code::None. A device name is put where "%s" stands; it is data,
// never a format string.
std::string DeviceHintLine(const EndpointHint& hint, UiLanguage language);

} // namespace zuvio
