// A simulated host for the cable driver core: a virtual performance counter
// stepped 1 ms at a time, 1 ms timers, events and buffer pages (the kernel),
// and clients that open streams, write and read packets the way the Windows
// audio engine does (the audio engine).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/cable_miniport.h"
#include "driver/cable_stream.h"
#include "driver/kernel_services.h"
#include "driver/loopback_cable.h"

namespace zuvio {

struct KernelTimer {
    TimerRoutine routine = nullptr;
    void* context = nullptr;
    bool active = false;
    uint64_t nextDueMs = 0;
    uint32_t periodMs = 0;
};

struct KernelEvent {
    uint64_t signals = 0;
};

class SimulatedKernel final : public KernelServices {
  public:
    // A counter frequency that is not a multiple of 10 MHz on purpose (the
    // ACPI power-management timer's).
    explicit SimulatedKernel(uint64_t frequency = 3'579'545) : frequency_(frequency) {}

    uint64_t QueryCounter() override { return counterOffset_ + nowMs_ * frequency_ / 1000; }
    uint64_t CounterFrequency() override { return frequency_; }

    KernelTimer* CreateTimer(TimerRoutine routine, void* context) override {
        if (failTimers_) return nullptr;
        timers_.push_back(std::make_unique<KernelTimer>());
        timers_.back()->routine = routine;
        timers_.back()->context = context;
        return timers_.back().get();
    }
    void StartTimer(KernelTimer* timer, uint32_t dueMs, uint32_t periodMs) override {
        timer->active = true;
        timer->nextDueMs = nowMs_ + dueMs;
        timer->periodMs = periodMs;
    }
    void CancelTimer(KernelTimer* timer, bool) override { timer->active = false; }
    void DeleteTimer(KernelTimer* timer) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->get() == timer) {
                timers_.erase(it);
                return;
            }
        }
    }

    void* AllocateBufferPages(uint32_t bytes) override {
        pages_.push_back(std::make_unique<uint8_t[]>(bytes));
        return pages_.back().get();
    }
    void FreeBufferPages(void* pages, uint32_t) override {
        for (auto it = pages_.begin(); it != pages_.end(); ++it) {
            if (it->get() == pages) {
                pages_.erase(it);
                return;
            }
        }
    }

    DriverStatus MixContentIds(const uint32_t* ids, uint32_t count) override {
        mixedContent.assign(ids, ids + count);
        return failContentMix ? DriverStatus::InsufficientResources : DriverStatus::Success;
    }
    void SignalEvent(KernelEvent* event) override { ++event->signals; }
    void WriteEvent(const DriverEvent& event) override { events.push_back(event); }

    // Advances the clock by one millisecond and runs the timers that are due.
    void StepMs() {
        ++nowMs_;
        for (size_t i = 0; i < timers_.size(); ++i) {
            KernelTimer* timer = timers_[i].get();
            if (!timer->active || timer->nextDueMs > nowMs_) continue;
            timer->nextDueMs = nowMs_ + (timer->periodMs ? timer->periodMs : 1);
            if (timer->periodMs == 0) timer->active = false;
            timer->routine(timer->context);
        }
    }
    // Moves the clock without running timers (a stalled system).
    void Stall(uint64_t ms) { nowMs_ += ms; }

    uint64_t NowMs() const { return nowMs_; }
    size_t LiveBuffers() const { return pages_.size(); }
    size_t LiveTimers() const { return timers_.size(); }
    void FailTimers(bool fail) { failTimers_ = fail; }
    void SetCounterOffset(uint64_t offset) { counterOffset_ = offset; }

    std::vector<DriverEvent> events;
    std::vector<uint32_t> mixedContent;
    bool failContentMix = false;

  private:
    uint64_t frequency_;
    uint64_t nowMs_ = 0;
    uint64_t counterOffset_ = 0;
    bool failTimers_ = false;
    std::vector<std::unique_ptr<KernelTimer>> timers_;
    std::vector<std::unique_ptr<uint8_t[]>> pages_;
};

// Stereo source: frame index -> {left, right}.
using FrameSource = std::function<void(uint64_t frame, int16_t* left, int16_t* right)>;

// How a render client tells the driver what it wrote.
enum class RenderMode : uint8_t {
    Packets, // declares each packet with SetWritePacket (the packet interface)
    Events,  // only fills the buffer when its event fires (no packet interface)
};

// One render or capture client of the audio engine with two 10 ms packets, as
// the shared-mode engine opens the cable.
struct EngineClient {
    CableMiniport* miniport = nullptr;
    CableStream* stream = nullptr;
    KernelEvent event;
    uint64_t handledSignals = 0;
    uint32_t packetBytes = 0;
    WaveFormat format{};
    bool capture = false;
    // Render.
    FrameSource source;
    uint64_t nextFrame = 0;
    bool writePackets = true;
    RenderMode mode = RenderMode::Packets;
    // Frames numbered by the stream's own position (packet × frames per packet)
    // instead of counting written frames: a time code then stays true across
    // packets the client never wrote (a stall).
    bool framesFollowPackets = false;
    // Capture: every sample of channel 0, in packet order (unless record is off,
    // for long soak runs).
    bool record = true;
    uint64_t packetsRead = 0;
    std::vector<int16_t> recorded;
    std::vector<uint64_t> recordedAtMs; // host time each packet was read

    void WritePacket(uint32_t packet) {
        uint8_t* base = static_cast<uint8_t*>(buffer.address);
        int16_t* out = reinterpret_cast<int16_t*>(base + (packet % 2) * packetBytes);
        const uint32_t frames = packetBytes / format.blockAlign;
        if (framesFollowPackets) nextFrame = uint64_t{packet} * frames;
        for (uint32_t i = 0; i < frames; ++i) {
            int16_t l = 0, r = 0;
            if (source) source(nextFrame, &l, &r);
            ++nextFrame;
            if (format.channels == 2) {
                out[2 * i] = l;
                out[2 * i + 1] = r;
            } else {
                out[i] = l;
            }
        }
        if (mode == RenderMode::Packets) lastWriteStatus = stream->SetWritePacket(packet, 0, 0);
    }

    BufferAllocation buffer;
    DriverStatus lastWriteStatus = DriverStatus::Success;
};

class SimulatedHost {
  public:
    SimulatedHost() {
        speaker.Init(WaveFilterKind::Speaker, kernel, cable);
        mic.Init(WaveFilterKind::MicIn, kernel, cable);
    }
    ~SimulatedHost() {
        speaker.DestroyAllStreams();
        mic.DestroyAllStreams();
    }

    // Opens, allocates two packets (10 ms unless told) and runs a render stream
    // on the speaker's system pin (pin 0). Packet 0 is written before run,
    // packet 1 right after, as the engine pre-rolls.
    EngineClient* OpenRender(uint32_t rate, FrameSource source, uint32_t pin = 0,
                             uint32_t packetMs = 10, RenderMode mode = RenderMode::Packets) {
        auto client = std::make_unique<EngineClient>();
        client->source = std::move(source);
        client->mode = mode;
        if (!Open(*client, speaker, pin, false, MakePcm16Format(2, rate), packetMs)) return nullptr;
        Start(*client);
        clients_.push_back(std::move(client));
        return clients_.back().get();
    }

    EngineClient* OpenCapture(uint32_t rate, uint32_t pin = 1) {
        auto client = std::make_unique<EngineClient>();
        client->capture = true;
        if (!Open(*client, mic, pin, true, MakePcm16Format(1, rate))) return nullptr;
        Start(*client);
        clients_.push_back(std::move(client));
        return clients_.back().get();
    }

    void Pause(EngineClient& client) {
        client.stream->SetState(StreamState::Pause);
        client.handledSignals = client.event.signals;
    }
    void Resume(EngineClient& client) {
        if (!client.capture) {
            uint32_t count = 0;
            client.stream->GetPacketCount(&count);
            client.WritePacket(count);
        }
        client.stream->SetState(StreamState::Run);
        if (!client.capture) {
            uint32_t count = 0;
            client.stream->GetPacketCount(&count);
            client.WritePacket(count + 1);
        }
    }
    void Close(EngineClient& client) {
        client.stream->SetState(StreamState::Pause);
        client.stream->SetState(StreamState::Acquire);
        client.stream->SetState(StreamState::Stop);
        client.miniport->DestroyStream(client.stream);
        client.stream = nullptr;
    }

    // One millisecond: timers run, then every client answers its events.
    void StepMs() {
        kernel.StepMs();
        for (auto& client : clients_)
            Serve(*client);
    }
    void RunMs(uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i)
            StepMs();
    }

    SimulatedKernel kernel;
    LoopbackCable cable;
    // What the glue tells new streams: the packet interface is exposed.
    bool packetInterface = false;
    CableMiniport speaker;
    CableMiniport mic;

  private:
    bool Open(EngineClient& client, CableMiniport& miniport, uint32_t pin, bool capture,
              const WaveFormat& format, uint32_t packetMs = 10) {
        NewStreamRequest request;
        request.pinId = pin;
        request.capture = capture;
        request.format = format;
        request.packetInterface = packetInterface;
        if (!IsSuccess(miniport.NewStream(request, &client.stream))) return false;
        client.miniport = &miniport;
        client.format = format;
        client.packetBytes = format.avgBytesPerSec * packetMs / 1000;
        if (!IsSuccess(client.stream->AllocateBufferWithNotification(2, 2 * client.packetBytes,
                                                                     &client.buffer))) {
            return false;
        }
        client.stream->RegisterNotificationEvent(&client.event);
        return true;
    }

    void Start(EngineClient& client) {
        client.stream->SetState(StreamState::Acquire);
        client.stream->SetState(StreamState::Pause);
        Resume(client);
    }

    void Serve(EngineClient& client) {
        if (client.stream == nullptr || client.event.signals == client.handledSignals) return;
        client.handledSignals = client.event.signals;
        if (client.capture) {
            ReadPacket packet;
            while (IsSuccess(client.stream->GetReadPacket(&packet))) {
                ++client.packetsRead;
                if (!client.record) continue;
                const uint8_t* base = static_cast<const uint8_t*>(client.buffer.address);
                const int16_t* in = reinterpret_cast<const int16_t*>(
                    base + (packet.packetNumber % 2) * client.packetBytes);
                const uint32_t frames = client.packetBytes / client.format.blockAlign;
                for (uint32_t i = 0; i < frames; ++i) {
                    client.recorded.push_back(in[i * client.format.channels]);
                }
                client.recordedAtMs.push_back(kernel.NowMs());
            }
        } else if (client.writePackets) {
            uint32_t count = 0;
            client.stream->GetPacketCount(&count);
            client.WritePacket(count + 1);
        }
    }

    std::vector<std::unique_ptr<EngineClient>> clients_;
};

} // namespace zuvio
