#pragma once
// The media library behind clips. FFmpeg is a required dependency, so there is no null
// version: a build without it does not configure.

#include "app/audio/media_codec.h"

#include <memory>

namespace zuvio {

// Any thread. Never null; one object may serve several threads at once.
std::unique_ptr<MediaCodec> CreateMediaCodec();

} // namespace zuvio
