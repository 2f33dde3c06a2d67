#pragma once
// What the engine asks of the sound system: an enumeration of endpoints and two kinds of
// device stream (duplex and playback-only), all 48 kHz float stereo with 1024-frame periods.
// The engine depends only on this interface; platform/audio implements it for the sound
// server and as a null device clocked in real time, and the tests drive a fake.

#include "app/audio/audio_endpoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zuvio {

inline constexpr uint32_t kSampleRate = 48000;
inline constexpr uint32_t kChannels = 2;
inline constexpr uint32_t kPeriodFrames = 1024;

// Receives a stream's periods. Called on the stream's device thread.
class StreamHandler {
  public:
    virtual ~StreamHandler() = default;
    // out: frames × 2 interleaved floats to fill. in: frames × 2 captured floats, or null for
    // a playback-only stream (or a duplex stream opened without capture).
    virtual void OnPeriod(float* out, const float* in, uint32_t frames) = 0;
    // The stream failed or its device vanished; it will deliver no more periods. Any thread.
    virtual void OnStreamLost() {}
};

// One open device stream. Destroying it stops and closes it; after Stop() or destruction
// returns, its handler is not called again.
class DeviceStream {
  public:
    virtual ~DeviceStream() = default;
    virtual bool Start(std::string* error) = 0;
    virtual void Stop() = 0;
    // any thread: started and neither failed nor lost its device.
    virtual bool IsRunning() const = 0;
    // Ids of the devices actually opened (empty for a side that is not open).
    virtual std::string PlaybackDeviceId() const = 0;
    virtual std::string CaptureDeviceId() const = 0;
};

struct DuplexRequest {
    bool withCapture = true;
    std::string captureId;  // empty = the server's default input
    std::string playbackId; // empty = the server's default output
};

// The "audio library context": one connection to the sound system. UI thread only.
class DeviceBackend {
  public:
    virtual ~DeviceBackend() = default;
    // False when there is no sound server and this backend only keeps time.
    virtual bool HasSoundServer() const = 0;
    // Without a sound server: why none could be reached ("Connection refused", …), for the
    // hint the user sees. Empty when a server answers.
    virtual std::string UnreachableReason() const { return {}; }
    virtual bool Enumerate(EndpointScan* scan, std::string* error) = 0;
    // Open (not start) a stream; nullptr and *error on failure. The handler must outlive it.
    virtual std::unique_ptr<DeviceStream>
    OpenDuplex(const DuplexRequest& request, StreamHandler* handler, std::string* error) = 0;
    virtual std::unique_ptr<DeviceStream>
    OpenPlayback(const std::string& playbackId, StreamHandler* handler, std::string* error) = 0;
};

} // namespace zuvio
