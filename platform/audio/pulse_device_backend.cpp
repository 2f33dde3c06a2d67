// Device streams on the sound server (PulseAudio protocol; also PipeWire's pulse server).
// Implements: endpoint enumeration, a playback-only stream and a "duplex" stream built from
// one record and one playback stream, all 48 kHz float stereo in 1024-frame periods; streams
// stay on the device they opened (no following the server's default) and report themselves
// lost when they fail or their device vanishes.
// Not implemented: exclusive mode, latency tuning beyond three periods of playback buffer.
//
// The server has no duplex device, so the playback side drives the pair: every period it
// writes consumes one period of what the record side captured (missing frames are zeros; a
// backlog beyond a few periods is dropped so the delay cannot grow). Both stream callbacks
// run on the session's main loop thread, so the capture buffer needs no lock.
//
// Main-loop lock: taken by Start, Stop and stream destruction, Enumerate, OpenDuplex and
// OpenPlayback (which ask the server whether the device exists), and held by libpulse around
// every stream callback. Never taken by the getters the UI calls each frame: IsRunning (an
// atomic), PlaybackDeviceId / CaptureDeviceId (names cached when the stream started; streams
// never move, PA_STREAM_DONT_MOVE), HasSoundServer and UnreachableReason (an atomic the connection
// state sets).

#include "platform/audio/capture_fifo.h"
#include "platform/audio/device_backends.h"
#include "platform/audio/pulse_endpoint_scan.h"
#include "platform/pulse/pulse_session.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace zuvio {

namespace {

constexpr int kStreamTimeoutMs = 3000;
constexpr std::size_t kPeriodSamples = kPeriodFrames * kChannels;
constexpr std::size_t kPeriodBytes = kPeriodSamples * sizeof(float);
constexpr std::size_t kCapturePeriods = 16;
constexpr std::size_t kMaxBacklogPeriods = 4;
constexpr pa_stream_flags_t kStreamFlags =
    static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

bool StreamFailed(pa_stream* s) {
    return s && !PA_STREAM_IS_GOOD(pa_stream_get_state(s));
}
bool StreamReady(pa_stream* s) {
    return !s || pa_stream_get_state(s) == PA_STREAM_READY;
}

class PulseStream final : public DeviceStream {
  public:
    PulseStream(PulseSession* session, bool duplex, DuplexRequest request, StreamHandler* handler)
        : session_(session), duplex_(duplex), request_(std::move(request)), handler_(handler),
          out_(kPeriodSamples, 0.0f), in_(kPeriodSamples, 0.0f),
          capture_(kPeriodSamples, kMaxBacklogPeriods, kCapturePeriods) {}
    ~PulseStream() override { Stop(); }

    bool Start(std::string* error) override;
    void Stop() override;
    // any thread
    bool IsRunning() const override { return running_.load(); }
    // any thread: empty unless running.
    std::string PlaybackDeviceId() const override {
        return running_.load() ? playbackId_ : std::string();
    }
    std::string CaptureDeviceId() const override {
        return running_.load() ? captureId_ : std::string();
    }

  private:
    static std::string DeviceName(pa_stream* stream) {
        const char* name = stream ? pa_stream_get_device_name(stream) : nullptr;
        return name ? name : "";
    }
    static void OnState(pa_stream*, void* userdata);
    static void OnWrite(pa_stream*, size_t nbytes, void* userdata);
    static void OnRead(pa_stream*, size_t, void* userdata);
    void WritePeriods(size_t nbytes);
    void Teardown();

    PulseSession* session_;
    const bool duplex_;
    const DuplexRequest request_;
    StreamHandler* handler_;

    // Main loop lock held for all of these.
    pa_stream* play_ = nullptr;
    pa_stream* record_ = nullptr;
    bool active_ = false;
    bool lostReported_ = false;
    std::vector<float> out_;
    std::vector<float> in_;
    CaptureFifo capture_;

    // Written by Start (main loop locked) before running_ turns true, read only while it is
    // true: the store and load of running_ order them, so the getters need no lock.
    std::string playbackId_;
    std::string captureId_;
    std::atomic<bool> running_{false};
};

bool PulseStream::Start(std::string* error) {
    PulseLock lock(*session_);
    if (active_) return true;
    pa_context* context = session_->Context();
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kSampleRate, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    capture_.Clear();
    lostReported_ = false;

    if (duplex_ && request_.withCapture) {
        record_ = pa_stream_new(context, "Zuvio microphone", &format, &map);
        if (record_) {
            pa_stream_set_state_callback(record_, &PulseStream::OnState, this);
            pa_stream_set_read_callback(record_, &PulseStream::OnRead, this);
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = kPeriodBytes;
            const char* device = request_.captureId.empty() ? nullptr : request_.captureId.c_str();
            if (pa_stream_connect_record(record_, device, &attr, kStreamFlags) < 0) {
                pa_stream_unref(record_);
                record_ = nullptr;
            }
        }
        if (!record_) {
            if (error) *error = session_->LastErrorText();
            return false;
        }
    }

    play_ = pa_stream_new(context, duplex_ ? "Zuvio virtual microphone" : "Zuvio headphones",
                          &format, &map);
    if (play_) {
        pa_stream_set_state_callback(play_, &PulseStream::OnState, this);
        pa_stream_set_write_callback(play_, &PulseStream::OnWrite, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = 3 * kPeriodBytes;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = kPeriodBytes;
        attr.fragsize = static_cast<uint32_t>(-1);
        const char* device = request_.playbackId.empty() ? nullptr : request_.playbackId.c_str();
        if (pa_stream_connect_playback(play_, device, &attr, kStreamFlags, nullptr, nullptr) < 0) {
            pa_stream_unref(play_);
            play_ = nullptr;
        }
    }
    if (!play_) {
        if (error) *error = session_->LastErrorText();
        Teardown();
        return false;
    }

    active_ = true;
    session_->WaitLocked(
        [&] {
            return (StreamReady(play_) && StreamReady(record_)) || StreamFailed(play_) ||
                   StreamFailed(record_);
        },
        kStreamTimeoutMs);
    if (!StreamReady(play_) || !StreamReady(record_)) {
        if (error) *error = "the device stream did not open: " + session_->LastErrorText();
        active_ = false;
        Teardown();
        return false;
    }
    playbackId_ = DeviceName(play_);
    captureId_ = DeviceName(record_);
    running_.store(true);
    return true;
}

void PulseStream::Stop() {
    PulseLock lock(*session_);
    active_ = false;
    running_.store(false);
    Teardown();
}

// Main loop locked.
void PulseStream::Teardown() {
    for (pa_stream** s : {&play_, &record_}) {
        if (!*s) continue;
        pa_stream_set_state_callback(*s, nullptr, nullptr);
        pa_stream_set_write_callback(*s, nullptr, nullptr);
        pa_stream_set_read_callback(*s, nullptr, nullptr);
        pa_stream_disconnect(*s);
        pa_stream_unref(*s);
        *s = nullptr;
    }
}

// Main loop thread.
void PulseStream::OnState(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    self->session_->SignalWaiters();
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
    // Failed, or killed because its device went away (streams are not moved).
    if (self->running_.exchange(false) && !self->lostReported_) {
        self->lostReported_ = true;
        self->handler_->OnStreamLost();
    }
}

// Main loop thread.
void PulseStream::OnWrite(pa_stream*, size_t nbytes, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    if (self->active_) self->WritePeriods(nbytes);
}

void PulseStream::WritePeriods(size_t nbytes) {
    size_t periods = nbytes / kPeriodBytes;
    if (periods == 0) periods = 1;
    for (size_t p = 0; p < periods && active_; ++p) {
        const float* input = nullptr;
        if (record_) {
            capture_.TakePeriod(in_.data());
            input = in_.data();
        }
        handler_->OnPeriod(out_.data(), input, kPeriodFrames);
        if (pa_stream_write(play_, out_.data(), kPeriodBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            break;
        }
    }
}

// Main loop thread.
void PulseStream::OnRead(pa_stream* s, size_t, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        if (data) {
            const std::size_t count = (bytes / (sizeof(float) * kChannels)) * kChannels;
            self->capture_.Push(static_cast<const float*>(data), count);
        }
        pa_stream_drop(s);
    }
}

// Whether a named sink (or source) exists, so that opening a missing device fails at once.
bool DeviceExists(PulseSession& session, const std::string& name, bool sink) {
    bool found = false;
    const bool ok = session.RunOperation(
        [&](pa_context* c) -> pa_operation* {
            if (sink) {
                return pa_context_get_sink_info_by_name(
                    c, name.c_str(),
                    [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                        if (eol == 0 && i) *static_cast<bool*>(u) = true;
                    },
                    &found);
            }
            return pa_context_get_source_info_by_name(
                c, name.c_str(),
                [](pa_context*, const pa_source_info* i, int eol, void* u) {
                    if (eol == 0 && i) *static_cast<bool*>(u) = true;
                },
                &found);
        },
        kStreamTimeoutMs, nullptr);
    return ok && found;
}

class PulseBackend final : public DeviceBackend {
  public:
    explicit PulseBackend(std::unique_ptr<PulseSession> session) : session_(std::move(session)) {
        // The connection's end (the server stopped or crashed) is noticed here, so the
        // program can show why it went quiet and connect again when the server is back.
        PulseLock lock(*session_);
        session_->SetStateListener([this](pa_context_state_t state) {
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) alive_.store(false);
        });
    }
    ~PulseBackend() override {
        PulseLock lock(*session_);
        session_->SetStateListener({});
    }

    // any thread: false once the connection to the server has ended.
    bool HasSoundServer() const override { return alive_.load(); }
    std::string UnreachableReason() const override {
        return alive_.load() ? std::string() : "the connection to the sound server ended";
    }
    bool Enumerate(EndpointScan* scan, std::string* error) override {
        return ScanPulseEndpoints(*session_, scan, error);
    }
    std::unique_ptr<DeviceStream> OpenDuplex(const DuplexRequest& request, StreamHandler* handler,
                                             std::string* error) override {
        if (!request.playbackId.empty() && !DeviceExists(*session_, request.playbackId, true)) {
            if (error) *error = "no output named " + request.playbackId;
            return nullptr;
        }
        if (request.withCapture && !request.captureId.empty() &&
            !DeviceExists(*session_, request.captureId, false)) {
            if (error) *error = "no input named " + request.captureId;
            return nullptr;
        }
        return std::make_unique<PulseStream>(session_.get(), true, request, handler);
    }
    std::unique_ptr<DeviceStream> OpenPlayback(const std::string& playbackId,
                                               StreamHandler* handler,
                                               std::string* error) override {
        if (!playbackId.empty() && !DeviceExists(*session_, playbackId, true)) {
            if (error) *error = "no output named " + playbackId;
            return nullptr;
        }
        DuplexRequest request;
        request.withCapture = false;
        request.playbackId = playbackId;
        return std::make_unique<PulseStream>(session_.get(), false, request, handler);
    }

  private:
    std::unique_ptr<PulseSession> session_;
    std::atomic<bool> alive_{true};
};

} // namespace

std::unique_ptr<DeviceBackend> CreatePulseDeviceBackend(std::string* error) {
    std::unique_ptr<PulseSession> session = PulseSession::Connect("Zuvio", 2000, error);
    if (!session) return nullptr;
    return std::make_unique<PulseBackend>(std::move(session));
}

} // namespace zuvio
