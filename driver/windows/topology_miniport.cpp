// The topology miniports ("TopologySpeaker", "TopologyMicIn"): the filter
// descriptors, the microphone's volume, mute and peak-meter nodes over the
// adapter's mixer, and the filter properties of the core.
#include "driver/windows/glue.h"

#include "driver/filter_properties.h"
#include "driver/simulated_mixer.h"
#include "driver/topology_properties.h"

namespace zuvio::win {

namespace {

// Reinterprets the core's status bit for bit through uint32_t, so each DriverStatus value must
// already be the matching NTSTATUS code.
NTSTATUS ToNt(DriverStatus status) {
    return static_cast<NTSTATUS>(static_cast<uint32_t>(status));
}

} // namespace

// One object per endpoint pair, created by CreateTopologyMiniport. TopologyPropertyHandler reaches
// its property state and simulated mixer through the request's MajorTarget.
class TopologyMiniport final : public IMiniportTopology {
  public:
    // A Speaker pair maps to TopologySpeaker; any other device kind maps to TopologyMicIn.
    explicit TopologyMiniport(const EndpointPair& pair)
        : filter_(pair.kind == DeviceKind::Speaker ? FilterId::TopologySpeaker
                                                   : FilterId::TopologyMicIn) {}

    // All three interfaces return the same pointer with an added reference. Any other iid nulls
    // the out pointer and fails.
    STDMETHODIMP_(NTSTATUS) QueryInterface(REFIID iid, PVOID* object) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMiniport) ||
            IsEqualGUID(iid, IID_IMiniportTopology)) {
            *object = static_cast<IMiniportTopology*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    // The count starts at 1 from construction. The final Release drops the adapter reference taken
    // in Init, runs the destructor and returns the memory to pool through the tagged operator
    // delete.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            if (adapter_ != nullptr) adapter_->Release();
            this->~TopologyMiniport();
            operator delete(this);
        }
        return left;
    }
    // Hands out the shared static descriptor built at driver entry; nothing is copied per
    // miniport.
    STDMETHODIMP_(NTSTATUS) GetDescription(PPCFILTER_DESCRIPTOR* description) override {
        *description = FilterDescriptorOf(filter_);
        return STATUS_SUCCESS;
    }
    STDMETHODIMP_(NTSTATUS)
    DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override {
        return STATUS_NOT_IMPLEMENTED; // bridge pins only: PortCls's default
    }
    // Keeps a reference to the adapter for the miniport's lifetime; Release gives it back.
    STDMETHODIMP_(NTSTATUS) Init(PUNKNOWN adapter, PRESOURCELIST, PPORTTOPOLOGY) override {
        adapter_ = adapter;
        adapter_->AddRef();
        return STATUS_SUCCESS;
    }

    FilterId Filter() const { return filter_; }
    FilterPropertyState& Properties() { return properties_; }
    // The mixer behind the nodes; values never reach the audio.
    SimulatedMixer& Mixer() { return mixer_; }

  private:
    LONG references_ = 1;
    FilterId filter_;
    PUNKNOWN adapter_ = nullptr;
    FilterPropertyState properties_;
    SimulatedMixer mixer_;
};

// Sets other than KSPROPSETID_Audio go to the core through RunFilterProperty. Audio-set requests
// for CPU resources, volume, mute and peak meter are answered here against this miniport's mixer.
NTSTATUS NTAPI TopologyPropertyHandler(PPCPROPERTY_REQUEST request) {
    if (request == nullptr || request->MajorTarget == nullptr || request->PropertyItem == nullptr ||
        request->PropertyItem->Set == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    // MajorTarget is the IMiniportTopology pointer handed out by QueryInterface, so casting back
    // to the concrete class recovers this object.
    auto* miniport =
        static_cast<TopologyMiniport*>(reinterpret_cast<IMiniportTopology*>(request->MajorTarget));
    if (!IsEqualGUID(*request->PropertyItem->Set, KSPROPSETID_Audio)) {
        return RunFilterProperty(miniport->Filter(), miniport->Properties(), request);
    }
    // A value size without a value is a malformed request, not a size query.
    if (request->ValueSize != 0 && request->Value == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONG id = request->PropertyItem->Id;
    // Answers any verb except SET with a single ULONG.
    if (id == KSPROPERTY_AUDIO_CPU_RESOURCES) {
        if (request->Verb & KSPROPERTY_TYPE_SET) return STATUS_INVALID_DEVICE_REQUEST;
        if (request->ValueSize < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
        *static_cast<PULONG>(request->Value) = GetCpuResources();
        request->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (id != KSPROPERTY_AUDIO_VOLUMELEVEL && id != KSPROPERTY_AUDIO_MUTE &&
        id != KSPROPERTY_AUDIO_PEAKMETER) {
        return STATUS_NO_MATCH;
    }
    // KSNODEPROPERTY_AUDIO_CHANNEL: the channel follows the node property.
    if (request->Instance == nullptr || request->InstanceSize < sizeof(LONG)) {
        return STATUS_INVALID_PARAMETER;
    }
    // The channel is read from the instance data that follows the node property, for example 0 for
    // the first channel.
    const auto channel = *static_cast<const ULONG*>(request->Instance);
    SimulatedMixer& mixer = miniport->Mixer();
    // Mute and peak-meter basic support reply only with a ULONG verb mask, with mute adding SET.
    // Volume delegates to the core, which reports the bytes it wrote back through ValueSize.
    if (request->Verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        if (id != KSPROPERTY_AUDIO_VOLUMELEVEL) {
            if (request->ValueSize < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
            *static_cast<PULONG>(request->Value) =
                KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT |
                (id == KSPROPERTY_AUDIO_MUTE ? KSPROPERTY_TYPE_SET : 0);
            request->ValueSize = sizeof(ULONG);
            return STATUS_SUCCESS;
        }
        uint32_t bytes = 0;
        const DriverStatus status =
            VolumeBasicSupportReply(kMicNodeChannels, request->Value, request->ValueSize, &bytes);
        request->ValueSize = bytes;
        return ToNt(status);
    }
    // GET and SET share one LONG value buffer. A SET of the peak meter leaves status at
    // InvalidDeviceRequest.
    if (request->ValueSize < sizeof(LONG)) return STATUS_BUFFER_TOO_SMALL;
    auto* value = static_cast<int32_t*>(request->Value);
    const bool set = (request->Verb & KSPROPERTY_TYPE_SET) != 0;
    DriverStatus status = DriverStatus::InvalidDeviceRequest;
    if (id == KSPROPERTY_AUDIO_VOLUMELEVEL) {
        status = set ? SetVolume(mixer, channel, kMicNodeChannels, *value)
                     : GetVolume(mixer, channel, kMicNodeChannels, value);
    } else if (id == KSPROPERTY_AUDIO_MUTE) {
        status = set ? SetMute(mixer, channel, kMicNodeChannels, *value)
                     : GetMute(mixer, channel, kMicNodeChannels, value);
    } else if (!set) {
        status = GetPeakMeter(mixer, channel, kMicNodeChannels, value);
    }
    // On failure, ValueSize is reported as zero so no bytes are returned.
    request->ValueSize = IsSuccess(status) ? sizeof(LONG) : 0;
    return ToNt(status);
}

// The new object arrives with the single reference from its constructor, in zeroed non-paged
// memory from the pool operator new.
NTSTATUS CreateTopologyMiniport(PUNKNOWN* miniport, const EndpointPair& pair) {
    auto* object = new (Pool::NonPaged) TopologyMiniport(pair);
    if (object == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    *miniport = static_cast<IMiniportTopology*>(object);
    return STATUS_SUCCESS;
}

} // namespace zuvio::win
