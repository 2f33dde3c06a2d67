#include "tests/driver/image/kernel_standins.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zuvio::image {

namespace {

using Status = uint32_t;
// Codes returned to the image in NTSTATUS form: 0 is success, the 0xC... values are errors, and
// 0x80000005 is a warning after which the caller may still read a partial result.
constexpr Status kSuccess = 0;
constexpr Status kInvalidParameter = 0xC000000D;
constexpr Status kBufferTooSmall = 0xC0000023;
constexpr Status kBufferOverflow = 0x80000005;
constexpr Status kNameNotFound = 0xC0000034;

// Interface ids the image asks PortCls objects for (mingw-w64's portcls.h).
constexpr Guid kIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// PortQueryInterface compares these ids to decide which helper embedded in the port it hands out.
constexpr Guid kIidUnregisterSubdevice = {
    0x16738177, 0xE199, 0x41F9, {0x9A, 0x87, 0xAB, 0xB2, 0xA5, 0x43, 0x2F, 0x21}};
constexpr Guid kIidUnregisterPhysicalConnection = {
    0x6C38E231, 0x2A0D, 0x428D, {0x81, 0xF8, 0x07, 0xCC, 0x42, 0x8B, 0xB9, 0xA4}};

Kernel* gKernel = new Kernel();

// Host monotonic time in nanoseconds, used only to time spin lock holds taken from passive level.
// It is unrelated to the simulated nowMs.
uint64_t HostNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Reports a call made above the highest IRQL the routine allows, then lets the routine carry on.
// For example, a pool allocation at an IRQL above dispatch reports "ExAllocatePoolWithTag called
// at IRQL" followed by the level.
void NeedIrqlAtMost(uint8_t level, const char* routine) {
    if (gKernel->irql > level) {
        gKernel->Violation(std::string(routine) + " called at IRQL " +
                           std::to_string(gKernel->irql));
    }
}

// The length field counts bytes, so it is halved to get characters: length 10 gives 5 characters.
// No terminator is needed, and a null string or null buffer gives an empty string.
std::u16string FromUnicode(const UnicodeString* s) {
    if (s == nullptr || s->buffer == nullptr) return {};
    return std::u16string(s->buffer, s->length / 2);
}

// Reads and writes a T at a byte offset inside an opaque Windows structure through memcpy, so the
// offset needs no alignment and no struct definition.
template <typename T> T Field(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return v;
}
template <typename T> void SetField(void* base, size_t offset, T v) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof(T));
}

// Calls slot `index` of a COM object's vtable.
template <typename R, typename... A> R CallSlot(void* object, int index, A... args) {
    // The object's first word is its vtable pointer. The called function receives the object
    // itself as its first argument, as every COM method does.
    void** vtable = *static_cast<void***>(object);
    using Fn = R(ZUVIO_MSABI*)(void*, A...);
    return reinterpret_cast<Fn>(vtable[index])(object, args...);
}

} // namespace

// [SECTION] PortCls objects

struct FakePort;
// A helper interface embedded in a FakePort, with its own vtable and a back-pointer.
// QueryInterface, AddRef and Release on it forward to the port, so holding a helper keeps the
// whole port alive.
struct Unregisterer {
    void** vtable;
    FakePort* port;
};

struct FakePort {
    void** vtable;
    long references = 1;
    // Set by PortInit and cleared by DropSubdevice. While it is non-null, the port owns one
    // reference on this miniport.
    void* miniport = nullptr;
    Unregisterer subdevice;
    Unregisterer connection;
};

namespace {

// PortCls lets go of a filter's miniport when the filter's subdevice is
// dropped (unregistered, or the device removed); that breaks the cycle of a
// miniport that holds its port.
void DropSubdevice(FakePort* port);

ZUVIO_MSABI uint32_t PortAddRef(FakePort* self) {
    return ++self->references;
}
// On reaching zero, releases the miniport if it is still held (slot 2 is Release). It then unlinks
// the port from the kernel's set and lowers liveObjects, so leak checks no longer count it.
ZUVIO_MSABI uint32_t PortRelease(FakePort* self) {
    const long left = --self->references;
    if (left == 0) {
        if (self->miniport != nullptr) CallSlot<uint32_t>(self->miniport, 2);
        gKernel->ports.erase(self);
        delete self;
        --gKernel->liveObjects;
    }
    return left;
}
// Each match hands out a reference counted on the port, which the caller must Release. Unknown ids
// set *out to null and return kInvalidParameter.
ZUVIO_MSABI Status PortQueryInterface(FakePort* self, const Guid* iid, void** out) {
    if (*iid == kIidUnregisterSubdevice) {
        *out = &self->subdevice;
    } else if (*iid == kIidUnregisterPhysicalConnection) {
        *out = &self->connection;
    } else if (*iid == kIidUnknown) {
        *out = self;
    } else {
        *out = nullptr;
        return kInvalidParameter;
    }
    PortAddRef(self);
    return kSuccess;
}
// Stores and AddRefs the miniport before calling its Init, passing the port itself last so the
// miniport can keep it. That port–miniport cycle is what DropSubdevice breaks.
ZUVIO_MSABI Status PortInit(FakePort* self, void* device, void* irp, void* miniport, void* adapter,
                            void* resources) {
    (void)device;
    (void)irp;
    NeedIrqlAtMost(kPassiveLevel, "IPort::Init");
    self->miniport = miniport;
    CallSlot<uint32_t>(miniport, 1); // AddRef
    // IMiniportWaveRT::Init and IMiniportTopology::Init are both slot 5.
    return CallSlot<Status, void*, void*, void*>(miniport, 5, adapter, resources, self);
}
// Device properties and registry keys are not offered here; both calls fail without writing their
// out parameters.
ZUVIO_MSABI Status PortGetDeviceProperty(FakePort*, int, uint32_t, void*, uint32_t*) {
    return kInvalidParameter;
}
ZUVIO_MSABI Status PortNewRegistryKey(FakePort*, void**, void*, uint32_t, uint32_t, void*, void*,
                                      uint32_t, void*) {
    return kInvalidParameter;
}
// Slot order is the IPort layout the image calls through: the three IUnknown methods, then Init,
// GetDeviceProperty and NewRegistryKey.
void* gPortVtable[] = {
    reinterpret_cast<void*>(PortQueryInterface),    reinterpret_cast<void*>(PortAddRef),
    reinterpret_cast<void*>(PortRelease),           reinterpret_cast<void*>(PortInit),
    reinterpret_cast<void*>(PortGetDeviceProperty), reinterpret_cast<void*>(PortNewRegistryKey)};

// The helpers share the port's reference count and interfaces, so a query on a helper can return
// the port or the other helper.
ZUVIO_MSABI Status HelperQueryInterface(Unregisterer* self, const Guid* iid, void** out) {
    return PortQueryInterface(self->port, iid, out);
}
ZUVIO_MSABI uint32_t HelperAddRef(Unregisterer* self) {
    return PortAddRef(self->port);
}
ZUVIO_MSABI uint32_t HelperRelease(Unregisterer* self) {
    return PortRelease(self->port);
}
// Removes the first registration found for this helper's port and drops it; a port with no
// registration gets kInvalidParameter. It returns right after erase, so the invalidated iterator
// is never advanced.
ZUVIO_MSABI Status UnregisterSubdevice(Unregisterer* self, void*, void*) {
    NeedIrqlAtMost(kPassiveLevel, "UnregisterSubdevice");
    auto& list = gKernel->subdevices;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->port != self->port) continue;
        list.erase(it);
        DropSubdevice(self->port);
        return kSuccess;
    }
    return kInvalidParameter;
}
// Succeeds without checking its arguments and only counts the call, so tests can compare
// unregistrations with registrations.
ZUVIO_MSABI Status UnregisterConnection(Unregisterer*, void*, void*, uint32_t, void*, uint32_t) {
    ++gKernel->connectionsUnregistered;
    return kSuccess;
}
// Fills both of the connection helper's trailing slots and always fails.
ZUVIO_MSABI Status UnregisterExternal(Unregisterer*, void*, void*, uint32_t, void*, uint32_t) {
    return kInvalidParameter;
}
// Clears the miniport field before releasing it, so a later PortRelease on this port does not
// release the miniport a second time. It then gives back the registration reference, which may
// delete the port.
void DropSubdevice(FakePort* port) {
    void* miniport = port->miniport;
    port->miniport = nullptr;
    if (miniport != nullptr) CallSlot<uint32_t>(miniport, 2);
    PortRelease(port); // the registration's reference
}

// Slots are the three IUnknown methods plus one unregister method. The connection helper's three
// unregister slots follow in the same way, and only the first succeeds.
void* gSubdeviceVtable[] = {
    reinterpret_cast<void*>(HelperQueryInterface), reinterpret_cast<void*>(HelperAddRef),
    reinterpret_cast<void*>(HelperRelease), reinterpret_cast<void*>(UnregisterSubdevice)};
void* gConnectionVtable[] = {
    reinterpret_cast<void*>(HelperQueryInterface), reinterpret_cast<void*>(HelperAddRef),
    reinterpret_cast<void*>(HelperRelease),        reinterpret_cast<void*>(UnregisterConnection),
    reinterpret_cast<void*>(UnregisterExternal),   reinterpret_cast<void*>(UnregisterExternal)};

// IPortWaveRTStream: the buffer pages of one stream.
struct FakePortStream {
    void** vtable;
    long references = 1;
};
// Answers every interface id with the stream itself and adds a reference.
ZUVIO_MSABI Status StreamQueryInterface(FakePortStream* self, const Guid*, void** out) {
    *out = self;
    ++self->references;
    return kSuccess;
}
ZUVIO_MSABI uint32_t StreamAddRef(FakePortStream* self) {
    return ++self->references;
}
// Mirrors PortRelease: on reaching zero it unlinks the stream from portStreams, deletes it and
// lowers liveObjects.
ZUVIO_MSABI uint32_t StreamRelease(FakePortStream* self) {
    const long left = --self->references;
    if (left == 0) {
        gKernel->portStreams.erase(self);
        delete self;
        --gKernel->liveObjects;
    }
    return left;
}
// Rounds the request up to whole 4096-byte pages (5000 becomes 8192; 0 still allocates 4096) and
// tracks the pages in mdlPages under a zeroed MDL. The MDL's byte count is the request minus
// mdlShortfall, floored at zero: 5000 bytes with a shortfall of 1000 reports 4000.
ZUVIO_MSABI void* AllocatePagesForMdl(FakePortStream*, int64_t highAddress, size_t bytes) {
    NeedIrqlAtMost(kPassiveLevel, "AllocatePagesForMdl");
    (void)highAddress;
    const size_t rounded = (bytes + 4095) / 4096 * 4096;
    void* pages = std::aligned_alloc(4096, rounded == 0 ? 4096 : rounded);
    std::memset(pages, 0x5A, rounded); // the pages hold garbage, as fresh memory does
    void* mdl = std::calloc(1, kMdlBytes);
    const uint32_t count =
        static_cast<uint32_t>(bytes > gKernel->mdlShortfall ? bytes - gKernel->mdlShortfall : 0);
    SetField<uint32_t>(mdl, kMdlByteCountOffset, count);
    gKernel->mdlPages[mdl] = pages;
    return mdl;
}
// Contiguous allocation always fails, returning no MDL.
ZUVIO_MSABI void* AllocateContiguousPagesForMdl(FakePortStream*, int64_t, int64_t, size_t) {
    return nullptr;
}
// Returns the pages recorded for the MDL, or null for an MDL not made here. Unmapping does
// nothing, since the pages stay valid until FreePagesFromMdl.
ZUVIO_MSABI void* MapAllocatedPages(FakePortStream*, void* mdl, int) {
    auto found = gKernel->mdlPages.find(mdl);
    return found == gKernel->mdlPages.end() ? nullptr : found->second;
}
ZUVIO_MSABI void UnmapAllocatedPages(FakePortStream*, void*, void*) {}
// Frees the pages and the MDL together and forgets them. An unknown MDL is reported and nothing is
// freed.
ZUVIO_MSABI void FreePagesFromMdl(FakePortStream*, void* mdl) {
    NeedIrqlAtMost(kPassiveLevel, "FreePagesFromMdl");
    auto found = gKernel->mdlPages.find(mdl);
    if (found == gKernel->mdlPages.end()) {
        gKernel->Violation("FreePagesFromMdl of an unknown MDL");
        return;
    }
    std::free(found->second);
    std::free(mdl);
    gKernel->mdlPages.erase(found);
}
// No physical layout is modelled: the page count and every page address are 0.
ZUVIO_MSABI uint32_t GetPhysicalPagesCount(FakePortStream*, void*) {
    return 0;
}
ZUVIO_MSABI int64_t GetPhysicalPageAddress(FakePortStream*, void*, uint32_t) {
    return 0;
}
// Slot order must follow the vtable the image calls: the three IUnknown methods, then the seven
// page-handling methods in this sequence.
void* gPortStreamVtable[] = {reinterpret_cast<void*>(StreamQueryInterface),
                             reinterpret_cast<void*>(StreamAddRef),
                             reinterpret_cast<void*>(StreamRelease),
                             reinterpret_cast<void*>(AllocatePagesForMdl),
                             reinterpret_cast<void*>(AllocateContiguousPagesForMdl),
                             reinterpret_cast<void*>(MapAllocatedPages),
                             reinterpret_cast<void*>(UnmapAllocatedPages),
                             reinterpret_cast<void*>(FreePagesFromMdl),
                             reinterpret_cast<void*>(GetPhysicalPagesCount),
                             reinterpret_cast<void*>(GetPhysicalPageAddress)};

// [SECTION] hal.dll and ntoskrnl.exe

ZUVIO_MSABI int64_t KeQueryPerformanceCounter(int64_t* frequency) {
    // The frequency is in ticks per second and is written only when the caller asks for it.
    if (frequency != nullptr) *frequency = static_cast<int64_t>(gKernel->frequency);
    // A timer interrupt that falls due while the caller runs below dispatch
    // level gets the processor now.
    if (gKernel->deliverTimersWhenPassive && gKernel->irql < kDispatchLevel && !gKernel->inTimer) {
        // The inTimer check keeps a timer routine that reads the counter from starting another
        // round of timers.
        RunDueTimers();
    }
    // Derives the count from simulated milliseconds: nowMs 250 at frequency 10,000,000 gives
    // 2,500,000,000. It moves only when nowMs does.
    return static_cast<int64_t>(gKernel->nowMs * gKernel->frequency / 1000);
}

// Records "component/level format" with the raw format string; the variadic arguments are never
// formatted.
ZUVIO_MSABI uint32_t DbgPrintEx(uint32_t component, uint32_t level, const char* format, ...) {
    gKernel->debugPrints.push_back(std::to_string(component) + "/" + std::to_string(level) + " " +
                                   format);
    return 0;
}
// A zero-byte request gets a 1-byte block. The tag is kept so ExFreePoolWithTag can check it, and
// poolAllocations counts every call.
ZUVIO_MSABI void* ExAllocatePoolWithTag(int type, size_t bytes, uint32_t tag) {
    NeedIrqlAtMost(kDispatchLevel, "ExAllocatePoolWithTag");
    (void)type;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    std::memset(block, 0xCD, bytes); // pool memory is not zeroed
    gKernel->pool[block] = tag;
    ++gKernel->poolAllocations;
    return block;
}
// A block not from the pool is reported and left alone. A tag mismatch is reported, but the block
// is still freed.
ZUVIO_MSABI void ExFreePoolWithTag(void* block, uint32_t tag) {
    NeedIrqlAtMost(kDispatchLevel, "ExFreePoolWithTag");
    auto found = gKernel->pool.find(block);
    if (found == gKernel->pool.end()) {
        gKernel->Violation("ExFreePoolWithTag of a block not from the pool");
        return;
    }
    if (found->second != tag) gKernel->Violation("ExFreePoolWithTag with another tag");
    gKernel->pool.erase(found);
    std::free(block);
}
// The handle given to the image is the Timer itself, which is also its key in timers.
ZUVIO_MSABI void* ExAllocateTimer(void* routine, void* context, uint32_t) {
    NeedIrqlAtMost(kDispatchLevel, "ExAllocateTimer");
    auto* timer = new Timer{routine, context};
    gKernel->timers[timer] = timer;
    return timer;
}
// The due time is in 100 ns units, and a negative value is relative: -50,000 is 5 ms, giving dueMs
// = nowMs + 5. Sub-millisecond and non-negative due times become 1 ms, so the timer is never due
// before nowMs advances. A zero period means one-shot. Returns whether the timer was already
// active.
ZUVIO_MSABI uint8_t ExSetTimer(void* handle, int64_t due, int64_t period, void*) {
    NeedIrqlAtMost(kDispatchLevel, "ExSetTimer");
    auto found = gKernel->timers.find(handle);
    if (found == gKernel->timers.end()) {
        gKernel->Violation("ExSetTimer on an unknown timer");
        return 0;
    }
    Timer* timer = found->second;
    const bool was = timer->active;
    const uint64_t dueMs = due < 0 ? uint64_t(-due) / 10000 : 1;
    timer->active = true;
    timer->dueMs = gKernel->nowMs + (dueMs == 0 ? 1 : dueMs);
    timer->periodMs = uint64_t(period) / 10000;
    return was;
}
// Unlike set and delete, an unknown handle here returns 0 without a report.
ZUVIO_MSABI uint8_t ExCancelTimer(void* handle, void*) {
    NeedIrqlAtMost(kDispatchLevel, "ExCancelTimer");
    auto found = gKernel->timers.find(handle);
    if (found == gKernel->timers.end()) return 0;
    const bool was = found->second->active;
    found->second->active = false;
    return was;
}
// Deletes the timer at once whatever cancel says. Only a waiting delete is restricted to passive
// level.
ZUVIO_MSABI uint8_t ExDeleteTimer(void* handle, uint8_t cancel, uint8_t wait, void*) {
    if (wait) NeedIrqlAtMost(kPassiveLevel, "ExDeleteTimer (waiting)");
    (void)cancel;
    auto found = gKernel->timers.find(handle);
    if (found == gKernel->timers.end()) {
        gKernel->Violation("ExDeleteTimer on an unknown timer");
        return 0;
    }
    delete found->second;
    gKernel->timers.erase(found);
    return 1;
}
// Records the reference string and returns a link that ends with a backslash and that reference.
// The link sits in a calloc'd buffer freed through RtlFreeUnicodeString, and liveLinks counts
// links not yet freed. Lengths are in bytes, and maximumLength includes the terminator.
ZUVIO_MSABI Status IoRegisterDeviceInterface(void* pdo, const Guid*, UnicodeString* reference,
                                             UnicodeString* link) {
    NeedIrqlAtMost(kPassiveLevel, "IoRegisterDeviceInterface");
    (void)pdo;
    const std::u16string ref = FromUnicode(reference);
    gKernel->interfaceReferences.push_back(ref);
    const std::u16string text = u"\\??\\ROOT#MEDIA#0000#{6994ad04}\\" + ref;
    auto* buffer = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
    std::memcpy(buffer, text.data(), text.size() * 2);
    link->buffer = buffer;
    link->length = static_cast<uint16_t>(text.size() * 2);
    link->maximumLength = static_cast<uint16_t>(text.size() * 2 + 2);
    ++gKernel->liveLinks;
    return kSuccess;
}
// Recovers the reference as the text after the link's last backslash (the whole text if there is
// none), so properties can be matched to registered references. The key is read as DEVPROPKEY: a
// 16-byte GUID followed by the 32-bit pid.
ZUVIO_MSABI Status IoSetDeviceInterfacePropertyData(UnicodeString* link, const void* key, uint32_t,
                                                    uint32_t, uint32_t type, uint32_t size,
                                                    void* data) {
    NeedIrqlAtMost(kPassiveLevel, "IoSetDeviceInterfacePropertyData");
    InterfaceProperty property;
    const std::u16string text = FromUnicode(link);
    property.reference = text.substr(text.rfind(u'\\') + 1);
    std::memcpy(&property.key, key, sizeof(Guid));
    property.pid = Field<uint32_t>(key, 16);
    property.type = type;
    property.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    gKernel->interfaceProperties.push_back(property);
    return kSuccess;
}
// Prints the bug check code and aborts the whole test process.
ZUVIO_MSABI void KeBugCheckEx(uint32_t code, uint64_t, uint64_t, uint64_t, uint64_t) {
    std::fprintf(stderr, "image bug check 0x%x\n", code);
    std::abort();
}
// No DPCs exist here, so only the caller's IRQL is checked.
ZUVIO_MSABI void KeFlushQueuedDpcs() {
    NeedIrqlAtMost(kPassiveLevel, "KeFlushQueuedDpcs");
}
ZUVIO_MSABI void KeInitializeMutex(void*, uint32_t) {}
ZUVIO_MSABI int32_t KeReleaseMutex(void*, uint8_t) {
    NeedIrqlAtMost(kDispatchLevel, "KeReleaseMutex");
    return 0;
}
// Counts signals per event address; waits never block, so this count is the only trace an event
// leaves.
ZUVIO_MSABI int32_t KeSetEvent(void* event, int32_t, uint8_t) {
    NeedIrqlAtMost(kDispatchLevel, "KeSetEvent");
    ++gKernel->eventSignals[event];
    return 0;
}
// A zero timeout is a poll and is allowed at any IRQL; any other or absent timeout counts as a
// wait and is limited to IRQL 1. The call always returns success at once.
ZUVIO_MSABI Status KeWaitForSingleObject(void*, int, int, uint8_t, int64_t* timeout) {
    if (timeout == nullptr || *timeout != 0) NeedIrqlAtMost(1, "KeWaitForSingleObject (waiting)");
    return kSuccess;
}
// Points at the caller's text without copying it. "abc" gives length 6 and maximumLength 8, while
// null text gives zero for both.
ZUVIO_MSABI void RtlInitUnicodeString(UnicodeString* s, const char16_t* text) {
    size_t n = 0;
    while (text != nullptr && text[n] != 0)
        ++n;
    s->buffer = const_cast<char16_t*>(text);
    s->length = static_cast<uint16_t>(n * 2);
    s->maximumLength = static_cast<uint16_t>(text ? n * 2 + 2 : 0);
}
// Checks room in bytes before copying. With length 6, maximumLength 10 and two characters
// appended, the result is length 10 and no terminator, since 12 exceeds 10. Null text appends
// nothing.
ZUVIO_MSABI Status RtlAppendUnicodeToString(UnicodeString* d, const char16_t* text) {
    size_t n = 0;
    while (text != nullptr && text[n] != 0)
        ++n;
    if (d->length + n * 2 > d->maximumLength) return kBufferTooSmall;
    std::memcpy(reinterpret_cast<uint8_t*>(d->buffer) + d->length, text, n * 2);
    d->length = static_cast<uint16_t>(d->length + n * 2);
    if (d->length + 2u <= d->maximumLength) d->buffer[d->length / 2] = 0;
    return kSuccess;
}
// Same rule as above, with the length taken from the source string instead of by scanning for a
// terminator.
ZUVIO_MSABI Status RtlAppendUnicodeStringToString(UnicodeString* d, const UnicodeString* s) {
    if (d->length + s->length > d->maximumLength) return kBufferTooSmall;
    std::memcpy(reinterpret_cast<uint8_t*>(d->buffer) + d->length, s->buffer, s->length);
    d->length = static_cast<uint16_t>(d->length + s->length);
    if (d->length + 2u <= d->maximumLength) d->buffer[d->length / 2] = 0;
    return kSuccess;
}
// Copies at most the destination's maximumLength; a null source empties the destination. A
// terminator is written only when room remains.
ZUVIO_MSABI void RtlCopyUnicodeString(UnicodeString* d, const UnicodeString* s) {
    const uint16_t n = s == nullptr ? 0 : std::min(d->maximumLength, s->length);
    if (n > 0) std::memcpy(d->buffer, s->buffer, n);
    d->length = n;
    if (n + 2u <= d->maximumLength) d->buffer[n / 2] = 0;
}
// Every non-null buffer freed here lowers liveLinks, the count that IoRegisterDeviceInterface
// raises.
ZUVIO_MSABI void RtlFreeUnicodeString(UnicodeString* s) {
    if (s->buffer != nullptr) {
        std::free(s->buffer);
        --gKernel->liveLinks;
    }
    s->buffer = nullptr;
    s->length = s->maximumLength = 0;
}
ZUVIO_MSABI Status ZwOpenKey(void** handle, uint32_t, void* attributes) {
    NeedIrqlAtMost(kPassiveLevel, "ZwOpenKey");
    // Reads ObjectName at byte 16 of the 64-bit OBJECT_ATTRIBUTES. The name is recorded even when
    // the open then fails because parametersKey is unset.
    const auto* name = Field<const UnicodeString*>(attributes, 16);
    gKernel->openedKeys.push_back(FromUnicode(name));
    if (!gKernel->parametersKey) return kNameNotFound;
    *handle = reinterpret_cast<void*>(0x4B45);
    // Every successful open returns the same fixed handle; openKeys counts opens not yet matched
    // by ZwClose.
    ++gKernel->openKeys;
    return kSuccess;
}
// Returns a known parameter in KEY_VALUE_PARTIAL_INFORMATION form: TitleIndex, Type, DataLength
// and 4 data bytes, 16 in all, whatever class is asked. An unknown name fails before resultLength
// is set. Under 12 bytes nothing is written; 12 to 15 bytes get the header and kBufferOverflow.
ZUVIO_MSABI Status ZwQueryValueKey(void*, UnicodeString* name, int, void* info, uint32_t length,
                                   uint32_t* resultLength) {
    NeedIrqlAtMost(kPassiveLevel, "ZwQueryValueKey");
    auto found = gKernel->parameters.find(FromUnicode(name));
    if (found == gKernel->parameters.end()) return kNameNotFound;
    *resultLength = 16;
    if (length < 12) return kBufferTooSmall;
    SetField<uint32_t>(info, 0, 0); // TitleIndex
    SetField<uint32_t>(info, 4, 4); // REG_DWORD
    SetField<uint32_t>(info, 8, 4);
    if (length < 16) return kBufferOverflow;
    SetField<uint32_t>(info, 12, found->second);
    return kSuccess;
}
ZUVIO_MSABI Status ZwClose(void*) {
    --gKernel->openKeys;
    return kSuccess;
}
// These wrappers give the image's C runtime imports the calling convention it uses.
ZUVIO_MSABI int Memcmp(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n);
}
ZUVIO_MSABI void* Memcpy(void* d, const void* s, size_t n) {
    return std::memcpy(d, s, n);
}
ZUVIO_MSABI void* Memset(void* d, int c, size_t n) {
    return std::memset(d, c, n);
}
// The lock word is 0 when free and 1 when held. The call raises to dispatch and returns the
// previous IRQL for KeReleaseSpinLock, and an acquire from passive level starts timing the hold.
ZUVIO_MSABI uint8_t KeAcquireSpinLockRaiseToDpc(uint64_t* lock) {
    NeedIrqlAtMost(kDispatchLevel, "KeAcquireSpinLockRaiseToDpc");
    if (*lock != 0) {
        // One processor, the holder cannot run again: on Windows this spins forever.
        gKernel->Violation("spin lock acquired while held (a processor spinning on itself)");
    }
    *lock = 1;
    const uint8_t old = gKernel->irql;
    gKernel->irql = kDispatchLevel;
    ++gKernel->spinAcquires;
    if (old == kPassiveLevel) gKernel->holdStartNs = HostNs();
    return old;
}
// Restores the caller's IRQL. A hold that began at passive level is appended to passiveHoldsNs in
// host nanoseconds.
ZUVIO_MSABI void KeReleaseSpinLock(uint64_t* lock, uint8_t old) {
    if (*lock == 0) gKernel->Violation("spin lock released while free");
    if (gKernel->irql != kDispatchLevel)
        gKernel->Violation("spin lock released below dispatch level");
    if (old == kPassiveLevel) gKernel->passiveHoldsNs.push_back(HostNs() - gKernel->holdStartNs);
    *lock = 0;
    gKernel->irql = old;
}

// [SECTION] portcls.sys

ZUVIO_MSABI Status PortClsDispatch(void*, void*) {
    // Every major function of the driver object lands here and succeeds without looking at the
    // IRP.
    return kSuccess;
}
ZUVIO_MSABI void PortClsUnload(void*) {
    // Records that the image's driver unload reached the unload routine installed below.
    gKernel->portClsUnloadCalled = true;
}
// When failInitializeAdapter is set, the call fails before storing anything. Otherwise it keeps
// AddDevice for the test to call, then fills all 28 MajorFunction entries (8 bytes each from
// kMajorFunctionOffset) and DriverUnload.
ZUVIO_MSABI Status PcInitializeAdapterDriver(uint8_t* driver, UnicodeString*, void* addDevice) {
    NeedIrqlAtMost(kPassiveLevel, "PcInitializeAdapterDriver");
    if (gKernel->failInitializeAdapter) return 0xC0000001;
    gKernel->addDevice = addDevice;
    for (int i = 0; i < 28; ++i)
        SetField<void*>(driver, kMajorFunctionOffset + i * 8,
                        reinterpret_cast<void*>(PortClsDispatch));
    SetField<void*>(driver, kDriverUnloadOffset, reinterpret_cast<void*>(PortClsUnload));
    return kSuccess;
}
// Keeps StartDevice and makes a zeroed device object whose extension is at least
// kPortClassExtensionBytes; ReleaseKernelObjects frees both.
ZUVIO_MSABI Status PcAddAdapterDevice(uint8_t*, void*, void* startDevice, uint32_t,
                                      uint32_t extra) {
    NeedIrqlAtMost(kPassiveLevel, "PcAddAdapterDevice");
    gKernel->startDevice = startDevice;
    auto* device = static_cast<uint8_t*>(std::calloc(1, kDeviceObjectBytes));
    void* extension =
        std::calloc(1, extra < kPortClassExtensionBytes ? kPortClassExtensionBytes : extra);
    SetField<void*>(device, kDeviceExtensionOffset, extension);
    gKernel->devices.push_back(device);
    return kSuccess;
}
// Reads the current stack location pointer from the IRP; byte 1 of that location is the minor
// function, and every minor is recorded. Minor 2 is the remove request.
ZUVIO_MSABI Status PcDispatchIrp(void*, uint8_t* irp) {
    const uint8_t* stack = Field<const uint8_t*>(irp, kIrpStackOffset);
    gKernel->pnpMinors.push_back(stack[1]);
    // PortCls itself drops the subdevices still registered when the device
    // is removed.
    if (stack[1] == 2) {
        // Drops registrations from the back, so the last registered goes first.
        while (!gKernel->subdevices.empty()) {
            FakePort* port = gKernel->subdevices.back().port;
            gKernel->subdevices.pop_back();
            DropSubdevice(port);
        }
    }
    return kSuccess;
}
ZUVIO_MSABI Status PcGetPhysicalDeviceObject(void*, void** pdo) {
    *pdo = reinterpret_cast<void*>(0x50D0);
    return kSuccess;
}
ZUVIO_MSABI Status PcNewPort(void** port, const Guid*) {
    NeedIrqlAtMost(kPassiveLevel, "PcNewPort");
    // When failPorts is set, the call fails with a fixed status. Otherwise the new port carries
    // one reference owned by the caller and counts toward liveObjects.
    if (gKernel->failPorts) return 0xC000009A;
    auto* created = new FakePort();
    gKernel->ports.insert(created);
    created->vtable = gPortVtable;
    created->subdevice = {gSubdeviceVtable, created};
    created->connection = {gConnectionVtable, created};
    ++gKernel->liveObjects;
    *port = created;
    return kSuccess;
}
ZUVIO_MSABI Status PcRegisterAdapterPowerManagement(void*, void*) {
    ++gKernel->powerRegistrations;
    return kSuccess;
}
// Records "name:pin->name:pin", such as "Wave:1->Topology:0". Each end is looked up among
// registered subdevices, with "?" for a port not registered, and each 16-bit character is narrowed
// to a char.
ZUVIO_MSABI Status PcRegisterPhysicalConnection(void*, void* from, uint32_t fromPin, void* to,
                                                uint32_t toPin) {
    NeedIrqlAtMost(kPassiveLevel, "PcRegisterPhysicalConnection");
    auto name = [](void* port) {
        for (const Subdevice& s : gKernel->subdevices)
            if (s.port == port) return std::string(s.name.begin(), s.name.end());
        return std::string("?");
    };
    gKernel->connections.push_back(name(from) + ":" + std::to_string(fromPin) + "->" + name(to) +
                                   ":" + std::to_string(toPin));
    return kSuccess;
}
// Adds the registration reference that DropSubdevice gives back. Registering the same port twice
// is accepted, and each UnregisterSubdevice removes one registration.
ZUVIO_MSABI Status PcRegisterSubdevice(void*, const char16_t* name, FakePort* port) {
    NeedIrqlAtMost(kPassiveLevel, "PcRegisterSubdevice");
    PortAddRef(port);
    gKernel->subdevices.push_back({name, port});
    return kSuccess;
}
ZUVIO_MSABI Status PcCreateContentMixed(uint32_t*, uint32_t, uint32_t* mixed) {
    *mixed = 0;
    return kSuccess;
}
ZUVIO_MSABI void PcDestroyContent(uint32_t) {}

struct StandIn {
    const char* dll;
    const char* name;
    void* address;
};

#define ZUVIO_STANDIN(dll, name)                                                                   \
    { dll, #name, reinterpret_cast<void*>(name) }
// Lookups scan in order and take the first match. The mem* entries are written out because their
// exported names differ from the wrappers.
const StandIn kStandIns[] = {
    ZUVIO_STANDIN("hal.dll", KeQueryPerformanceCounter),
    ZUVIO_STANDIN("ntoskrnl.exe", KeQueryPerformanceCounter),
    ZUVIO_STANDIN("ntoskrnl.exe", DbgPrintEx),
    ZUVIO_STANDIN("ntoskrnl.exe", ExAllocatePoolWithTag),
    ZUVIO_STANDIN("ntoskrnl.exe", ExFreePoolWithTag),
    ZUVIO_STANDIN("ntoskrnl.exe", ExAllocateTimer),
    ZUVIO_STANDIN("ntoskrnl.exe", ExSetTimer),
    ZUVIO_STANDIN("ntoskrnl.exe", ExCancelTimer),
    ZUVIO_STANDIN("ntoskrnl.exe", ExDeleteTimer),
    ZUVIO_STANDIN("ntoskrnl.exe", IoRegisterDeviceInterface),
    ZUVIO_STANDIN("ntoskrnl.exe", IoSetDeviceInterfacePropertyData),
    ZUVIO_STANDIN("ntoskrnl.exe", KeBugCheckEx),
    ZUVIO_STANDIN("ntoskrnl.exe", KeFlushQueuedDpcs),
    ZUVIO_STANDIN("ntoskrnl.exe", KeInitializeMutex),
    ZUVIO_STANDIN("ntoskrnl.exe", KeReleaseMutex),
    ZUVIO_STANDIN("ntoskrnl.exe", KeSetEvent),
    ZUVIO_STANDIN("ntoskrnl.exe", KeWaitForSingleObject),
    ZUVIO_STANDIN("ntoskrnl.exe", RtlInitUnicodeString),
    ZUVIO_STANDIN("ntoskrnl.exe", RtlAppendUnicodeToString),
    ZUVIO_STANDIN("ntoskrnl.exe", RtlAppendUnicodeStringToString),
    ZUVIO_STANDIN("ntoskrnl.exe", RtlCopyUnicodeString),
    ZUVIO_STANDIN("ntoskrnl.exe", RtlFreeUnicodeString),
    ZUVIO_STANDIN("ntoskrnl.exe", ZwOpenKey),
    ZUVIO_STANDIN("ntoskrnl.exe", ZwQueryValueKey),
    ZUVIO_STANDIN("ntoskrnl.exe", ZwClose),
    {"ntoskrnl.exe", "memcmp", reinterpret_cast<void*>(Memcmp)},
    {"ntoskrnl.exe", "memcpy", reinterpret_cast<void*>(Memcpy)},
    {"ntoskrnl.exe", "memmove", reinterpret_cast<void*>(Memcpy)},
    {"ntoskrnl.exe", "memset", reinterpret_cast<void*>(Memset)},
    ZUVIO_STANDIN("ntoskrnl.exe", KeAcquireSpinLockRaiseToDpc),
    ZUVIO_STANDIN("ntoskrnl.exe", KeReleaseSpinLock),
    ZUVIO_STANDIN("portcls.sys", PcInitializeAdapterDriver),
    ZUVIO_STANDIN("portcls.sys", PcAddAdapterDevice),
    ZUVIO_STANDIN("portcls.sys", PcDispatchIrp),
    ZUVIO_STANDIN("portcls.sys", PcGetPhysicalDeviceObject),
    ZUVIO_STANDIN("portcls.sys", PcNewPort),
    ZUVIO_STANDIN("portcls.sys", PcRegisterAdapterPowerManagement),
    ZUVIO_STANDIN("portcls.sys", PcRegisterPhysicalConnection),
    ZUVIO_STANDIN("portcls.sys", PcRegisterSubdevice),
    ZUVIO_STANDIN("portcls.sys", PcCreateContentMixed),
    ZUVIO_STANDIN("portcls.sys", PcDestroyContent),
};
#undef ZUVIO_STANDIN

} // namespace

// The reference becomes invalid after ResetKernel replaces the Kernel.
Kernel& TheKernel() {
    return *gKernel;
}

// Device objects go first, then pool blocks, timers, MDLs, ports and streams are freed directly.
// No Release runs, so no miniport reference is given back, and the fresh Kernel starts empty.
void ResetKernel() {
    ReleaseKernelObjects();
    // What a case left behind (a case that checks for leaks looks first).
    Kernel& k = *gKernel;
    for (auto& [block, tag] : k.pool)
        std::free(block);
    for (auto& [handle, timer] : k.timers)
        delete timer;
    for (auto& [mdl, pages] : k.mdlPages) {
        std::free(pages);
        std::free(mdl);
    }
    for (FakePort* port : k.ports)
        delete port;
    for (void* stream : k.portStreams)
        delete static_cast<FakePortStream*>(stream);
    delete gKernel;
    gKernel = new Kernel();
}

void ReleaseKernelObjects() {
    // Frees each device extension before its device object, since the extension pointer is read
    // from the device.
    for (uint8_t* device : gKernel->devices) {
        std::free(Field<void*>(device, kDeviceExtensionOffset));
        std::free(device);
    }
    gKernel->devices.clear();
}

void* ResolveStandIn(const std::string& dll, const std::string& name) {
    for (const StandIn& s : kStandIns) {
        if (dll == s.dll && name == s.name) return s.address;
    }
    return nullptr;
}

// Returns null before the port's Init or after its subdevice is dropped.
void* MiniportOf(FakePort* port) {
    return port->miniport;
}

// The stream starts with one reference for the caller and counts toward liveObjects until its last
// release.
void* NewPortStream() {
    auto* stream = new FakePortStream{gPortStreamVtable};
    gKernel->portStreams.insert(stream);
    ++gKernel->liveObjects;
    return stream;
}

// Same lookup as MapAllocatedPages, for tests that need an MDL's memory; returns null for an MDL
// not made here.
void* PagesOf(void* mdl) {
    auto found = gKernel->mdlPages.find(mdl);
    return found == gKernel->mdlPages.end() ? nullptr : found->second;
}

void RunDueTimers() {
    Kernel& k = *gKernel;
    // A timer routine that reaches this again, through KeQueryPerformanceCounter or StepMs,
    // returns here without running anything.
    if (k.inTimer) return;
    // Copy: a routine may cancel or re-arm timers.
    std::vector<Timer*> due;
    for (auto& [handle, timer] : k.timers) {
        if (timer->active && timer->dueMs <= k.nowMs) due.push_back(timer);
    }
    for (Timer* timer : due) {
        // Skips a timer deleted or cancelled by an earlier routine in this pass. A deleted Timer
        // is only looked up as a key and never read.
        if (k.timers.count(timer) == 0 || !timer->active) continue;
        // A one-shot timer is deactivated before its routine runs, so the routine may re-arm it. A
        // periodic timer is rescheduled from now: period 10 at nowMs 37 is next due at 47, so
        // missed periods do not pile up.
        if (timer->periodMs == 0) {
            timer->active = false;
        } else {
            timer->dueMs = k.nowMs + timer->periodMs;
        }
        // Routines run at dispatch level with the caller's IRQL restored afterwards; a routine
        // that leaves the IRQL changed is reported.
        const uint8_t before = k.irql;
        k.irql = kDispatchLevel;
        k.inTimer = true;
        using Routine = void(ZUVIO_MSABI*)(void*, void*);
        reinterpret_cast<Routine>(timer->routine)(timer, timer->context);
        k.inTimer = false;
        if (k.irql != kDispatchLevel) k.Violation("timer routine returned at another IRQL");
        k.irql = before;
    }
}

void StepMs() {
    // Each call advances simulated time by exactly 1 ms, and any timers due at the new time run
    // before it returns.
    ++gKernel->nowMs;
    RunDueTimers();
}

} // namespace zuvio::image
