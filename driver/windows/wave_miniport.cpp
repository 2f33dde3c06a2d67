// The WaveRT miniports ("WaveSpeaker", "WaveMicIn") and their streams: COM
// objects over the core's CableMiniport and CableStream, and the kernel
// services the streams use (performance counter, high-resolution timers,
// buffer pages through the port stream, events).
//
// Lifetime: a stream holds a reference on its miniport, and the miniport one
// on the adapter (PortCls passes it to Init), so the adapter outlives every
// stream even when the device is removed while streams are open.
#include "driver/windows/glue.h"

#include "driver/cable_miniport.h"
#include "driver/windows/property_sets.h"

namespace zuvio::win {

namespace {

// [SECTION] Formats

bool ToWaveFormat(const KSDATAFORMAT* format, WaveFormat* out) {
    // Reads a WAVEFORMATEX placed directly after the KSDATAFORMAT header, so the format must be
    // large enough for both before any field is read; a null or short format returns false and
    // leaves out unchanged.
    if (format == nullptr || format->FormatSize < sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX)) {
        return false;
    }
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format + 1);
    out->formatTag = wave->wFormatTag;
    out->channels = wave->nChannels;
    out->samplesPerSec = wave->nSamplesPerSec;
    out->avgBytesPerSec = wave->nAvgBytesPerSec;
    out->blockAlign = wave->nBlockAlign;
    out->bitsPerSample = wave->wBitsPerSample;
    out->extraSize = wave->cbSize;
    out->subFormat = SubFormat::None;
    // The extensible fields are read only when cbSize announces the 22 extra bytes of
    // WAVEFORMATEXTENSIBLE and FormatSize covers them. Otherwise subFormat stays None, and
    // validBitsPerSample and channelMask keep whatever out already held. For example, an
    // extensible header with the PCM SubFormat GUID gives Pcm, and one with any other GUID gives
    // Other.
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize >= 22 &&
        format->FormatSize >= sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)) {
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
        out->validBitsPerSample = ext->Samples.wValidBitsPerSample;
        out->channelMask = ext->dwChannelMask;
        out->subFormat = IsEqualGUID(ext->SubFormat, KSDATAFORMAT_SUBTYPE_PCM) ? SubFormat::Pcm
                                                                               : SubFormat::Other;
    }
    return true;
}

// The conversion only reinterprets the 32 bits, so DriverStatus codes must use NTSTATUS numbering
// for PortCls to read them. A code with the top bit set becomes a negative NTSTATUS, which
// NT_SUCCESS treats as failure.
NTSTATUS ToNt(DriverStatus status) {
    return static_cast<NTSTATUS>(static_cast<uint32_t>(status));
}

// A high-resolution timer carrying the core's routine and context.
struct TimerBox {
    // The handle from ExAllocateTimer; the box that holds it is what the core sees as a
    // KernelTimer.
    PEX_TIMER timer;
    TimerRoutine routine;
    void* context;
};

// ExAllocateTimer is given the box as its context, so each expiry lands here and is forwarded to
// the core's routine with the core's own context.
VOID NTAPI TimerTrampoline(PEX_TIMER, PVOID context) {
    auto* box = static_cast<TimerBox*>(context);
    box->routine(box->context);
}

} // namespace

// [SECTION] Miniport

class WaveStream;

// Each instance serves one wave filter. It implements both the PortCls miniport interface and the
// KernelServices that the core calls back into, so the core's streams reach timers, counters and
// buffer pages through this object.
class WaveMiniport final : public IMiniportWaveRT, public KernelServices {
  public:
    // The speaker pair maps to the WaveSpeaker filter and every other kind to WaveMicIn; the core
    // itself is initialised only in Init.
    explicit WaveMiniport(const EndpointPair& pair)
        : filter_(pair.waveFilter == WaveFilterKind::Speaker ? FilterId::WaveSpeaker
                                                             : FilterId::WaveMicIn),
          kind_(pair.waveFilter) {
        KeInitializeMutex(&allocationLock_, 0);
    }

    // IUnknown
    STDMETHODIMP_(NTSTATUS) QueryInterface(REFIID iid, PVOID* object) override {
        // Only the three miniport interfaces are answered, each with the same IMiniportWaveRT
        // pointer plus a new reference; any other id clears the out pointer and fails.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMiniport) ||
            IsEqualGUID(iid, IID_IMiniportWaveRT)) {
            *object = static_cast<IMiniportWaveRT*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    // At zero, the core's remaining streams are destroyed before the adapter and port references
    // are dropped and the memory is freed. The returned count is the value after the decrement.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            core_.DestroyAllStreams();
            if (adapter_ != nullptr) adapter_->Release();
            if (port_ != nullptr) port_->Release();
            this->~WaveMiniport();
            operator delete(this);
        }
        return left;
    }

    // IMiniport
    STDMETHODIMP_(NTSTATUS) GetDescription(PPCFILTER_DESCRIPTOR* description) override {
        *description = FilterDescriptorOf(filter_);
        return STATUS_SUCCESS;
    }
    STDMETHODIMP_(NTSTATUS)
    DataRangeIntersection(ULONG pinId, PKSDATARANGE range, PKSDATARANGE, ULONG outputBytes, PVOID,
                          PULONG resultBytes) override {
        // Only the specifier and, when the range is large enough to be a KSDATARANGE_AUDIO, its
        // MaximumChannels reach the core; a smaller range leaves maxChannels at AudioDataRange's
        // default. resultBytes is written only for BufferOverflow, where it carries the size the
        // core needs.
        AudioDataRange client;
        client.waveFormatExSpecifier =
            IsEqualGUID(range->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) != 0;
        if (range->FormatSize >= sizeof(KSDATARANGE_AUDIO)) {
            client.maxChannels = reinterpret_cast<PKSDATARANGE_AUDIO>(range)->MaximumChannels;
        }
        uint32_t needed = 0;
        const DriverStatus status =
            core_.DataRangeIntersection(pinId, client, outputBytes, &needed);
        if (status == DriverStatus::BufferOverflow) *resultBytes = needed;
        return ToNt(status);
    }

    // IMiniportWaveRT
    STDMETHODIMP_(NTSTATUS) Init(PUNKNOWN adapter, PRESOURCELIST, PPORTWAVERT port) override {
        // Init takes its own references on the adapter and the port and holds them until the last
        // Release, which keeps the adapter alive under open streams. The core is initialised last,
        // with this object as its kernel services.
        adapter_ = adapter;
        adapter_->AddRef();
        port_ = port;
        port_->AddRef();
        core_.Init(kind_, *this, TheCable());
        return STATUS_SUCCESS;
    }
    STDMETHODIMP_(NTSTATUS)
    NewStream(PMINIPORTWAVERTSTREAM* stream, PPORTWAVERTSTREAM portStream, ULONG pin,
              BOOLEAN capture, PKSDATAFORMAT format) override;
    STDMETHODIMP_(NTSTATUS) GetDeviceDescription(PDEVICE_DESCRIPTION description) override {
        const DeviceDescription core = core_.GetDeviceDescription();
        // The descriptor is zeroed first so that every field the core does not describe reads as
        // zero; a PCI bus type maps to PCIBus, anything else to Internal.
        RtlZeroMemory(description, sizeof(*description));
        description->Master = core.busMaster;
        description->ScatterGather = core.scatterGather;
        description->Dma32BitAddresses = core.dma32BitAddresses;
        description->InterfaceType = core.busTypePci ? PCIBus : Internal;
        description->MaximumLength = core.maximumLength;
        return STATUS_SUCCESS;
    }

    // KernelServices
    uint64_t QueryCounter() override {
        // This call skips the frequency out-parameter; CounterFrequency makes the same call and
        // keeps only the frequency.
        return static_cast<uint64_t>(KeQueryPerformanceCounter(nullptr).QuadPart);
    }
    uint64_t CounterFrequency() override {
        LARGE_INTEGER frequency;
        KeQueryPerformanceCounter(&frequency);
        return static_cast<uint64_t>(frequency.QuadPart);
    }
    KernelTimer* CreateTimer(TimerRoutine routine, void* context) override {
        // The box is allocated before the timer because ExAllocateTimer needs its address as the
        // context. If the timer cannot be created, the box is freed and the core gets null.
        auto* box = new (Pool::NonPaged) TimerBox{nullptr, routine, context};
        if (box == nullptr) return nullptr;
        box->timer = ExAllocateTimer(TimerTrampoline, box, EX_TIMER_HIGH_RESOLUTION);
        if (box->timer == nullptr) {
            operator delete(box);
            return nullptr;
        }
        // The KernelTimer handed to the core is really this TimerBox, which StartTimer,
        // CancelTimer and DeleteTimer cast back.
        return reinterpret_cast<KernelTimer*>(box);
    }
    void StartTimer(KernelTimer* timer, uint32_t dueMs, uint32_t periodMs) override {
        // For dueMs 5 and periodMs 10, the timer gets a due time of -50000 and a period of 100000;
        // a period of 0 makes it fire once.
        auto* box = reinterpret_cast<TimerBox*>(timer);
        // Relative due time (negative), both in 100-ns units.
        ExSetTimer(box->timer, -LONGLONG(dueMs) * 10000, LONGLONG(periodMs) * 10000, nullptr);
    }
    void CancelTimer(KernelTimer* timer, bool flush) override {
        auto* box = reinterpret_cast<TimerBox*>(timer);
        // Cancelling does not stop a callback that is already running. With flush set,
        // KeFlushQueuedDpcs waits until the DPCs queued on all processors have run.
        ExCancelTimer(box->timer, nullptr);
        if (flush) KeFlushQueuedDpcs();
    }
    void DeleteTimer(KernelTimer* timer) override {
        auto* box = reinterpret_cast<TimerBox*>(timer);
        // Cancel and wait are both TRUE, so ExDeleteTimer returns only after any running callback
        // has completed, and the box it used as context can then be freed.
        ExDeleteTimer(box->timer, TRUE, TRUE, nullptr);
        operator delete(box);
    }
    void* AllocateBufferPages(uint32_t bytes) override;
    void FreeBufferPages(void* pages, uint32_t bytes) override;
    DriverStatus MixContentIds(const uint32_t* ids, uint32_t count) override {
        ULONG mixed = 0;
        ULONG local[kMaxStreamsPerFilter];
        for (uint32_t i = 0; i < count && i < kMaxStreamsPerFilter; ++i)
            local[i] = ids[i];
        // The mixed content id is destroyed as soon as it is made. Only whether PortCls could
        // combine the ids is reported back, as its NTSTATUS reinterpreted as DriverStatus.
        const NTSTATUS status = PcCreateContentMixed(local, count, &mixed);
        if (NT_SUCCESS(status)) PcDestroyContent(mixed);
        return static_cast<DriverStatus>(static_cast<uint32_t>(status));
    }
    void SignalEvent(KernelEvent* event) override {
        // Priority increment 0 and Wait FALSE: the event is set without boosting a waiter, and the
        // call is not followed by a wait.
        KeSetEvent(reinterpret_cast<PKEVENT>(event), 0, FALSE);
    }
    // FIXME: mingw-w64 declares no IPortClsEtwHelper, so the stream's
    // diagnostics are dropped as on a port without an event writer.
    void WriteEvent(const DriverEvent&) override {}

    FilterId Filter() const { return filter_; }
    CableMiniport& Core() { return core_; }
    FilterPropertyState& Properties() { return properties_; }

    // Buffer allocation for one stream at a time: the pages come from that
    // stream's port stream, and PortCls wants the MDL back.
    PKMUTEX AllocationLock() { return &allocationLock_; }
    // Set only by WaveStream::Allocate while it holds AllocationLock and null at all other times,
    // so AllocateBufferPages called outside an allocation returns null.
    PPORTWAVERTSTREAM allocatingStream = nullptr;
    // Cleared before each allocation and set by AllocateBufferPages on success; Allocate hands it
    // to PortCls as the buffer's MDL.
    PMDL allocatedMdl = nullptr;

  private:
    // One live buffer mapping. The port stream is kept so that FreeBufferPages can release the
    // pages through the stream that allocated them, after allocatingStream has been cleared. A
    // null pages field marks the slot as free.
    struct Mapping {
        void* pages;
        PMDL mdl;
        PPORTWAVERTSTREAM portStream;
    };

    // The creator holds the first reference; CreateWaveMiniport hands it to its caller.
    LONG references_ = 1;
    FilterId filter_;
    WaveFilterKind kind_;
    PUNKNOWN adapter_ = nullptr;
    PPORTWAVERT port_ = nullptr;
    CableMiniport core_;
    FilterPropertyState properties_;
    KMUTEX allocationLock_;
    Mapping mappings_[kMaxStreamsPerFilter * 2] = {};
};

// Serves the core's buffer request from the port stream named in allocatingStream. It takes pages
// at physical addresses up to 0xFFFFFFFF, checks their size, maps them cached and records them in
// the first free slot of mappings_. Every failure path gives back what was already taken and
// returns null, leaving allocatedMdl null.
void* WaveMiniport::AllocateBufferPages(uint32_t bytes) {
    if (allocatingStream == nullptr) return nullptr;
    PHYSICAL_ADDRESS below4G;
    below4G.QuadPart = 0xFFFFFFFF;
    PMDL mdl = allocatingStream->AllocatePagesForMdl(below4G, bytes);
    if (mdl == nullptr) return nullptr;
    // The port may hand back fewer pages than asked when memory is short; a
    // stream must never be given a buffer smaller than the size it reports.
    if (MmGetMdlByteCount(mdl) < bytes) {
        allocatingStream->FreePagesFromMdl(mdl);
        return nullptr;
    }
    void* pages = allocatingStream->MapAllocatedPages(mdl, MmCached);
    if (pages == nullptr) {
        allocatingStream->FreePagesFromMdl(mdl);
        return nullptr;
    }
    // When every slot is taken, FreeBufferPages could never find this mapping, so it is undone and
    // the request fails.
    for (Mapping& m : mappings_) {
        if (m.pages == nullptr) {
            m = {pages, mdl, allocatingStream};
            allocatedMdl = mdl;
            return pages;
        }
    }
    allocatingStream->UnmapAllocatedPages(pages, mdl);
    allocatingStream->FreePagesFromMdl(mdl);
    return nullptr;
}

// Finds the mapping by its mapped address and undoes it through the port stream that made it. The
// byte count is not needed, and an address not in the table is ignored.
void WaveMiniport::FreeBufferPages(void* pages, uint32_t) {
    for (Mapping& m : mappings_) {
        if (m.pages != pages) continue;
        m.portStream->UnmapAllocatedPages(m.pages, m.mdl);
        m.portStream->FreePagesFromMdl(m.mdl);
        m = {};
        return;
    }
}

// [SECTION] Stream

class WaveStream final : public IMiniportWaveRTStreamNotification {
  public:
    // The stream holds a reference on its miniport and one on the port stream for its whole life;
    // both are dropped in Release.
    WaveStream(WaveMiniport* miniport, CableStream* core, PPORTWAVERTSTREAM portStream)
        : miniport_(miniport), core_(core), portStream_(portStream) {
        miniport_->AddRef();
        portStream_->AddRef();
    }

    STDMETHODIMP_(NTSTATUS) QueryInterface(REFIID iid, PVOID* object) override {
        // FIXME: the packet interfaces (IMiniportWaveRTInputStream,
        // IMiniportWaveRTOutputStream) are not declared by mingw-w64; without
        // them the audio engine drives the stream by notification events,
        // the core's packet calls stay unused on Windows, and every byte a
        // client renders is audio (NewStream tells the core no packet
        // interface is exposed).
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMiniportWaveRTStream) ||
            IsEqualGUID(iid, IID_IMiniportWaveRTStreamNotification)) {
            *object = static_cast<IMiniportWaveRTStreamNotification*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    // At zero, the core stream is destroyed through the miniport's core before anything is
    // released. miniport_ is copied out because the object's memory is gone before the miniport
    // reference is dropped.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            miniport_->Core().DestroyStream(core_);
            portStream_->Release();
            WaveMiniport* miniport = miniport_;
            this->~WaveStream();
            operator delete(this);
            miniport->Release(); // last: the adapter may go with it
        }
        return left;
    }

    STDMETHODIMP_(NTSTATUS) SetFormat(PKSDATAFORMAT) override {
        return ToNt(core_->SetFormat(WaveFormat{}));
    }
    STDMETHODIMP_(NTSTATUS) SetState(KSSTATE state) override {
        // The cast relies on StreamState sharing KSSTATE's numbering.
        return ToNt(core_->SetState(static_cast<StreamState>(state)));
    }
    STDMETHODIMP_(NTSTATUS) GetPosition(PKSAUDIO_POSITION position) override {
        // Only the play and write offsets are filled in.
        const StreamPosition p = core_->GetPosition();
        position->PlayOffset = p.playOffset;
        position->WriteOffset = p.writeOffset;
        return STATUS_SUCCESS;
    }
    STDMETHODIMP_(NTSTATUS)
    AllocateAudioBuffer(ULONG size, PMDL* mdl, ULONG* actual, ULONG* offset,
                        MEMORY_CACHING_TYPE* cache) override {
        return Allocate(0, size, mdl, actual, offset, cache);
    }
    // The MDL and size that PortCls passes back are ignored; the core stream alone decides what to
    // free.
    STDMETHODIMP_(VOID) FreeAudioBuffer(PMDL, ULONG) override { core_->FreeAudioBuffer(); }
    STDMETHODIMP_(VOID) GetHWLatency(KSRTAUDIO_HWLATENCY* latency) override {
        const HwLatency core = core_->GetHwLatency();
        latency->FifoSize = core.fifoSize;
        latency->ChipsetDelay = core.chipsetDelay;
        latency->CodecDelay = core.codecDelay;
    }
    STDMETHODIMP_(NTSTATUS) GetPositionRegister(KSRTAUDIO_HWREGISTER*) override {
        return ToNt(core_->GetPositionRegister());
    }
    STDMETHODIMP_(NTSTATUS) GetClockRegister(KSRTAUDIO_HWREGISTER*) override {
        return ToNt(core_->GetClockRegister());
    }
    STDMETHODIMP_(NTSTATUS)
    AllocateBufferWithNotification(ULONG count, ULONG size, PMDL* mdl, ULONG* actual, ULONG* offset,
                                   MEMORY_CACHING_TYPE* cache) override {
        // A request for zero notifications is passed on as ULONG(-1) so that Allocate does not
        // mistake it for the plain looped buffer, and Allocate turns it back into 0 for the core.
        // For example, count 2 reaches AllocateBufferWithNotification as 2, and count 0 reaches it
        // as 0.
        return Allocate(count == 0 ? ULONG(-1) : count, size, mdl, actual, offset, cache);
    }
    STDMETHODIMP_(VOID) FreeBufferWithNotification(PMDL, ULONG) override {
        core_->FreeAudioBuffer();
    }
    STDMETHODIMP_(NTSTATUS) RegisterNotificationEvent(PKEVENT event) override {
        return ToNt(core_->RegisterNotificationEvent(reinterpret_cast<KernelEvent*>(event)));
    }
    STDMETHODIMP_(NTSTATUS) UnregisterNotificationEvent(PKEVENT event) override {
        return ToNt(core_->UnregisterNotificationEvent(reinterpret_cast<KernelEvent*>(event)));
    }

  private:
    // count 0: a plain looped buffer; ULONG(-1): notifications asked with 0.
    NTSTATUS Allocate(ULONG count, ULONG size, PMDL* mdl, ULONG* actual, ULONG* offset,
                      MEMORY_CACHING_TYPE* cache) {
        // The miniport-wide mutex lets one stream at a time publish its port stream in
        // allocatingStream, because AllocateBufferPages reads that field instead of taking the
        // stream as an argument.
        KeWaitForSingleObject(miniport_->AllocationLock(), Executive, KernelMode, FALSE, nullptr);
        miniport_->allocatingStream = portStream_;
        // Cleared so that a core call which gets no pages leaves *mdl null rather than holding
        // another stream's MDL.
        miniport_->allocatedMdl = nullptr;
        BufferAllocation result;
        const DriverStatus status = count == 0 ? core_->AllocateAudioBuffer(size, &result)
                                               : core_->AllocateBufferWithNotification(
                                                     count == ULONG(-1) ? 0 : count, size, &result);
        *mdl = miniport_->allocatedMdl;
        // The shared field is reset before the lock is released, so a later AllocateBufferPages
        // outside an allocation finds no port stream.
        miniport_->allocatingStream = nullptr;
        KeReleaseMutex(miniport_->AllocationLock(), FALSE);
        // On failure the size, offset and cache outputs are left untouched, though *mdl has
        // already been written.
        if (!IsSuccess(status)) return ToNt(status);
        *actual = result.size;
        *offset = result.offset;
        *cache = MmCached;
        return STATUS_SUCCESS;
    }

    LONG references_ = 1;
    WaveMiniport* miniport_;
    CableStream* core_;
    PPORTWAVERTSTREAM portStream_;
};

// Builds a NewStreamRequest from the pin, direction and format, lets the core create the stream,
// then wraps it. A missing or too-short format is refused with STATUS_NO_MATCH before the core is
// asked.
NTSTATUS WaveMiniport::NewStream(PMINIPORTWAVERTSTREAM* stream, PPORTWAVERTSTREAM portStream,
                                 ULONG pin, BOOLEAN capture, PKSDATAFORMAT format) {
    *stream = nullptr;
    NewStreamRequest request;
    request.pinId = pin;
    request.capture = capture != FALSE;
    request.packetInterface = false; // see WaveStream::QueryInterface
    if (!ToWaveFormat(format, &request.format)) return STATUS_NO_MATCH;
    // FIXME: a processing-mode attribute list after the format is not parsed
    // here yet; such streams open in the default mode.
    CableStream* core = nullptr;
    const DriverStatus status = core_.NewStream(request, &core);
    if (!IsSuccess(status)) return ToNt(status);
    // The wrapper's initial reference goes to PortCls. If the wrapper cannot be allocated, the
    // core stream is destroyed so the core keeps no stream that PortCls never received.
    auto* wrapper = new (Pool::NonPaged) WaveStream(this, core, portStream);
    if (wrapper == nullptr) {
        core_.DestroyStream(core);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *stream = wrapper;
    return STATUS_SUCCESS;
}

// [SECTION] Properties and creation

bool LookupFilterProperty(const GUID& set, ULONG id, FilterProperty* property) {
    // Maps a property set GUID and id to the core's FilterProperty; sets are compared by GUID
    // value.
    struct Row {
        const GUID* set;
        ULONG id;
        FilterProperty property;
    };
    static const Row rows[] = {
        {&kPropsetJack, kJackDescription, FilterProperty::JackDescription},
        {&kPropsetJack, kJackDescription2, FilterProperty::JackDescription2},
        {&kPropsetAudioPosture, kPostureOrientation, FilterProperty::PostureOrientation},
        {&kPropsetAudioResourceManagement, kResourceGroup, FilterProperty::ResourceGroup},
        {&KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, FilterProperty::ComponentId},
        {&kPropsetAudioModule, kModuleDescriptors, FilterProperty::ModuleDescriptors},
        {&kPropsetAudioModule, kModuleCommand, FilterProperty::ModuleCommand},
        {&kPropsetAudioModule, kModuleNotificationDeviceId,
         FilterProperty::ModuleNotificationDeviceId},
        {&kPropsetAudioEffectsDiscovery, kEffectsList, FilterProperty::EffectsList},
        {&kPropsetAudioEngine, kEngineDescriptor, FilterProperty::EngineDescriptor},
        {&kPropsetAudioEngine, kEngineDeviceFormat, FilterProperty::EngineDeviceFormat},
        {&kPropsetAudioEngine, kEngineMixFormat, FilterProperty::EngineMixFormat},
        {&kPropsetAudioEngine, kEngineBufferSizeRange, FilterProperty::EngineBufferSizeRange},
        {&kPropsetAudioEngine, kEngineLfxEnable, FilterProperty::EngineLfxEnable},
        {&kPropsetAudioEngine, kEngineGfxEnable, FilterProperty::EngineGfxEnable},
        {&kPropsetAudioEngine, kEngineVolumeLevel, FilterProperty::EngineVolume},
        {&kPropsetAudioEngine, kEngineLoopbackProtection, FilterProperty::EngineLoopbackProtection},
        {&kPropsetAudioEngine, kEngineSupportedDeviceFormats,
         FilterProperty::EngineSupportedDeviceFormats},
        {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_PEAKMETER, FilterProperty::EnginePeakMeter},
        {&KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, FilterProperty::ProposedFormat},
        {&kPropsetAudioLoopback, kLoopbackTapPointCaps, FilterProperty::LoopbackTapPointCaps},
    };
    // Linear search in table order, checking the id before the GUID. The first row matching both
    // wins, and an unknown pair returns false without touching property.
    for (const Row& row : rows) {
        if (row.id == id && IsEqualGUID(*row.set, set)) {
            *property = row.property;
            return true;
        }
    }
    return false;
}

// Checks the PortCls request, translates it into the core's PropertyRequest, dispatches it and
// copies the byte count back. wave is the wave filter's core and is needed only for the
// proposed-format property.
NTSTATUS RunFilterProperty(FilterId filter, FilterPropertyState& state, PPCPROPERTY_REQUEST request,
                           CableMiniport* wave) {
    if (request == nullptr || request->PropertyItem == nullptr ||
        request->PropertyItem->Set == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    FilterProperty property;
    if (!LookupFilterProperty(*request->PropertyItem->Set, request->PropertyItem->Id, &property)) {
        return STATUS_NO_MATCH;
    }
    // A value size without a value is a malformed request, not a size query.
    if (request->ValueSize != 0 && request->Value == nullptr) return STATUS_INVALID_PARAMETER;
    PropertyRequest core;
    // Any verb with the SET bit set is a set; GET and every other verb, such as a basic-support
    // query, go to the core as a get.
    core.verb = (request->Verb & KSPROPERTY_TYPE_SET) ? PropertyVerb::Set : PropertyVerb::Get;
    core.instance = request->Instance;
    // An absent instance is passed with size 0, whatever InstanceSize says.
    core.instanceSize = request->Instance != nullptr ? request->InstanceSize : 0;
    core.value = request->Value;
    core.valueSize = request->ValueSize;
    DriverStatus status;
    if (property == FilterProperty::ProposedFormat) {
        // A caller without a wave core cannot answer a proposed format.
        if (wave == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
        status = HandleProposedFormat(*wave, core);
    } else {
        status = HandleFilterProperty(filter, property, core, state);
    }
    // The core's byte count replaces ValueSize whatever the status, so a failed request also
    // reports how many bytes the core returned.
    request->ValueSize = core.bytesReturned;
    // Successful sets of posture and resource group are logged with the values now held in state.
    if (IsSuccess(status) && core.verb == PropertyVerb::Set) {
        if (property == FilterProperty::PostureOrientation) {
            DbgPrintEx(77, 0, "AudioPosture - SET Orientation = %d\n", int(state.orientation));
        } else if (property == FilterProperty::ResourceGroup) {
            DbgPrintEx(77, 0, "AudioResourceGroup - SET Resource Group %S %S\n",
                       reinterpret_cast<const wchar_t*>(state.resourceGroup),
                       state.resourceAcquired ? L"acquired" : L"released");
        }
    }
    return ToNt(status);
}

NTSTATUS NTAPI WaveFilterPropertyHandler(PPCPROPERTY_REQUEST request) {
    // MajorTarget is the IMiniportWaveRT pointer of the filter's miniport, so the downcast to
    // WaveMiniport is valid only for properties registered on a WaveMiniport.
    if (request == nullptr || request->MajorTarget == nullptr) return STATUS_INVALID_PARAMETER;
    auto* miniport =
        static_cast<WaveMiniport*>(reinterpret_cast<IMiniportWaveRT*>(request->MajorTarget));
    return RunFilterProperty(miniport->Filter(), miniport->Properties(), request,
                             &miniport->Core());
}

NTSTATUS CreateWaveMiniport(PUNKNOWN* miniport, const EndpointPair& pair) {
    // The new miniport's initial reference goes to the caller through the IMiniportWaveRT
    // interface; its core is set up only when PortCls calls Init.
    auto* object = new (Pool::NonPaged) WaveMiniport(pair);
    if (object == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    *miniport = static_cast<IMiniportWaveRT*>(object);
    return STATUS_SUCCESS;
}

} // namespace zuvio::win
