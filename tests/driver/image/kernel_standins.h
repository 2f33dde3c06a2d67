// Recording stand-ins of the kernel routines the cable driver's image imports
// (ntoskrnl.exe, hal.dll, portcls.sys), with the PortCls objects they hand out
// (ports, port streams, subdevice and connection unregistration) and a
// simulated IRQL: every routine checks the level the kernel demands of its
// callers, the spin-lock routines raise and restore it, and timer routines run
// at dispatch level. A violation is recorded, never fatal, so a test can list
// them.
//
// Single-threaded: the test drives the image from one thread; "preemption" by
// a timer routine is simulated by running due timers when the image asks the
// time at passive level (see DeliverTimersWhenPassive).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#define ZUVIO_MSABI __attribute__((ms_abi))

namespace zuvio::image {

constexpr uint8_t kPassiveLevel = 0;
constexpr uint8_t kDispatchLevel = 2;

// Windows layouts the stand-ins fill in (x64, as the mingw-w64 DDK lays them out).
struct UnicodeString {
    uint16_t length;
    uint16_t maximumLength;
    uint32_t pad;
    char16_t* buffer;
};
static_assert(sizeof(UnicodeString) == 16);

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const Guid&) const = default;
};

// PortCls's property request and the descriptor parts the tests walk.
struct PropertyItem {
    const Guid* set;
    uint32_t id;
    uint32_t flags;
    void* handler; // NTSTATUS (ms_abi *)(PropertyRequest*)
};
struct PropertyRequest {
    void* majorTarget;
    void* minorTarget;
    uint32_t node;
    uint32_t pad0;
    const PropertyItem* item;
    uint32_t verb;
    uint32_t instanceSize;
    void* instance;
    uint32_t valueSize;
    uint32_t pad1;
    void* value;
    void* irp;
};
static_assert(sizeof(PropertyRequest) == 72);

constexpr size_t kDriverObjectBytes = 336;
constexpr size_t kDriverUnloadOffset = 104;
constexpr size_t kMajorFunctionOffset = 112;
constexpr size_t kDeviceObjectBytes = 328;
constexpr size_t kDeviceExtensionOffset = 64;
constexpr size_t kIrpBytes = 208;
constexpr size_t kIrpStackOffset = 184;
constexpr size_t kMdlBytes = 48;
constexpr size_t kMdlByteCountOffset = 40;
constexpr uint32_t kPortClassExtensionBytes = 512;

struct Timer {
    void* routine = nullptr; // void (ms_abi *)(void* timer, void* context)
    void* context = nullptr;
    bool active = false;
    uint64_t dueMs = 0;
    uint64_t periodMs = 0;
};

struct FakePort;

struct Subdevice {
    std::u16string name;
    FakePort* port;
};

struct InterfaceProperty {
    std::u16string reference; // the subdevice the interface belongs to
    Guid key;
    uint32_t pid;
    uint32_t type;
    std::vector<uint8_t> data;
};

struct Kernel {
    // The simulated processor.
    uint8_t irql = kPassiveLevel;
    uint64_t nowMs = 0;
    uint64_t frequency = 3'579'545; // not a multiple of 10 MHz, as the ACPI timer
    bool deliverTimersWhenPassive = false;
    bool inTimer = false;
    std::vector<std::string> violations;

    // Pool: live blocks by address, with their tags.
    std::map<void*, uint32_t> pool;
    size_t poolAllocations = 0;
    std::map<void*, Timer*> timers;
    size_t spinAcquires = 0;
    uint64_t holdStartNs = 0;
    // Host time each lock taken at passive level was held (the outermost lock
    // of a position query or state change), in nanoseconds.
    std::vector<uint64_t> passiveHoldsNs;
    std::map<void*, uint64_t> eventSignals;

    // Registry: whether the parameters key exists, and its DWORD values.
    bool parametersKey = true;
    std::map<std::u16string, uint32_t> parameters = {{u"DoNotCreateDataFiles", 1},
                                                     {u"DisableToneGenerator", 0}};
    int openKeys = 0;
    std::vector<std::u16string> openedKeys;

    // PortCls.
    uint8_t* driverObject = nullptr;
    void* addDevice = nullptr;
    void* startDevice = nullptr;
    bool portClsUnloadCalled = false;
    std::vector<uint8_t*> devices;
    std::vector<Subdevice> subdevices;
    std::vector<std::string> connections; // "from:pin->to:pin"
    size_t connectionsUnregistered = 0;
    std::vector<std::u16string> interfaceReferences;
    std::vector<InterfaceProperty> interfaceProperties;
    int powerRegistrations = 0;
    std::vector<uint8_t> pnpMinors;
    std::vector<std::string> debugPrints;
    std::set<FakePort*> ports;
    std::set<void*> portStreams;
    bool failPorts = false;             // PcNewPort fails
    bool failInitializeAdapter = false; // PcInitializeAdapterDriver fails
    int liveObjects = 0;                // ports and port streams not yet released
    int liveLinks = 0;                  // symbolic-link strings not yet freed
    std::map<void*, void*> mdlPages;    // MDL -> pages
    uint32_t mdlShortfall = 0;          // bytes the next MDLs lack

    void Violation(const std::string& what) { violations.push_back(what); }
};

// The one kernel the stand-ins act on (reset between cases).
Kernel& TheKernel();
void ResetKernel();
// Frees what the stand-ins hold for a finished case (devices, driver object).
void ReleaseKernelObjects();

// The stand-in for an import, or nullptr.
void* ResolveStandIn(const std::string& dll, const std::string& name);

// The PortCls port object a subdevice registered, and the miniport its Init
// received (the image's object).
void* MiniportOf(FakePort* port);

// A port stream for NewStream; Release drops it.
void* NewPortStream();
// The pages behind an MDL the port stream handed out.
void* PagesOf(void* mdl);

// Runs the timers that are due at the current time, at dispatch level.
void RunDueTimers();
// One millisecond of simulated time: the clock moves, due timers run.
void StepMs();

} // namespace zuvio::image
