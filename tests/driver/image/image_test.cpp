// The cable driver's real image, ZuvioVirtualCable.sys as the mingw-w64 build
// links it, run in a user-mode loader: its imports are bound to recording
// stand-ins of ntoskrnl, hal and portcls (kernel_standins.h) that keep a
// simulated IRQL. The cases start the driver, stream a tone from the speaker to
// the microphone in event and polled mode, send malformed property requests,
// remove the device and unload, and check what the stand-ins saw.
//
// Cases that may fault or hang run in a child process, so that a crash or a
// processor spinning on its own lock is reported as that case's failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/driver/image/kernel_standins.h"
#include "tests/driver/image/pe_image.h"

namespace zuvio::image {
namespace {

using DriverEntryFn = uint32_t(ZUVIO_MSABI*)(void* driver, UnicodeString* path);
using AddDeviceFn = uint32_t(ZUVIO_MSABI*)(void* driver, void* pdo);
using StartDeviceFn = uint32_t(ZUVIO_MSABI*)(void* device, void* irp, void* resources);
using DispatchFn = uint32_t(ZUVIO_MSABI*)(void* device, void* irp);
using UnloadFn = void(ZUVIO_MSABI*)(void* driver);
using HandlerFn = uint32_t(ZUVIO_MSABI*)(PropertyRequest* request);

// Status words as the image returns them, compared raw with the handlers' uint32 results.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kBufferTooSmall = 0xC0000023;
constexpr uint32_t kNoMatch = 0xC0000272;
// Verb flags; their OR, 0x203, is the access word the basic-support reply carries.
constexpr uint32_t kVerbGet = 1, kVerbSet = 2, kVerbBasicSupport = 0x200;

// Property set identifiers. FindItem compares them by value with the set each property item points
// to.
constexpr Guid kSetPin = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0, 0}};
constexpr Guid kSetAudio = {0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0, 0}};
constexpr Guid kSetJack = {
    0x4509F757, 0x2D46, 0x4637, {0x8E, 0x62, 0xCE, 0x7D, 0xB9, 0x44, 0xF5, 0x7B}};
constexpr Guid kSetEngine = {
    0x3A2F82DC, 0x886F, 0x4BAA, {0x9E, 0xB4, 0x08, 0x2B, 0x90, 0x25, 0xC5, 0x36}};
constexpr Guid kSetLoopback = {
    0xB3648BC8, 0x5B91, 0x468A, {0xB9, 0x4D, 0xF4, 0x64, 0x12, 0x50, 0x91, 0x7C}};
constexpr Guid kSetModule = {
    0xC034FDB0, 0xFF75, 0x47C8, {0xAA, 0x3C, 0xEE, 0x46, 0x71, 0x6B, 0x50, 0xC6}};
constexpr Guid kSetPosture = {
    0xA3FB7B0D, 0x474E, 0x4F51, {0xA3, 0x79, 0x51, 0x28, 0x2D, 0xD4, 0xFA, 0x8F}};
constexpr Guid kSetResourceManagement = {
    0x0D2C5F41, 0x45E4, 0x4DE2, {0x87, 0x05, 0x1C, 0x93, 0xC1, 0xD3, 0x6B, 0x54}};
// Property ids, meaningful only together with their set.
constexpr uint32_t kModuleCommand = 2;
constexpr uint32_t kPostureOrientation = 1;
constexpr uint32_t kResourceGroup = 0;
constexpr uint32_t kEngineDeviceFormat = 4;
constexpr uint32_t kEngineBufferSizeRange = 7;
// A set that no handler serves, used to check how the handlers answer an unknown set.
constexpr Guid kUnknownSet = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr uint32_t kPinProposedFormat = 14;
constexpr uint32_t kAudioVolume = 4;
constexpr uint32_t kJackDescription = 1;
constexpr uint32_t kEngineSupportedFormats = 5;
constexpr uint32_t kLoopbackTapPoint = 0;

// The image the build made, or another one named by ZUVIO_DRIVER_IMAGE (to try
// an older or deliberately broken build against these cases).
std::string ImagePath() {
    // An empty variable counts as unset, so the path built into the test is used.
    const char* path = std::getenv("ZUVIO_DRIVER_IMAGE");
    return path != nullptr && *path != 0 ? path : ZUVIO_DRIVER_IMAGE;
}

// Reads a T at a byte offset through memcpy, so alignment does not matter. There is no bounds
// check, so offset + sizeof(T) must lie within the object.
template <typename T> T Field(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return v;
}

// Takes the object's first pointer-sized word as its vtable and calls entry index with the object
// as the first argument. R and A must match the slot's real signature, because nothing checks
// them.
template <typename R, typename... A> R CallSlot(void* object, int index, A... args) {
    void** vtable = *static_cast<void***>(object);
    using Fn = R(ZUVIO_MSABI*)(void*, A...);
    return reinterpret_cast<Fn>(vtable[index])(object, args...);
}

// A KSDATAFORMAT + WAVEFORMATEXTENSIBLE, 16-bit PCM.
std::vector<uint8_t> DataFormat(uint16_t channels, uint32_t rate) {
    // Same layout as the unit tests' helper, but word 0 is always 104; a format that claims more
    // than it holds is made by truncating the result.
    std::vector<uint8_t> b(104, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const uint8_t audio[16] = {0x61, 0x75, 0x64, 0x73, 0, 0,    0x10, 0,
                               0x80, 0,    0,    0xAA, 0, 0x38, 0x9B, 0x71};
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    const uint8_t waveEx[16] = {0x81, 0x9F, 0x58, 0x05, 0x56, 0xC3, 0xCE, 0x11,
                                0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A};
    put32(0, 104);
    put32(8, channels * 2u);
    std::memcpy(b.data() + 16, audio, 16);
    std::memcpy(b.data() + 32, pcm, 16);
    std::memcpy(b.data() + 48, waveEx, 16);
    put16(64, 0xFFFE);
    put16(66, channels);
    put32(68, rate);
    put32(72, rate * channels * 2);
    put16(76, static_cast<uint16_t>(channels * 2));
    put16(78, 16);
    put16(80, 22);
    put16(82, 16);
    put32(84, channels == 2 ? 0x3u : 0x4u);
    std::memcpy(b.data() + 88, pcm, 16);
    return b;
}

// `bytes` at the very end of a readable page, with an inaccessible page after
// it: a read or write past the end faults.
class GuardedBuffer {
  public:
    // Maps two pages, makes the second inaccessible, and places the bytes so their last byte ends
    // the first page. bytes must be at most 4096 long. An empty vector leaves Data() at the start
    // of the guard page, where any access faults.
    explicit GuardedBuffer(std::vector<uint8_t> bytes) {
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + 4096, 4096, PROT_NONE);
        data_ = base_ + 4096 - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    // Unmaps both pages, the guard page included.
    ~GuardedBuffer() { munmap(base_, 2 * 4096); }
    uint8_t* Data() const { return data_; }

  private:
    // Start of the mapping, kept for munmap.
    uint8_t* base_;
    // Where the bytes begin: 4096 − size bytes into the mapping.
    uint8_t* data_;
};

// Runs `body` in a child; its result word comes back through a pipe. A child
// that faults, aborts or runs past `seconds` is reported as such.
struct ChildResult {
    // True only when the child exited with status 0.
    bool finished = false;
    // Why the child did not finish, for the failure message.
    std::string how;
    // Empty if the child died before its single write.
    std::vector<int64_t> values;
};

// Forks a child that runs body under an alarm, writes the returned words in one write, and leaves
// through _exit, skipping the inherited destructors and exit handlers. The parent collects words
// until end of file, reaps the child and classifies its status. Because fork copies memory,
// anything body changes vanishes with the child.
ChildResult RunInChild(const std::function<std::vector<int64_t>()>& body, unsigned seconds = 30) {
    int fds[2];
    ChildResult result;
    if (pipe(fds) != 0) {
        result.how = "no pipe";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child only writes.
        close(fds[0]);
        // A hang becomes SIGALRM after the given seconds, which the parent reports below.
        alarm(seconds);
        const std::vector<int64_t> values = body();
        const size_t bytes = values.size() * sizeof(int64_t);
        // Exit code 3 marks a short write.
        if (write(fds[1], values.data(), bytes) != static_cast<ssize_t>(bytes)) _exit(3);
        _exit(0);
    }
    // The parent must drop its own write end, or read would never see end of file.
    close(fds[1]);
    int64_t value;
    // Only whole 8-byte words are kept; a trailing partial word is dropped.
    while (read(fds[0], &value, sizeof(value)) == sizeof(value))
        result.values.push_back(value);
    close(fds[0]);
    int status = 0;
    // Reaped only after the pipe is drained, so a child writing more than the pipe holds cannot
    // block on its write.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.finished = true;
    } else if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // SIGALRM means the alarm fired, so the child is reported as hung.
        result.how = sig == SIGALRM ? "hung (a processor spinning on a lock it holds?)"
                                    : std::string("killed by signal ") + strsignal(sig);
    } else {
        result.how = "exit code " + std::to_string(WEXITSTATUS(status));
    }
    return result;
}

// Loads the image fresh for each test and drives it in the order the system would: Entry, Start,
// PnP removal, Unload. Each helper calls the image through a routine pointer the image registered,
// so the order matters.
class DriverImage : public testing::Test {
  protected:
    // Virtual so that a derived fixture can load a different image.
    virtual std::string Path() const { return ImagePath(); }

    void SetUp() override {
        // Without the image file the test is skipped, not failed.
        if (!std::ifstream(Path()).good()) {
            GTEST_SKIP() << "the cable driver image was not built (" << Path()
                         << "): x86_64-w64-mingw32-g++ or the mingw-w64 DDK headers are missing "
                            "(make deps); nothing of the image was tested";
        }
        // Reset before loading, so every test starts with empty records.
        ResetKernel();
        std::string error;
        ASSERT_TRUE(image_.Load(Path(), ResolveStandIn, &error)) << error;
        // A zeroed driver object of the expected size; Entry fills in its dispatch and unload
        // pointers.
        driver_.assign(kDriverObjectBytes, 0);
        path_ = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ZuvioVirtualCable";
        // Both lengths count bytes, two per char16_t, with no terminator.
        registryPath_ = {static_cast<uint16_t>(path_.size() * 2),
                         static_cast<uint16_t>(path_.size() * 2), 0, path_.data()};
    }
    void TearDown() override { ReleaseKernelObjects(); }

    uint32_t Entry() {
        return reinterpret_cast<DriverEntryFn>(image_.Entry())(driver_.data(), &registryPath_);
    }
    // Needs Entry first, because addDevice is the routine the image registered there. The device
    // is the last one created and is kept for Pnp; the start passes no IRP and no resources.
    uint32_t Start() {
        Kernel& k = TheKernel();
        const uint32_t added = reinterpret_cast<AddDeviceFn>(k.addDevice)(
            driver_.data(), reinterpret_cast<void*>(0x50D0));
        if (added != kSuccess) return added;
        device_ = k.devices.back();
        return reinterpret_cast<StartDeviceFn>(k.startDevice)(device_, nullptr, nullptr);
    }
    // Builds an IRP whose current stack location, stored at kIrpStackOffset, holds major 0x1B and
    // the given minor. It sends the IRP through entry 0x1B of the major-function table, whose
    // entries are 8 bytes each. Needs Start to have set device_.
    uint32_t Pnp(uint8_t minor) {
        std::vector<uint8_t> irp(kIrpBytes, 0);
        std::vector<uint8_t> stack(72, 0);
        stack[0] = 0x1B; // IRP_MJ_PNP
        stack[1] = minor;
        uint8_t* location = stack.data();
        std::memcpy(irp.data() + kIrpStackOffset, &location, sizeof(location));
        auto dispatch = Field<DispatchFn>(driver_.data(), kMajorFunctionOffset + 0x1B * 8);
        return dispatch(device_, irp.data());
    }
    // Calls the unload routine the image stored in its driver object.
    void Unload() { Field<UnloadFn>(driver_.data(), kDriverUnloadOffset)(driver_.data()); }

    // The miniport behind the subdevice registered under name, or nullptr when there is none.
    void* Miniport(const std::u16string& name) {
        for (const Subdevice& s : TheKernel().subdevices)
            if (s.name == name) return MiniportOf(s.port);
        return nullptr;
    }

    // The property item for (set, id) in the filter's table, a pin's or a node's.
    const PropertyItem* FindItem(void* miniport, const Guid& set, uint32_t id) {
        // Gets the filter descriptor through slot 3 and gathers three kinds of automation tables:
        // the filter's at offset 8, each pin's, and each node's. Pins and nodes are stepped by the
        // entry sizes at offsets 16 and 32. The tables are searched in that order and the first
        // matching item wins; null tables are skipped.
        void* descriptor = nullptr;
        CallSlot<uint32_t, void**>(miniport, 3, &descriptor);
        std::vector<const void*> tables = {Field<const void*>(descriptor, 8)};
        const uint32_t pins = Field<uint32_t>(descriptor, 20);
        const auto* pin = Field<const uint8_t*>(descriptor, 24);
        for (uint32_t p = 0; p < pins; ++p)
            tables.push_back(Field<const void*>(pin + p * Field<uint32_t>(descriptor, 16), 16));
        const uint32_t nodes = Field<uint32_t>(descriptor, 36);
        const auto* node = Field<const uint8_t*>(descriptor, 40);
        for (uint32_t n = 0; n < nodes; ++n)
            tables.push_back(Field<const void*>(node + n * Field<uint32_t>(descriptor, 32), 8));
        for (const void* table : tables) {
            if (table == nullptr) continue;
            const uint32_t count = Field<uint32_t>(table, 4);
            const auto* items = Field<const PropertyItem*>(table, 8);
            for (uint32_t i = 0; i < count; ++i)
                if (*items[i].set == set && items[i].id == id) return &items[i];
        }
        return nullptr;
    }

    // The loaded image; its imports stay bound for as long as the fixture lives.
    PeImage image_;
    std::vector<uint8_t> driver_;
    // Owns the characters that registryPath_ points to, so it must outlive every call that reads
    // the path.
    std::u16string path_;
    UnicodeString registryPath_{};
    // Set by Start and used by Pnp.
    uint8_t* device_ = nullptr;
};

// Checks the mapping alone, without calling the driver: the subsystem, the relocations, one import
// by name, and section rights.
TEST_F(DriverImage, MapsAsANativeDriverWithEveryImportBound) {
    EXPECT_EQ(image_.Subsystem(), 1) << "native subsystem";
    EXPECT_NE(image_.RelocationDelta(), 0) << "loaded away from its preferred base";
    EXPECT_GT(image_.RelocationsApplied(), 0u);
    bool raises = false;
    for (const std::string& name : image_.Imports())
        raises |= name == "ntoskrnl.exe!KeAcquireSpinLockRaiseToDpc";
    EXPECT_TRUE(raises) << "the image takes its spin locks without raising IRQL";
    for (const ImageSection& s : image_.Sections())
        EXPECT_FALSE(s.execute && s.write) << s.name;
}

// One full life of the driver. Entry opens exactly one key, Start registers four subdevices and
// two connections, and removal unregisters them. Unload must then leave no object, pool block,
// timer or violation behind.
TEST_F(DriverImage, StartsRegistersItsTopologyAndUnloadsWithoutALeak) {
    Kernel& k = TheKernel();
    ASSERT_EQ(Entry(), kSuccess);
    ASSERT_NE(k.addDevice, nullptr);
    ASSERT_EQ(k.openedKeys.size(), 1u);
    EXPECT_EQ(k.openedKeys[0], path_ + u"\\Parameters");
    // openKeys counts keys still open, so zero means the Parameters key was closed again.
    EXPECT_EQ(k.openKeys, 0) << "the parameters key stays open";

    ASSERT_EQ(Start(), kSuccess);
    std::vector<std::u16string> names;
    for (const Subdevice& s : k.subdevices)
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"TopologySpeaker", u"WaveSpeaker",
                                                  u"TopologyMicIn", u"WaveMicIn"}));
    // Each connection reads as source filter and pin, then sink filter and pin.
    EXPECT_EQ(k.connections, (std::vector<std::string>{"WaveSpeaker:3->TopologySpeaker:0",
                                                       "TopologyMicIn:1->WaveMicIn:0"}));
    EXPECT_EQ(k.interfaceReferences, names);
    EXPECT_EQ(k.powerRegistrations, 1);
    // The render wave filter's packet-size constraints: 2 ms, two modes.
    ASSERT_EQ(k.interfaceProperties.size(), 1u);
    const InterfaceProperty& p = k.interfaceProperties[0];
    EXPECT_EQ(p.reference, u"WaveSpeaker");
    EXPECT_EQ(p.key.data1, 0x9404F781u);
    EXPECT_EQ(p.pid, 2u);
    ASSERT_EQ(p.data.size(), 64u);
    EXPECT_EQ(Field<uint32_t>(p.data.data(), 0), 20000u);
    EXPECT_EQ(Field<uint32_t>(p.data.data(), 12), 2u);
    EXPECT_EQ(Field<uint32_t>(p.data.data(), 32), 128u);
    EXPECT_EQ(Field<uint32_t>(p.data.data(), 56), 1024u);
    EXPECT_EQ(k.liveLinks, 0) << "symbolic links kept";

    ASSERT_EQ(Pnp(2), kSuccess); // IRP_MN_REMOVE_DEVICE
    EXPECT_TRUE(k.subdevices.empty()) << "subdevices left registered";
    // Minor 2, and only that minor, must have been seen.
    EXPECT_EQ(k.pnpMinors, (std::vector<uint8_t>{2}));
    Unload();
    EXPECT_TRUE(k.portClsUnloadCalled);
    EXPECT_EQ(k.liveObjects, 0) << "ports not released";
    EXPECT_TRUE(k.pool.empty()) << k.pool.size() << " of " << k.poolAllocations
                                << " pool blocks not freed";
    EXPECT_TRUE(k.timers.empty());
    // The streamed front() is evaluated only when the expectation fails, that is, when violations
    // is not empty.
    EXPECT_TRUE(k.violations.empty()) << k.violations.front();
}

TEST_F(DriverImage, MissingParametersKeyLeavesTheDefaults) {
    // The two settings change nothing, so an absent key is no reason to
    // refuse loading: the driver starts with the defaults.
    Kernel& k = TheKernel();
    // With no Parameters key, Entry must still succeed without leaving a key open or printing
    // anything.
    k.parametersKey = false;
    ASSERT_EQ(Entry(), kSuccess);
    EXPECT_EQ(k.openKeys, 0);
    EXPECT_TRUE(k.debugPrints.empty());
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(k.subdevices.size(), 4u);
    ASSERT_EQ(Pnp(2), kSuccess);
    Unload();
    EXPECT_TRUE(k.pool.empty()) << k.pool.size() << " pool blocks not freed";
    EXPECT_TRUE(k.violations.empty()) << k.violations.front();
}

TEST_F(DriverImage, RefusedDriverEntryIsReportedAndUndone) {
    // PortCls refuses the driver: entry fails, prints, frees its copy.
    Kernel& k = TheKernel();
    k.failInitializeAdapter = true;
    EXPECT_EQ(Entry(), 0xC0000001u);
    ASSERT_FALSE(k.debugPrints.empty());
    // The last print must contain this exact format string.
    EXPECT_NE(k.debugPrints.back().find("DriverEntry failed 0x%x for driver %wZ"),
              std::string::npos)
        << k.debugPrints.back();
    EXPECT_TRUE(k.pool.empty()) << "the registry path copy was not freed";
}

TEST_F(DriverImage, FailedStartLeavesNothingRegisteredAndRemovalFreesAll) {
    // No port can be made: the start fails with that status, nothing stays
    // registered, and removal and unload still free everything.
    Kernel& k = TheKernel();
    ASSERT_EQ(Entry(), kSuccess);
    // Set after Entry, so only port creation during Start fails.
    k.failPorts = true;
    EXPECT_EQ(Start(), 0xC000009Au);
    EXPECT_TRUE(k.subdevices.empty());
    // Removal must still succeed after the failed start.
    ASSERT_EQ(Pnp(2), kSuccess);
    Unload();
    EXPECT_EQ(k.liveObjects, 0);
    EXPECT_TRUE(k.pool.empty()) << k.pool.size() << " pool blocks not freed";
    EXPECT_TRUE(k.violations.empty()) << k.violations.front();
}

// A stream through the image's miniport and stream objects (vtable slots of
// IMiniportWaveRT and IMiniportWaveRTStreamNotification).
struct ImageStream {
    // The miniport's stream, created through slot 6 of the miniport.
    void* object = nullptr;
    // The port-side stream handed to the miniport. It is made first, so it exists even when
    // opening fails.
    void* portStream = nullptr;
    // The buffer pages that PagesOf maps from mdl.
    uint8_t* buffer = nullptr;
    // The size actually granted, which may differ from the two packets requested.
    uint32_t size = 0;
    void* mdl = nullptr;
    // An event block whose address keys the kernel's eventSignals count.
    uint8_t event[24] = {};
};

// Opens a 48 kHz 16-bit stream and allocates a buffer of two 10 ms packets: through slot 11 with 2
// notifications in event mode, or slot 6 in polled mode. Event mode also registers the event
// through slot 13. Returns the first failing status and leaves anything already created in s for
// the caller to release.
uint32_t OpenStream(void* miniport, uint32_t pin, bool capture, uint16_t channels, bool events,
                    ImageStream* s) {
    std::vector<uint8_t> format = DataFormat(channels, 48000);
    s->portStream = NewPortStream();
    uint32_t status = CallSlot<uint32_t, void**, void*, uint32_t, uint8_t, void*>(
        miniport, 6, &s->object, s->portStream, pin, capture ? 1 : 0, format.data());
    if (status != kSuccess) return status;
    // 48 frames per millisecond, 10 ms, 2 bytes per sample: 1920 bytes for stereo, 960 for mono.
    const uint32_t packet = 48 * 10 * channels * 2; // 10 ms
    uint32_t actual = 0, offset = 0;
    int cache = 0;
    status = events ? CallSlot<uint32_t, uint32_t, uint32_t, void**, uint32_t*, uint32_t*, int*>(
                          s->object, 11, 2u, 2 * packet, &s->mdl, &actual, &offset, &cache)
                    : CallSlot<uint32_t, uint32_t, void**, uint32_t*, uint32_t*, int*>(
                          s->object, 6, 2 * packet, &s->mdl, &actual, &offset, &cache);
    if (status != kSuccess) return status;
    s->buffer = static_cast<uint8_t*>(PagesOf(s->mdl));
    s->size = actual;
    if (events) CallSlot<uint32_t, void*>(s->object, 13, s->event);
    return kSuccess;
}

// Slot 4 of the stream takes the new state.
void SetState(ImageStream& s, int state) {
    CallSlot<uint32_t, int>(s.object, 4, state);
}
// Slot 5 fills two 64-bit words; only the first is returned.
uint64_t Position(ImageStream& s) {
    uint64_t position[2] = {};
    CallSlot<uint32_t, uint64_t*>(s.object, 5, position);
    return position[0];
}

// One tone case in the calling process: capture on the microphone, a 1 kHz
// tone of amplitude 7000 in the speaker's buffer, 400 ms of simulated time.
// Returns {capture peak, capture notifications, violations, timers left,
// buffer pages left, median and longest lock hold of a position query}.
std::vector<int64_t> ToneCase(void* speaker, void* mic, bool withEvents, bool withRender) {
    Kernel& k = TheKernel();
    const struct {
        bool events;
        bool render;
    } c{withEvents, withRender};
    // Timers that fall due while the image asks the time at passive
    // level interrupt it there, as a DPC would on its processor.
    k.deliverTimersWhenPassive = true;
    ImageStream render, capture;
    // Capture is mono on the microphone's pin 1, render is stereo on the speaker's pin 0. A failed
    // open returns a single word, −1 or −2, which the caller shows as the reason.
    if (OpenStream(mic, 1, true, 1, c.events, &capture) != kSuccess) return {-1};
    if (c.render && OpenStream(speaker, 0, false, 2, c.events, &render) != kSuccess) {
        return {-2};
    }
    // A 1 kHz tone that fills the render buffer seamlessly (48 frames a period).
    for (uint32_t f = 0; c.render && f < render.size / 4; ++f) {
        const auto v = static_cast<int16_t>(std::lround(7000 * std::sin(2 * M_PI * f / 48.0)));
        std::memcpy(render.buffer + 4 * f, &v, 2);
        std::memcpy(render.buffer + 4 * f + 2, &v, 2);
    }
    // Each step moves capture, then render, one state up; the reverse order below closes them.
    for (int state : {1, 2, 3}) {
        SetState(capture, state);
        if (c.render) SetState(render, state);
    }
    // Drops the holds recorded during setup, so only this loop's position queries count.
    k.passiveHoldsNs.clear();
    // 400 steps of 1 ms each; at 10 ms per packet that spans 40 packet periods.
    for (int ms = 0; ms < 400; ++ms) {
        ++k.nowMs; // due timers wait for the next passive-level clock read
        Position(capture);
        if (c.render) Position(render);
        // Timers that fall due at the new time run after this millisecond's position queries.
        RunDueTimers();
    }
    // How long a position query holds the stream lock (host time).
    std::vector<uint64_t> holds = k.passiveHoldsNs;
    std::sort(holds.begin(), holds.end());
    // The element at size / 2, which is the upper median when the count is even.
    const int64_t medianHold = holds.empty() ? 0 : int64_t(holds[holds.size() / 2]);
    const int64_t maxHold = holds.empty() ? 0 : int64_t(holds.back());
    int64_t peak = 0;
    // Mono 16-bit, so size / 2 samples. The peak absolute value is expected near 7000 with render
    // and 0 without.
    for (uint32_t i = 0; i < capture.size / 2; ++i) {
        int16_t v;
        std::memcpy(&v, capture.buffer + 2 * i, 2);
        peak = std::max<int64_t>(peak, std::abs(int(v)));
    }
    // −1 in polled mode, where no event is registered.
    const int64_t signals = c.events ? int64_t(k.eventSignals[capture.event]) : -1;
    for (int state : {2, 1, 0}) {
        SetState(capture, state);
        if (c.render) SetState(render, state);
    }
    // Slot 2 releases the object, COM-style. Miniport streams go before the port streams they were
    // given, and timers and pages are counted only after both, so anything left is a leak.
    CallSlot<uint32_t>(capture.object, 2);
    if (c.render) CallSlot<uint32_t>(render.object, 2);
    CallSlot<uint32_t>(capture.portStream, 2);
    if (c.render) CallSlot<uint32_t>(render.portStream, 2);
    // Seven words, in the order the caller indexes them.
    return {peak,
            signals,
            int64_t(k.violations.size()),
            int64_t(k.timers.size()),
            int64_t(k.mdlPages.size()),
            medianHold,
            maxHold};
}

// Entry and Start run once in the parent, and each case runs in a child. The streams and records
// of one case are therefore gone before the next case starts.
TEST_F(DriverImage, StreamsCarryAToneFromSpeakerToMicrophone) {
    struct Case {
        const char* name;
        bool events; // notification buffers and the 1 ms timer; else polled
        bool render;
        // The expected capture peak, with 60 of tolerance either way.
        int64_t level;
    };
    const Case cases[] = {
        {"event mode", true, true, 7000},
        {"polled mode", false, true, 7000},
        {"event mode, nothing rendered", true, false, 0},
    };
    ASSERT_EQ(Entry(), kSuccess);
    ASSERT_EQ(Start(), kSuccess);
    void* speaker = Miniport(u"WaveSpeaker");
    void* mic = Miniport(u"WaveMicIn");
    ASSERT_NE(speaker, nullptr);
    ASSERT_NE(mic, nullptr);
    for (const Case& c : cases) {
        const ChildResult result =
            RunInChild([&] { return ToneCase(speaker, mic, c.events, c.render); });
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(result.finished) << result.how;
        // A failed open leaves a single word, so this check reports that word as the reason.
        ASSERT_EQ(result.values.size(), 7u) << "stream open failed: " << result.values[0];
        EXPECT_NEAR(result.values[0], c.level, 60) << "capture level";
        if (c.events) {
            EXPECT_GE(result.values[1], 30) << "notifications of 10 ms packets in 400 ms";
        }
        EXPECT_EQ(result.values[2], 0) << "IRQL or lock violations";
        EXPECT_EQ(result.values[3], 0) << "timers left after the streams closed";
        EXPECT_EQ(result.values[4], 0) << "buffer pages left after the streams closed";
        std::printf("[ stream   ] %-30s level %5lld; GetPosition holds its lock %lld ns "
                    "(median), %lld ns (longest)\n",
                    c.name, static_cast<long long>(result.values[0]),
                    static_cast<long long>(result.values[5]),
                    static_cast<long long>(result.values[6]));
    }
}

// Each row finds its handler through the miniport's automation tables and calls it directly from a
// child, with guarded buffers. A read or write past a buffer then faults in the child and is
// reported as that row's failure.
TEST_F(DriverImage, MalformedPropertyRequestsAreAnsweredWithoutFaulting) {
    ASSERT_EQ(Entry(), kSuccess);
    ASSERT_EQ(Start(), kSuccess);
    void* speaker = Miniport(u"WaveSpeaker");
    void* micTopology = Miniport(u"TopologyMicIn");
    void* speakerTopology = Miniport(u"TopologySpeaker");
    ASSERT_NE(speaker, nullptr);
    ASSERT_NE(micTopology, nullptr);

    struct Case {
        const char* name;
        void* miniport;
        Guid set;
        uint32_t id;
        uint32_t verb;
        bool instance;                  // an instance block is passed
        std::vector<uint8_t> instBytes; // its bytes (size = InstanceSize unless forced)
        int64_t instanceSize;           // -1: the size of instBytes
        bool value;
        std::vector<uint8_t> valueBytes;
        int64_t valueSize; // -1: the size of valueBytes
        uint32_t status;
        uint32_t returned; // ValueSize after the call, where it matters (~0: any)
    };
    // Eight zero bytes, so the pin id in the first four is 0.
    const std::vector<uint8_t> pin0 = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> lying = DataFormat(2, 44100);
    // Still long enough to be a wave format, but shorter than the 104 bytes its word 0 claims.
    lying.resize(82); // FormatSize still says 104
    // Marks rows whose ValueSize after the call is not compared.
    const uint32_t any = ~0u;
    // Rows with instance false still claim an instance size, so the handler must check the pointer
    // and not only the size. The module command row passes all 8 bytes of pin0 but claims 4, short
    // of a 16-byte module id.
    const Case cases[] = {
        {"proposed format, instance null",
         speaker,
         kSetPin,
         kPinProposedFormat,
         kVerbGet,
         false,
         {},
         8,
         true,
         std::vector<uint8_t>(104),
         -1,
         kInvalidParameter,
         any},
        {"proposed format, instance of 2 bytes",
         speaker,
         kSetPin,
         kPinProposedFormat,
         kVerbGet,
         true,
         {0, 0},
         -1,
         true,
         std::vector<uint8_t>(104),
         -1,
         kInvalidParameter,
         any},
        {"proposed format, value short", speaker, kSetPin, kPinProposedFormat, kVerbGet, true, pin0,
         -1, true, std::vector<uint8_t>(50), -1, kBufferTooSmall, any},
        {"proposed format, value size without value",
         speaker,
         kSetPin,
         kPinProposedFormat,
         kVerbGet,
         true,
         pin0,
         -1,
         false,
         {},
         104,
         kInvalidParameter,
         any},
        {"proposed format set, FormatSize beyond the value", speaker, kSetPin, kPinProposedFormat,
         kVerbSet, true, pin0, -1, true, lying, -1, kInvalidParameter, any},
        {"proposed format set, below a wave format", speaker, kSetPin, kPinProposedFormat, kVerbSet,
         true, pin0, -1, true, std::vector<uint8_t>(40), -1, kBufferTooSmall, any},
        {"proposed format get", speaker, kSetPin, kPinProposedFormat, kVerbGet, true, pin0, -1,
         true, std::vector<uint8_t>(104), -1, kSuccess, 104},
        {"mic volume, instance null",
         micTopology,
         kSetAudio,
         kAudioVolume,
         kVerbGet,
         false,
         {},
         8,
         true,
         std::vector<uint8_t>(4),
         -1,
         kInvalidParameter,
         any},
        {"mic volume, value short", micTopology, kSetAudio, kAudioVolume, kVerbGet, true, pin0, -1,
         true, std::vector<uint8_t>(2), -1, kBufferTooSmall, any},
        {"mic volume basic support: stepped range", micTopology, kSetAudio, kAudioVolume,
         kVerbBasicSupport, true, pin0, -1, true, std::vector<uint8_t>(72), -1, kSuccess, 72},
        {"speaker jack, value short",
         speakerTopology,
         kSetJack,
         kJackDescription,
         kVerbGet,
         false,
         {},
         0,
         true,
         std::vector<uint8_t>(3),
         -1,
         kBufferTooSmall,
         any},
        {"engine supported formats",
         speaker,
         kSetEngine,
         kEngineSupportedFormats,
         kVerbGet,
         false,
         {},
         0,
         true,
         std::vector<uint8_t>(112),
         -1,
         kSuccess,
         112},
        {"module command, instance shorter than a module id", speaker, kSetModule, kModuleCommand,
         kVerbGet, true, pin0, 4, true, std::vector<uint8_t>(16), -1, kInvalidParameter, any},
        {"buffer size range, instance null",
         speaker,
         kSetEngine,
         kEngineBufferSizeRange,
         kVerbGet,
         false,
         {},
         104,
         true,
         std::vector<uint8_t>(8),
         -1,
         kInvalidParameter,
         any},
        {"engine device format set, FormatSize beyond the value",
         speaker,
         kSetEngine,
         kEngineDeviceFormat,
         kVerbSet,
         false,
         {},
         0,
         true,
         lying,
         -1,
         kInvalidParameter,
         any},
        {"posture set, value of 1 byte",
         speakerTopology,
         kSetPosture,
         kPostureOrientation,
         kVerbSet,
         false,
         {},
         0,
         true,
         std::vector<uint8_t>(1),
         -1,
         kBufferTooSmall,
         any},
        {"resource group set, value of 3 bytes",
         speakerTopology,
         kSetResourceManagement,
         kResourceGroup,
         kVerbSet,
         false,
         {},
         0,
         true,
         std::vector<uint8_t>(3),
         -1,
         kBufferTooSmall,
         any},
        {"loopback tap point",
         speaker,
         kSetLoopback,
         kLoopbackTapPoint,
         kVerbGet,
         false,
         {},
         0,
         true,
         std::vector<uint8_t>(4),
         -1,
         kSuccess,
         4},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the whole test if a property has no item in any table.
        const PropertyItem* item = FindItem(c.miniport, c.set, c.id);
        ASSERT_NE(item, nullptr) << "no handler for the property";
        const ChildResult result = RunInChild([&]() -> std::vector<int64_t> {
            // Built inside the child, so the pages, and any fault on them, belong to the child.
            GuardedBuffer instance(c.instBytes);
            GuardedBuffer value(c.valueBytes);
            PropertyRequest request{};
            request.majorTarget = c.miniport;
            // ~0u addresses no node.
            request.node = ~0u;
            request.item = item;
            request.verb = c.verb;
            request.instance = c.instance ? instance.Data() : nullptr;
            // A negative size means the real length of the bytes; otherwise the forced size is
            // claimed whatever the block holds.
            request.instanceSize =
                static_cast<uint32_t>(c.instanceSize < 0 ? c.instBytes.size() : c.instanceSize);
            request.value = c.value ? value.Data() : nullptr;
            request.valueSize =
                static_cast<uint32_t>(c.valueSize < 0 ? c.valueBytes.size() : c.valueSize);
            const uint32_t status = reinterpret_cast<HandlerFn>(item->handler)(&request);
            // ValueSize is where the handler reports the bytes it returned.
            return {status, request.valueSize};
        });
        ++tried;
        ASSERT_TRUE(result.finished) << result.how;
        ASSERT_EQ(result.values.size(), 2u);
        EXPECT_EQ(uint32_t(result.values[0]), c.status);
        if (c.returned != any) {
            EXPECT_EQ(uint32_t(result.values[1]), c.returned);
        }
    }

    // A set the handler does not serve, sent to it directly.
    const PropertyItem* volume = FindItem(micTopology, kSetAudio, kAudioVolume);
    const PropertyItem* proposed = FindItem(speaker, kSetPin, kPinProposedFormat);
    for (const PropertyItem* real : {volume, proposed}) {
        PropertyItem unknown = *real;
        unknown.set = &kUnknownSet;
        uint32_t v = 0;
        PropertyRequest request{};
        // Each handler gets the miniport its item came from.
        request.majorTarget = real == volume ? micTopology : speaker;
        request.item = &unknown;
        request.verb = kVerbGet;
        request.value = &v;
        request.valueSize = 4;
        EXPECT_EQ(reinterpret_cast<HandlerFn>(unknown.handler)(&request), kNoMatch);
        ++tried;
    }
    std::printf("[ property ] %d malformed and edge requests tried\n", tried);
    EXPECT_TRUE(TheKernel().violations.empty()) << TheKernel().violations.front();
}

TEST_F(DriverImage, ShortBufferPagesFailTheAllocationCleanly) {
    Kernel& k = TheKernel();
    ASSERT_EQ(Entry(), kSuccess);
    ASSERT_EQ(Start(), kSuccess);
    // Every buffer allocation now gets one page fewer than it asked for.
    k.mdlShortfall = 4096; // the port hands back one page less than asked
    ImageStream render;
    // Opening must fail, and the partial pages must be given back.
    EXPECT_NE(OpenStream(Miniport(u"WaveSpeaker"), 0, false, 2, true, &render), kSuccess);
    EXPECT_TRUE(k.mdlPages.empty()) << "the short pages were kept";
    // The miniport stream exists only if creation got as far as the buffer; the port stream always
    // exists, because it is made first.
    if (render.object != nullptr) CallSlot<uint32_t>(render.object, 2);
    CallSlot<uint32_t>(render.portStream, 2);
    EXPECT_TRUE(k.timers.empty());
}

// The bring-up build (driver/cable_build.h): the speaker's wave filter has the
// system pin and its bridge only, and the cable works the same.
class DriverImageNoOffload : public DriverImage {
  protected:
    // Loads the other image, and every inherited helper then works on it.
    std::string Path() const override { return ZUVIO_DRIVER_IMAGE_NO_OFFLOAD; }
};

TEST_F(DriverImageNoOffload, SpeakerFilterWithoutOffloadStillCarriesTheTone) {
    Kernel& k = TheKernel();
    ASSERT_EQ(Entry(), kSuccess);
    ASSERT_EQ(Start(), kSuccess);
    // The speaker's wave filter now links its pin 1, not pin 3, to the topology filter.
    EXPECT_EQ(k.connections, (std::vector<std::string>{"WaveSpeaker:1->TopologySpeaker:0",
                                                       "TopologyMicIn:1->WaveMicIn:0"}));
    void* speaker = Miniport(u"WaveSpeaker");
    void* mic = Miniport(u"WaveMicIn");
    ASSERT_NE(speaker, nullptr);
    void* descriptor = nullptr;
    CallSlot<uint32_t, void**>(speaker, 3, &descriptor);
    // The same descriptor offsets FindItem uses: 20 for the pin count and 36 for the node count.
    EXPECT_EQ(Field<uint32_t>(descriptor, 20), 2u) << "pins";
    EXPECT_EQ(Field<uint32_t>(descriptor, 36), 0u) << "nodes";
    // With no nodes, no table holds the engine property.
    EXPECT_EQ(FindItem(speaker, kSetEngine, kEngineSupportedFormats), nullptr);
    // The tone runs in a child, as in the main stream test; removal and unload follow in the
    // parent.
    const ChildResult result = RunInChild([&] { return ToneCase(speaker, mic, true, true); });
    ASSERT_TRUE(result.finished) << result.how;
    ASSERT_EQ(result.values.size(), 7u) << "stream open failed: " << result.values[0];
    EXPECT_NEAR(result.values[0], 7000, 60) << "capture level";
    EXPECT_EQ(result.values[2], 0) << "IRQL or lock violations";
    ASSERT_EQ(Pnp(2), kSuccess);
    Unload();
    EXPECT_TRUE(k.pool.empty()) << k.pool.size() << " pool blocks not freed";
}

} // namespace
} // namespace zuvio::image
