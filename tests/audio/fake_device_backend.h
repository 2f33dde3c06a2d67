/*
 * Gives tests a sound system that runs only when told to. FakeBackend opens FakeStreams, which add
 * themselves to FakeSoundSystem::live when built and remove themselves when destroyed.
 * FakeSoundSystem holds the test's settings (endpoint scan, sets of ids that fail, the onStart
 * hook) and counts what the engine did. Backends, streams and factories keep raw pointers or
 * references to the system, so it must outlive all of them.
 */
#pragma once
// A sound system for unit tests: endpoint sets are plain data and the streams run their
// handlers only when a test asks for one period, so nothing depends on timing.

#include "app/audio/audio_engine.h"
#include "app/audio/device_backend.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zuvio::test {

struct FakeSoundSystem;

class FakeStream final : public DeviceStream {
  public:
    FakeStream(FakeSoundSystem* system, bool duplex, DuplexRequest request, StreamHandler* handler);
    ~FakeStream() override;

    bool Start(std::string* error) override;
    void Stop() override { running_ = false; }
    bool IsRunning() const override { return running_; }
    std::string PlaybackDeviceId() const override;
    std::string CaptureDeviceId() const override;

    // Runs one period through the handler; input may be null.
    std::vector<float> RunPeriod(const float* input = nullptr, uint32_t frames = kPeriodFrames) {
        std::vector<float> out(frames * kChannels, 123.0f); // garbage the callback must clear
        // Only a duplex stream that asked for capture sees the input. Playback-only streams, and
        // duplex streams opened without capture, get null even when the test passes input.
        handler_->OnPeriod(out.data(), isDuplex && request.withCapture ? input : nullptr, frames);
        return out;
    }
    // The device vanished or the stream failed.
    void Lose() {
        // running_ is cleared before the handler is told, so a handler that checks IsRunning from
        // OnStreamLost already sees false.
        running_ = false;
        handler_->OnStreamLost();
    }

    const bool isDuplex;
    const DuplexRequest request;
    // Counts every Start call, including ones that failStart refuses.
    int starts = 0;

  private:
    FakeSoundSystem* system_;
    StreamHandler* handler_;
    bool running_ = false;
};

struct FakeSoundSystem {
    EndpointScan scan;
    bool enumerateFails = false;
    bool soundServer = true;
    std::string unreachableReason;   // with soundServer false
    mutable int idQueries = 0;       // stream device-id getters called (the UI must cache them)
    std::set<std::string> failOpen;  // device ids whose streams cannot open ("" = default)
    std::set<std::string> failStart; // device ids whose streams cannot start
    // Kept in construction order. Find returns the oldest stream of a kind and Headphones the
    // newest playback stream.
    std::vector<FakeStream*> live;
    int backendsCreated = 0;
    std::function<void(FakeStream*)> onStart; // runs inside every successful Start
    int enumerations = 0;

    FakeStream* Find(bool duplex) const {
        for (FakeStream* s : live) {
            if (s->isDuplex == duplex) return s;
        }
        return nullptr;
    }
    FakeStream* Duplex() const { return Find(true); }
    FakeStream* Headphones() const {
        // the newest playback stream is the one in use
        for (auto it = live.rbegin(); it != live.rend(); ++it) {
            if (!(*it)->isDuplex) return *it;
        }
        return nullptr;
    }
    // Picks the first endpoint marked default, else the first in the list, else an empty id. For
    // example, {a, b(default)} gives b, {a, b} gives a and {} gives "".
    std::string DefaultId(const std::vector<AudioEndpoint>& list) const {
        for (const AudioEndpoint& e : list) {
            if (e.isDefault) return e.id;
        }
        return list.empty() ? std::string() : list.front().id;
    }
};

inline FakeStream::FakeStream(FakeSoundSystem* system, bool duplex, DuplexRequest req,
                              StreamHandler* handler)
    : isDuplex(duplex), request(std::move(req)), system_(system), handler_(handler) {
    system_->live.push_back(this);
}

inline FakeStream::~FakeStream() {
    auto& live = system_->live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

inline bool FakeStream::Start(std::string* error) {
    ++starts;
    // Looks up only the playback id, so an empty request id matches the "" entry that stands for
    // the default device.
    if (system_->failStart.count(request.playbackId)) {
        if (error) *error = "start refused";
        return false;
    }
    running_ = true;
    // The hook runs after running_ is set, so it sees a running stream and can drive periods from
    // inside Start.
    if (system_->onStart) system_->onStart(this);
    return true;
}

inline std::string FakeStream::PlaybackDeviceId() const {
    ++system_->idQueries;
    // An empty id is resolved against the current scan on each call, so a test that edits
    // scan.render changes the answer.
    return request.playbackId.empty() ? system_->DefaultId(system_->scan.render)
                                      : request.playbackId;
}

inline std::string FakeStream::CaptureDeviceId() const {
    ++system_->idQueries;
    if (!isDuplex || !request.withCapture) return "";
    if (!request.captureId.empty()) return request.captureId;
    // An explicit capture id comes first, then the monitor of defaultCaptureMonitorOf, then the
    // default capture endpoint. For example, "sink1" gives "sink1.monitor".
    if (!system_->scan.defaultCaptureMonitorOf.empty()) {
        return system_->scan.defaultCaptureMonitorOf + ".monitor";
    }
    return system_->DefaultId(system_->scan.capture);
}

class FakeBackend final : public DeviceBackend {
  public:
    // Counted so tests can see how often the engine built a new backend.
    explicit FakeBackend(FakeSoundSystem* system) : system_(system) { ++system_->backendsCreated; }
    bool HasSoundServer() const override { return system_->soundServer; }
    std::string UnreachableReason() const override {
        return system_->soundServer ? std::string() : system_->unreachableReason;
    }
    bool Enumerate(EndpointScan* scan, std::string* error) override {
        ++system_->enumerations;
        if (system_->enumerateFails) {
            if (error) *error = "enumeration refused";
            return false;
        }
        *scan = system_->scan;
        return true;
    }
    std::unique_ptr<DeviceStream> OpenDuplex(const DuplexRequest& request, StreamHandler* handler,
                                             std::string* error) override {
        // As with failStart, only the playback id decides, and the capture id is never checked.
        if (system_->failOpen.count(request.playbackId)) {
            if (error) *error = "open refused";
            return nullptr;
        }
        return std::make_unique<FakeStream>(system_, true, request, handler);
    }
    std::unique_ptr<DeviceStream> OpenPlayback(const std::string& playbackId,
                                               StreamHandler* handler,
                                               std::string* error) override {
        if (system_->failOpen.count(playbackId)) {
            if (error) *error = "open refused";
            return nullptr;
        }
        DuplexRequest request;
        // withCapture is false, so this stream's CaptureDeviceId returns "" and RunPeriod never
        // passes input.
        request.withCapture = false;
        request.playbackId = playbackId;
        return std::make_unique<FakeStream>(system_, false, request, handler);
    }

  private:
    FakeSoundSystem* system_;
};

inline AudioEngine::BackendFactory FakeFactory(FakeSoundSystem& system) {
    // Captures the system by reference, so every backend made later points at the same test-owned
    // state.
    return [&system] { return std::make_unique<FakeBackend>(&system); };
}

inline AudioEndpoint Endpoint(std::string id, std::string name, bool isDefault = false,
                              std::string interfaceName = "") {
    AudioEndpoint e;
    e.id = id;
    // Both ids get the same text.
    e.idUtf8 = id;
    e.name = std::move(name);
    e.isDefault = isDefault;
    e.interfaceName = std::move(interfaceName);
    return e;
}

} // namespace zuvio::test
