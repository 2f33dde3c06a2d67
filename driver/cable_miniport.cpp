/*
 * Creates and tracks the streams of one wave filter and answers its format queries from the pin
 * table chosen by the filter kind. Init must run before NewStream or SetContentId, which use the
 * services and cable it stores. NewStream checks the pin, its direction, the instance limit and
 * the format, then gives the first free slot of the fixed pool to CableStream::Init. A slot goes
 * back to the pool when its stream is destroyed. Proposed formats are kept per pin id in two
 * parallel arrays.
 */
#include "driver/cable_miniport.h"

namespace zuvio {

namespace {

// Only these kinds count as render; any other kind that passes NewStream's Bridge and None check
// is treated as capture.
bool IsRenderKind(PinKind kind) {
    return kind == PinKind::SystemRender || kind == PinKind::OffloadRender ||
           kind == PinKind::RenderLoopback;
}

} // namespace

void CableMiniport::Init(WaveFilterKind filter, KernelServices& services, LoopbackCable& cable) {
    filter_ = filter;
    services_ = &services;
    cable_ = &cable;
}

// Counts by pin kind, not pin id, so one instance limit covers every in-use stream of that kind.
uint32_t CableMiniport::StreamCount(PinKind kind) const {
    uint32_t count = 0;
    for (const CableStream& stream : streams_) {
        if (stream.InUse() && stream.Kind() == kind) ++count;
    }
    return count;
}

DriverStatus CableMiniport::NewStream(const NewStreamRequest& request, CableStream** result) {
    *result = nullptr;
    ProcessingMode mode = ProcessingMode::Default;
    DriverStatus status = ResolveProcessingMode(request.attributes, &mode);
    if (!IsSuccess(status)) return status;

    // Rejects unknown pin ids, Bridge and None pins, and a direction mismatch: a render pin asked
    // for capture, or a capture pin asked for render, makes both sides of the comparison equal.
    const PinFormatRow* pin = FindPin(filter_, request.pinId);
    if (pin == nullptr || pin->kind == PinKind::Bridge || pin->kind == PinKind::None ||
        IsRenderKind(pin->kind) == request.capture) {
        return DriverStatus::NotSupported;
    }
    // The limit is checked before the format, so a full pin reports InsufficientResources even for
    // a format it would refuse.
    if (StreamCount(pin->kind) >= pin->maxInstances) return DriverStatus::InsufficientResources;
    if (!PinAcceptsFormat(*pin, request.format)) return DriverStatus::NotSupported;

    // With every slot busy the loop ends and the result is InsufficientResources.
    for (CableStream& stream : streams_) {
        if (stream.InUse()) continue;
        const StreamSetup setup{
            filter_, request.pinId,          pin->kind, request.capture, request.format,
            mode,    request.packetInterface};
        status = stream.Init(setup, *services_, *cable_);
        if (!IsSuccess(status)) {
            // A failed Init leaves the slot not in use, and Destroy undoes whatever it had set up.
            stream.Destroy();
            return status;
        }
        *result = &stream;
        return DriverStatus::Success;
    }
    return DriverStatus::InsufficientResources;
}

void CableMiniport::DestroyStream(CableStream* stream) {
    if (stream != nullptr && stream->InUse()) stream->Destroy();
}

void CableMiniport::DestroyAllStreams() {
    for (CableStream& stream : streams_)
        DestroyStream(&stream);
}

DriverStatus CableMiniport::SetContentId(CableStream* stream, uint32_t contentId,
                                         ContentRights rights) {
    // The array has one entry per pool slot, so count cannot overrun it. The target's new id
    // stands in for its current one, and the stream is changed only after the services accept the
    // mix.
    uint32_t ids[kMaxStreamsPerFilter];
    uint32_t count = 0;
    for (CableStream& other : streams_) {
        if (other.InUse()) ids[count++] = &other == stream ? contentId : other.ContentId();
    }
    const DriverStatus status = services_->MixContentIds(ids, count);
    if (!IsSuccess(status)) return status;
    return stream->SetContentId(contentId, rights);
}

DriverStatus CableMiniport::DataRangeIntersection(uint32_t pinId, const AudioDataRange& client,
                                                  uint32_t outputBytes, uint32_t* needed) const {
    const PinFormatRow* pin = FindPin(filter_, pinId);
    // A pin with zero channels has no data range to intersect.
    if (pin == nullptr || pin->channels == 0) return DriverStatus::NoMatch;
    return IntersectDataRanges(client, PinDataRange(*pin), outputBytes, needed);
}

DriverStatus CableMiniport::GetModes(uint32_t pinId, ProcessingMode* modes, uint32_t capacity,
                                     uint32_t* count) const {
    const PinFormatRow* pin = FindPin(filter_, pinId);
    if (pin == nullptr) return DriverStatus::InvalidParameter;
    return ListProcessingModes(*pin, modes, capacity, count);
}

DriverStatus CableMiniport::SetProposedFormat(uint32_t pinId, const WaveFormat& format) {
    const PinFormatRow* pin = FindPin(filter_, pinId);
    // Proposals are stored by pin id, so ids at or past kMaxPins are refused even when the pin
    // table has them.
    if (pin == nullptr || pin->channels == 0 || pinId >= kMaxPins) {
        return DriverStatus::InvalidParameter;
    }
    if (!PinAcceptsFormat(*pin, format)) return DriverStatus::NotSupported;
    proposed_[pinId] = format;
    hasProposed_[pinId] = true;
    return DriverStatus::Success;
}

// Before any set, the proposal is 16-bit PCM at 48 kHz with the pin's channel count, e.g. stereo
// for a two-channel pin.
DriverStatus CableMiniport::GetProposedFormat(uint32_t pinId, WaveFormat* format) const {
    const PinFormatRow* pin = FindPin(filter_, pinId);
    if (pin == nullptr || pin->channels == 0 || pinId >= kMaxPins) {
        return DriverStatus::InvalidParameter;
    }
    *format = hasProposed_[pinId] ? proposed_[pinId] : MakePcm16Format(pin->channels, 48000);
    return DriverStatus::Success;
}

} // namespace zuvio
