/*
 * Simulates a WaveRT stream with no hardware behind it. The play position is computed from the
 * performance counter whenever it is queried or the timer fires, and the bytes that position
 * passed over are moved to or from the loopback cable. Only a Speaker system render stream writes
 * into the cable, and only a MicIn system capture stream reads from it. Other capture streams fill
 * silence, and other render streams only advance. Init and then a buffer allocation must come
 * before SetState(Run). A buffer allocated with notifications enables the timer, event signalling,
 * the packet calls and end of stream, while lock_ guards the position state shared by client calls
 * and the timer routine.
 */
#include "driver/cable_stream.h"

#include <cstring>

#include "driver/perf_counter.h"

namespace zuvio {

namespace {

// Counter time is kept in 100-ns units, so 10,000 of them make one millisecond.
constexpr uint64_t kHundredNsPerMs = 10'000;

uint64_t Min(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

} // namespace

// [SECTION] Lifetime

DriverStatus CableStream::Init(const StreamSetup& setup, KernelServices& services,
                               LoopbackCable& cable) {
    // The stream lives in a reused pool slot, so Init resets every field instead of relying on
    // construction.
    services_ = &services;
    cable_ = &cable;
    filter_ = setup.filter;
    pinId_ = setup.pinId;
    pinKind_ = setup.pinKind;
    capture_ = setup.capture;
    format_ = setup.format;
    mode_ = setup.mode;
    cableFormat_ = IsCableFormat(format_);
    packetInterface_ = setup.packetInterface;
    packetsSeen_ = false;
    // Only one pairing per direction touches the cable: Speaker system render writes into it and
    // MicIn system capture reads from it.
    feedsCable_ =
        !capture_ && filter_ == WaveFilterKind::Speaker && pinKind_ == PinKind::SystemRender;
    readsCable_ =
        capture_ && filter_ == WaveFilterKind::MicIn && pinKind_ == PinKind::SystemCapture;

    buffer_ = nullptr;
    bufferSize_ = 0;
    notificationCount_ = 0;
    notificationIntervalMs_ = 0;
    state_ = StreamState::Stop;
    // Kept nonzero until SetState(Run) reads the real counter frequency.
    frequency_ = 1;
    ClearPositionsLocked();
    drmBlocked_ = false;
    contentId_ = 0;
    reader_ = LoopbackReader{};
    eventCount_ = 0;
    timerRunning_ = false;
    writePacketSeen_.store(false);

    // The timer routine gets this stream as its context. If the timer cannot be created, the slot
    // stays not in use.
    timer_ = services.CreateTimer(
        [](void* context) { static_cast<CableStream*>(context)->OnTimer(); }, this);
    if (timer_ == nullptr) return DriverStatus::InsufficientResources;
    inUse_ = true;
    return DriverStatus::Success;
}

void CableStream::Destroy() {
    // A slot that was never initialised has no services and nothing to release.
    if (services_ == nullptr) return;
    if (timer_ != nullptr) {
        // Cancelling with a flush before deleting means no queued timer routine runs on a deleted
        // timer or a freed buffer.
        services_->CancelTimer(timer_, true);
        services_->DeleteTimer(timer_);
        timer_ = nullptr;
    }
    timerRunning_ = false;
    ReleaseCableIfFeeding();
    FreeAudioBuffer();
    eventCount_ = 0;
    inUse_ = false;
}

// Callers hold lock_, except Init, which runs before the timer exists.
void CableStream::ClearPositionsLocked() {
    lastUpdate_ = 0;
    lastUpdateCounter_ = 0;
    nsCarry_ = 0;
    frameCarry_ = 0;
    linearPosition_ = 0;
    bufferOffset_ = 0;
    presentationBytes_ = 0;
    packetCounter_ = 0;
    // kNoPacket lets the first GetReadPacket return packet 0.
    lastReadPacket_ = kNoPacket;
    lastWriteOffset_ = 0;
    anyWriteOffset_ = false;
    eosReceived_ = false;
    eosReached_ = false;
    validStart_ = 0;
    validEnd_ = 0;
}

void CableStream::ReleaseCableIfFeeding() {
    if (feedsCable_ && cable_ != nullptr) CableRelease(*cable_, this);
}

// [SECTION] Buffer

DriverStatus CableStream::AllocateBufferWithNotification(uint32_t notificationCount,
                                                         uint32_t requestedSize,
                                                         BufferAllocation* result) {
    const uint32_t block = format_.blockAlign;
    // The buffer must hold at least one frame, and requestedSize must split evenly into
    // notificationCount packets.
    if (block == 0 || requestedSize == 0 || requestedSize < block) {
        return DriverStatus::Unsuccessful;
    }
    if (notificationCount == 0 || requestedSize % notificationCount != 0) {
        return DriverStatus::InvalidParameter;
    }
    // Each packet is rounded down to whole frames and the buffer rebuilt from them, so every
    // packet boundary is a frame boundary. For example, 1000 bytes in 4 packets with blockAlign 6
    // turns 250 into 246, giving a 984-byte buffer.
    uint32_t perPacket = requestedSize / notificationCount;
    perPacket -= perPacket % block;
    const uint32_t size = perPacket * notificationCount; // <= requestedSize
    if (size == 0) return DriverStatus::InvalidParameter;

    // Any earlier buffer is freed first, so a failed allocation leaves the stream with none.
    FreeAudioBuffer();
    void* pages = services_->AllocateBufferPages(size);
    if (pages == nullptr) return DriverStatus::InsufficientResources;
    buffer_ = static_cast<uint8_t*>(pages);
    bufferSize_ = size;
    notificationCount_ = notificationCount;
    // Milliseconds per packet: 3840 bytes at 192,000 bytes/s in 2 packets gives 3840×1000/192000/2
    // = 10 ms. A zero byte rate, or a result under 1 ms, becomes 1.
    const uint64_t interval =
        format_.avgBytesPerSec == 0
            ? 1
            : uint64_t{size} * 1000 / format_.avgBytesPerSec / notificationCount;
    notificationIntervalMs_ = interval == 0 ? 1 : static_cast<uint32_t>(interval);
    if (result != nullptr) *result = {buffer_, bufferSize_, 0, true};
    return DriverStatus::Success;
}

DriverStatus CableStream::AllocateAudioBuffer(uint32_t requestedSize, BufferAllocation* result) {
    const uint32_t block = format_.blockAlign;
    if (block == 0) return DriverStatus::Unsuccessful;
    // Rounded down to whole frames. A notification count of 0 makes the packet calls return
    // NotSupported, and SetState starts no timer.
    const uint32_t size = requestedSize - requestedSize % block;
    if (size == 0) return DriverStatus::Unsuccessful;
    FreeAudioBuffer();
    void* pages = services_->AllocateBufferPages(size);
    if (pages == nullptr) return DriverStatus::InsufficientResources;
    buffer_ = static_cast<uint8_t*>(pages);
    bufferSize_ = size;
    notificationCount_ = 0;
    notificationIntervalMs_ = 0;
    if (result != nullptr) *result = {buffer_, bufferSize_, 0, true};
    return DriverStatus::Success;
}

void CableStream::FreeAudioBuffer() {
    if (buffer_ != nullptr) services_->FreeBufferPages(buffer_, bufferSize_);
    buffer_ = nullptr;
    bufferSize_ = 0;
    notificationCount_ = 0;
    notificationIntervalMs_ = 0;
}

// [SECTION] Position and copying

void CableStream::UpdatePositionLocked() {
    // Without a buffer there is nothing to advance. This also means blockAlign is nonzero below,
    // since both allocators reject zero.
    if (buffer_ == nullptr || bufferSize_ == 0) return;
    const uint64_t counter = services_->QueryCounter();
    const uint64_t now = CounterTo100ns(counter, frequency_);
    // A clock that steps back never moves the stream backwards.
    const uint64_t delta = now > lastUpdate_ ? now - lastUpdate_ : 0;
    // Sub-millisecond time carries in nsCarry_ and frame fractions carry in thousandths in
    // frameCarry_, so nothing is lost between calls. At 44.1 kHz, 1 ms gives 44 frames with 100
    // carried, and ten such calls add one extra frame.
    const uint64_t total = delta + nsCarry_;
    const uint64_t elapsedMs = total / kHundredNsPerMs;
    nsCarry_ = total % kHundredNsPerMs;
    // 64-bit: elapsed × rate after a long stall does not fit 32 bits.
    const uint64_t framesX1000 = elapsedMs * format_.samplesPerSec + frameCarry_;
    const uint64_t frames = framesX1000 / 1000;
    frameCarry_ = framesX1000 % 1000;

    const uint32_t block = format_.blockAlign;
    // The largest multiple of blockAlign that fits in 32 bits, so a clamped advance still ends on
    // a frame boundary.
    const uint64_t limit = (uint64_t{0xFFFFFFFFu} / block) * block;
    uint32_t bytes = static_cast<uint32_t>(Min(frames * block, limit));

    if (capture_) {
        WriteCaptureLocked(bytes);
    } else {
        // After end of stream, render stops at the end offset. With buffer 9600, end offset 5760
        // and current offset 4800, the distance is 960, so an advance of 1920 is cut to 960 and
        // later calls advance 0.
        if (eosReceived_) {
            if (eosReached_) {
                bytes = 0;
            } else {
                const uint32_t eosOffset = lastWriteOffset_ % bufferSize_;
                const uint32_t distance = (eosOffset + bufferSize_ - bufferOffset_) % bufferSize_;
                if (bytes >= distance) {
                    bytes = distance;
                    eosReached_ = true;
                }
            }
        }
        // DRM-blocked streams and streams that do not feed the cable still advance but copy
        // nothing.
        if (feedsCable_ && !drmBlocked_ && bytes > 0) ReadRenderLocked(bytes);
    }

    // The copy above takes linearPosition_ as the start of the new range, so the counters move
    // only after it.
    presentationBytes_ += bytes;
    lastUpdate_ = now;
    lastUpdateCounter_ = counter;
    linearPosition_ += bytes;
    // Computed in 64 bits so offset plus a large advance cannot wrap before the modulo.
    bufferOffset_ = static_cast<uint32_t>((uint64_t{bufferOffset_} + bytes) % bufferSize_);
}

void CableStream::ReadRenderLocked(uint32_t bytes) {
    // A format the cable does not take is never copied.
    if (!cableFormat_) return;
    const uint64_t size = bufferSize_;
    const uint64_t end = linearPosition_ + bytes;
    // When more than a buffer's worth has elapsed, only the last bufferSize_ bytes still exist, so
    // copying starts there. With buffer 9600, position 9000 and 1200 new bytes, the copy runs 9000
    // to 9600 and then 0 to 600, as two pieces.
    uint64_t pos = end - Min(bytes, size);
    while (pos < end) {
        const uint64_t offset = pos % size;
        const uint64_t pieceEnd = Min(end, pos + (size - offset));
        uint64_t segmentEnd = pieceEnd;
        bool valid = true;
        // The valid window applies only to notification buffers whose client has used, or was
        // handed, the packet interface.
        if (notificationCount_ != 0 && (packetsSeen_ || packetInterface_)) {
            // A packet client: only what it declared written is audio, the
            // rest (a packet it missed) is silence.
            if (pos < validStart_) {
                valid = false;
                segmentEnd = Min(pieceEnd, validStart_);
            } else if (pos >= validEnd_) {
                valid = false;
            } else {
                segmentEnd = Min(pieceEnd, validEnd_);
            }
        }
        // Each segment lies wholly inside or wholly outside [validStart_, validEnd_); segments
        // outside go to the cable with null samples.
        const uint32_t length = static_cast<uint32_t>(segmentEnd - pos);
        const int16_t* samples =
            valid ? reinterpret_cast<const int16_t*>(buffer_ + offset) : nullptr;
        CableWrite(*cable_, this, samples, length, format_);
        pos = segmentEnd;
    }
}

void CableStream::WriteCaptureLocked(uint32_t bytes) {
    const uint32_t size = bufferSize_;
    // As with render, only the last bufferSize_ bytes of a long stall are written.
    const uint32_t count = bytes < size ? bytes : size;
    uint64_t pos = linearPosition_ + (bytes - count);
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t offset = static_cast<uint32_t>(pos % size);
        const uint32_t piece = remaining < size - offset ? remaining : size - offset;
        uint8_t* destination = buffer_ + offset;
        if (readsCable_ && cableFormat_) {
            // Tells the cable read how many frames of this update come after this piece.
            const uint32_t framesAfter = (remaining - piece) / format_.blockAlign;
            CableRead(*cable_, reinterpret_cast<int16_t*>(destination), piece, format_, reader_,
                      framesAfter);
        } else {
            // Streams that do not read the cable, or whose format it does not take, capture
            // silence.
            std::memset(destination, 0, piece);
        }
        pos += piece;
        remaining -= piece;
    }
}

StreamPosition CableStream::GetPosition() {
    SpinLockGuard guard(lock_);
    // The position moves only while running, and the same offset fills both fields.
    if (state_ == StreamState::Run) UpdatePositionLocked();
    return {bufferOffset_, bufferOffset_};
}

// [SECTION] State

DriverStatus CableStream::SetState(StreamState state) {
    services_->WriteEvent({DriverEventKind::StreamState, static_cast<uint64_t>(state), 0, 0});

    // When leaving Run, the flushing cancel is done outside the lock because a queued timer
    // routine takes lock_. The position is then brought up to the moment of leaving.
    if (state_ == StreamState::Run && state != StreamState::Run) {
        // Cancel outside the lock: a queued timer routine takes it.
        if (timer_ != nullptr) services_->CancelTimer(timer_, true);
        timerRunning_ = false;
        SpinLockGuard guard(lock_);
        UpdatePositionLocked();
    }

    SpinLockGuard guard(lock_);
    // Stop rewinds positions and packets. Pause keeps them, so Pause followed by Run resumes where
    // it was.
    if (state == StreamState::Stop) ClearPositionsLocked();
    // Entering Run sets a new clock baseline, so time spent stopped or paused is not counted; a
    // zero frequency becomes 1.
    if (state == StreamState::Run && state_ != StreamState::Run) {
        frequency_ = services_->CounterFrequency();
        if (frequency_ == 0) frequency_ = 1;
        lastUpdateCounter_ = services_->QueryCounter();
        lastUpdate_ = CounterTo100ns(lastUpdateCounter_, frequency_);
        // Only notification streams get the periodic timer.
        if (notificationCount_ != 0 && timer_ != nullptr) {
            services_->StartTimer(timer_, 1, 1);
            timerRunning_ = true;
        }
    }
    state_ = state;
    // Any state other than Run unhooks a feeding stream from the cable and empties its valid
    // window.
    if (state != StreamState::Run && feedsCable_) {
        CableRelease(*cable_, this);
        validStart_ = 0;
        validEnd_ = 0;
    }
    return DriverStatus::Success;
}

// [SECTION] Notifications and the timer

DriverStatus CableStream::RegisterNotificationEvent(KernelEvent* event) {
    SpinLockGuard guard(lock_);
    // A duplicate event is refused with Unsuccessful, and a full list with InsufficientResources.
    for (uint32_t i = 0; i < eventCount_; ++i) {
        if (events_[i] == event) return DriverStatus::Unsuccessful;
    }
    if (eventCount_ == kMaxNotificationEvents) return DriverStatus::InsufficientResources;
    events_[eventCount_++] = event;
    return DriverStatus::Success;
}

DriverStatus CableStream::UnregisterNotificationEvent(KernelEvent* event) {
    SpinLockGuard guard(lock_);
    for (uint32_t i = 0; i < eventCount_; ++i) {
        if (events_[i] != event) continue;
        // The last event fills the gap, so list order is not kept.
        events_[i] = events_[--eventCount_];
        events_[eventCount_] = nullptr;
        return DriverStatus::Success;
    }
    return DriverStatus::NotFound;
}

void CableStream::OnTimer() {
    KernelEvent* toSignal[kMaxNotificationEvents];
    uint32_t signalCount = 0;
    bool missingWrite = false;
    bool stopTimer = false;
    uint64_t packet = 0;
    {
        SpinLockGuard guard(lock_);
        // A timer that fires after a state change or a buffer release does nothing.
        if (state_ != StreamState::Run || buffer_ == nullptr || notificationCount_ == 0) return;
        UpdatePositionLocked();
        // Counts packets completed since the last reset. Events are signalled when this grows, and
        // once more when end of stream is reached, before the timer is cancelled below.
        const uint64_t counter = linearPosition_ / PacketSize();
        const bool grew = counter > packetCounter_;
        packetCounter_ = counter;
        packet = counter;
        if (!grew && !eosReached_) return;
        const bool packetClient = packetsSeen_ || packetInterface_;
        // A render packet client that has not called SetWritePacket since the previous signal gets
        // a MissingWrite event. The exchange clears the flag for the next packet.
        if (!capture_ && !eosReached_ && packetClient && !writePacketSeen_.exchange(false)) {
            missingWrite = true;
        }
        // Events are copied under the lock and signalled after it is released.
        for (uint32_t i = 0; i < eventCount_; ++i)
            toSignal[signalCount++] = events_[i];
        stopTimer = eosReached_;
    }
    if (missingWrite) services_->WriteEvent({DriverEventKind::MissingWrite, packet, 0, 0});
    for (uint32_t i = 0; i < signalCount; ++i)
        services_->SignalEvent(toSignal[i]);
    if (stopTimer) {
        // No flush: this is the timer routine itself.
        services_->CancelTimer(timer_, false);
        timerRunning_ = false;
    }
}

// [SECTION] Packets

DriverStatus CableStream::GetReadPacket(ReadPacket* result) {
    if (notificationCount_ == 0) return DriverStatus::NotSupported;
    SpinLockGuard guard(lock_);
    if (state_ < StreamState::Pause) return DriverStatus::InvalidDeviceState;
    const uint64_t counter = packetCounter_;
    if (counter == 0) return DriverStatus::DeviceNotReady; // nothing completed yet
    const uint32_t packet = static_cast<uint32_t>(counter - 1);
    // Each completed packet is returned once; asking again before the next one completes gives
    // DeviceNotReady.
    if (packet == lastReadPacket_) return DriverStatus::DeviceNotReady;

    // The packet's start time is estimated backward from the last update. With 1920-byte packets,
    // counter 3 and position 6000 at 192,000 bytes/s, 2160 bytes have passed since byte 3840, an
    // age of 112,500 units (11.25 ms).
    const uint64_t packetStart = (counter - 1) * PacketSize();
    const uint64_t bytesSince = linearPosition_ - packetStart;
    const uint64_t age =
        format_.avgBytesPerSec == 0 ? 0 : bytesSince * kHundredNsPerSecond / format_.avgBytesPerSec;
    const uint64_t start = lastUpdate_ > age ? lastUpdate_ - age : 0;
    result->packetNumber = packet;
    result->flags = 0;
    result->moreData = false;
    result->performanceCounter = HundredNsToCounter(start, frequency_);
    lastReadPacket_ = packet;
    return DriverStatus::Success;
}

DriverStatus CableStream::SetWritePacket(uint32_t packetNumber, uint32_t flags, uint32_t eosBytes) {
    if (notificationCount_ == 0) return DriverStatus::NotSupported;
    uint64_t expected = 0;
    {
        SpinLockGuard guard(lock_);
        if (eosReceived_) return DriverStatus::InvalidDeviceState;
        // While running, packet packetCounter_ is playing, so the client must write the one after
        // it; before Run it fills packetCounter_ itself. Lower numbers are late and higher ones
        // overrun.
        expected = packetCounter_ + (state_ == StreamState::Run ? 1 : 0);
    }
    const uint32_t expectedNumber = static_cast<uint32_t>(expected);
    if (packetNumber < expectedNumber) return DriverStatus::DataLate;
    if (packetNumber > expectedNumber) return DriverStatus::DataOverrun;

    const uint32_t packetSize = PacketSize();
    const bool endOfStream = (flags & kEndOfStreamFlag) != 0;
    // An end-of-stream point must fall within the packet and on a frame boundary.
    if (endOfStream && (eosBytes > packetSize || eosBytes % format_.blockAlign != 0)) {
        return DriverStatus::InvalidParameter;
    }

    bool sameOffset = false;
    {
        SpinLockGuard guard(lock_);
        // The byte offset of the packet's start in the buffer, plus its end-of-stream bytes. With
        // 1920-byte packets, 2 per buffer, packet 5 with 960 EOS bytes gives 1920 + 960 = 2880.
        // eosReceived_ is checked again because the lock was dropped.
        const uint64_t offset = uint64_t{packetSize} * (packetNumber % notificationCount_) +
                                (endOfStream ? eosBytes : 0);
        if (eosReceived_ || offset > bufferSize_) return DriverStatus::InvalidDeviceRequest;
        // A repeated write offset is reported as a SameWriteOffset event once the lock is
        // released.
        sameOffset = anyWriteOffset_ && lastWriteOffset_ == offset;
        lastWriteOffset_ = static_cast<uint32_t>(offset);
        anyWriteOffset_ = true;
        writePacketSeen_.store(true);
        packetsSeen_ = true;
        eosReceived_ = endOfStream;
        if (feedsCable_) {
            // The linear byte range of this packet. A packet that adjoins the previous one extends
            // the valid window, and a gap starts a new one.
            const uint64_t start = expected * packetSize;
            if (start != validEnd_) validStart_ = start;
            validEnd_ = start + (endOfStream ? eosBytes : packetSize);
        }
    }
    if (sameOffset) services_->WriteEvent({DriverEventKind::SameWriteOffset, packetNumber, 0, 0});
    return DriverStatus::Success;
}

DriverStatus CableStream::GetPacketCount(uint32_t* count) {
    if (notificationCount_ == 0) return DriverStatus::NotSupported;
    SpinLockGuard guard(lock_);
    if (state_ == StreamState::Run) UpdatePositionLocked();
    *count = static_cast<uint32_t>(packetCounter_);
    return DriverStatus::Success;
}

DriverStatus CableStream::GetPresentationPosition(PresentationPosition* position) {
    if (notificationCount_ == 0) return DriverStatus::NotSupported;
    SpinLockGuard guard(lock_);
    if (state_ == StreamState::Run) UpdatePositionLocked();
    // Splitting the division keeps the product small: 400,000 bytes at 192,000 bytes/s and 48 kHz
    // give 2×48000 + 16000×48000/192000 = 100,000 frames.
    const uint64_t avg = format_.avgBytesPerSec;
    const uint64_t rate = format_.samplesPerSec;
    // Split so bytes × rate cannot overflow however long the stream runs.
    position->frames =
        avg == 0 ? 0 : presentationBytes_ / avg * rate + presentationBytes_ % avg * rate / avg;
    // The raw counter of the same update the frames came from.
    position->performanceCounter = lastUpdateCounter_;
    return DriverStatus::Success;
}

DriverStatus CableStream::SetContentId(uint32_t contentId, ContentRights rights) {
    SpinLockGuard guard(lock_);
    contentId_ = contentId;
    if (feedsCable_) {
        // Copy protection or disabled digital output stops the cable feed and unhooks the stream.
        // Rights without either let later updates feed it again.
        drmBlocked_ = rights.copyProtect || rights.digitalOutputDisable;
        if (drmBlocked_) CableRelease(*cable_, this);
    }
    return DriverStatus::Success;
}

DriverStatus CableStream::SetLastBufferPosition(uint32_t byteOffset) {
    SpinLockGuard guard(lock_);
    // byteOffset may equal the buffer size, which UpdatePositionLocked's end-of-stream check wraps
    // to offset 0.
    if (buffer_ == nullptr || byteOffset > bufferSize_) return DriverStatus::InvalidParameter;
    lastWriteOffset_ = byteOffset;
    eosReceived_ = true;
    return DriverStatus::Success;
}

} // namespace zuvio
