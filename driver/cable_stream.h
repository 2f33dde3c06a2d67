// One WaveRT stream of the virtual cable. There is no hardware: the position
// follows the performance counter, and as it advances a render stream copies
// its cyclic buffer into the LoopbackCable and a capture stream fills its
// buffer from it.
//
// Mutual exclusion: `lock_` guards positions, state, the packet fields, the
// valid-data window and drmBlocked. Timer routine (dispatch level, any CPU),
// position queries (audio engine threads) and state changes all take it; the
// cable functions are called with it held and take only the cable's lock.
// writePacketSeen_ is an atomic exchanged between setWritePacket and the tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/driver_status.h"
#include "driver/kernel_services.h"
#include "driver/loopback_cable.h"
#include "driver/pin_tables.h"
#include "driver/spin_lock.h"
#include "driver/wave_format.h"

namespace zuvio {

enum class StreamState : uint8_t { Stop = 0, Acquire = 1, Pause = 2, Run = 3 };

constexpr uint32_t kMaxNotificationEvents = 8;
constexpr uint32_t kEndOfStreamFlag = 0x200;
constexpr uint32_t kNoPacket = 0xFFFFFFFFu;

struct BufferAllocation {
    void* address = nullptr;
    uint32_t size = 0;
    uint32_t offset = 0; // always 0
    bool cached = true;
};

struct StreamPosition {
    uint32_t playOffset = 0;
    uint32_t writeOffset = 0;
};

struct ReadPacket {
    uint32_t packetNumber = 0;
    uint32_t flags = 0;
    uint64_t performanceCounter = 0; // time of the packet's first byte
    bool moreData = false;
};

struct PresentationPosition {
    uint64_t frames = 0;
    uint64_t performanceCounter = 0;
};

struct HwLatency {
    uint32_t fifoSize = 0;
    uint32_t chipsetDelay = 0;
    uint32_t codecDelay = 0;
};

struct ContentRights {
    bool copyProtect = false;
    bool digitalOutputDisable = false;
};

struct StreamSetup {
    WaveFilterKind filter;
    uint32_t pinId;
    PinKind pinKind;
    bool capture;
    WaveFormat format;
    ProcessingMode mode;
    bool packetInterface = false; // see NewStreamRequest
};

class CableStream {
  public:
    CableStream() = default;
    CableStream(const CableStream&) = delete;
    CableStream& operator=(const CableStream&) = delete;

    // Stream initialisation; InsufficientResources when no timer can be made.
    DriverStatus Init(const StreamSetup& setup, KernelServices& services, LoopbackCable& cable);
    // Destruction: timer deleted (waiting), cable released, buffer freed.
    void Destroy();

    DriverStatus AllocateBufferWithNotification(uint32_t notificationCount, uint32_t requestedSize,
                                                BufferAllocation* result);
    DriverStatus AllocateAudioBuffer(uint32_t requestedSize, BufferAllocation* result);
    void FreeAudioBuffer();

    DriverStatus SetState(StreamState state);
    DriverStatus SetFormat(const WaveFormat&) { return DriverStatus::NotSupported; }
    // No hardware: no latency and no registers to map.
    HwLatency GetHwLatency() const { return {}; }
    DriverStatus GetPositionRegister() const { return DriverStatus::NotImplemented; }
    DriverStatus GetClockRegister() const { return DriverStatus::NotImplemented; }
    StreamPosition GetPosition();

    DriverStatus RegisterNotificationEvent(KernelEvent* event);
    DriverStatus UnregisterNotificationEvent(KernelEvent* event);

    DriverStatus GetReadPacket(ReadPacket* packet);
    DriverStatus SetWritePacket(uint32_t packetNumber, uint32_t flags, uint32_t eosBytes);
    DriverStatus GetPacketCount(uint32_t* count);
    DriverStatus GetPresentationPosition(PresentationPosition* position);
    DriverStatus SetContentId(uint32_t contentId, ContentRights rights);
    DriverStatus SetLastBufferPosition(uint32_t byteOffset);

    void OnTimer(); // the 1 ms timer routine

    // Queries for the miniport and for tests.
    bool InUse() const { return inUse_; }
    bool Capture() const { return capture_; }
    bool FeedsCable() const { return feedsCable_; }
    bool ReadsCable() const { return readsCable_; }
    PinKind Kind() const { return pinKind_; }
    uint32_t PinId() const { return pinId_; }
    ProcessingMode Mode() const { return mode_; }
    StreamState State() const { return state_; }
    const WaveFormat& Format() const { return format_; }
    uint32_t NotificationIntervalMs() const { return notificationIntervalMs_; }
    uint32_t PacketSize() const {
        return notificationCount_ ? bufferSize_ / notificationCount_ : 0;
    }
    bool EndOfStreamReached() const { return eosReached_; }
    bool DrmBlocked() const { return drmBlocked_; }
    uint32_t ContentId() const { return contentId_; }
    uint64_t LinearPosition() const { return linearPosition_; }
    const LoopbackReader& Reader() const { return reader_; }

  private:
    void UpdatePositionLocked();
    void ReadRenderLocked(uint32_t bytes);
    void WriteCaptureLocked(uint32_t bytes);
    void ClearPositionsLocked();
    void ReleaseCableIfFeeding();

    // Set once at Init.
    KernelServices* services_ = nullptr;
    LoopbackCable* cable_ = nullptr;
    KernelTimer* timer_ = nullptr;
    bool inUse_ = false;
    WaveFilterKind filter_ = WaveFilterKind::Speaker;
    uint32_t pinId_ = 0;
    PinKind pinKind_ = PinKind::None;
    bool capture_ = false;
    bool feedsCable_ = false;
    bool readsCable_ = false;
    bool cableFormat_ = false;
    bool packetInterface_ = false;
    WaveFormat format_{};
    ProcessingMode mode_ = ProcessingMode::Default;

    // Buffer: changed only outside run (audio engine thread).
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint32_t notificationCount_ = 0;
    uint32_t notificationIntervalMs_ = 0;

    // Guarded by lock_.
    SpinLock lock_;
    StreamState state_ = StreamState::Stop;
    uint64_t frequency_ = 1;
    uint64_t lastUpdate_ = 0;        // 100-ns units
    uint64_t lastUpdateCounter_ = 0; // counter ticks of the same moment
    uint64_t nsCarry_ = 0;           // 0..9999
    uint64_t frameCarry_ = 0;        // frames × 1000 below one frame, 0..999
    uint64_t linearPosition_ = 0;
    uint32_t bufferOffset_ = 0;
    uint64_t presentationBytes_ = 0;
    uint64_t packetCounter_ = 0;
    uint32_t lastReadPacket_ = kNoPacket;
    uint32_t lastWriteOffset_ = 0;
    bool anyWriteOffset_ = false;
    bool eosReceived_ = false;
    bool eosReached_ = false;
    uint64_t validStart_ = 0;
    uint64_t validEnd_ = 0;
    // The client has declared a packet written (SetWritePacket) since Init:
    // from then on the valid-data window decides what is audio. A client in
    // plain event mode never declares packets, and all it renders is audio.
    bool packetsSeen_ = false;
    bool drmBlocked_ = false;
    uint32_t contentId_ = 0;
    LoopbackReader reader_;
    KernelEvent* events_[kMaxNotificationEvents] = {};
    uint32_t eventCount_ = 0;
    bool timerRunning_ = false;

    std::atomic<bool> writePacketSeen_{false};
};

} // namespace zuvio
