// The adapter logic against a PortCls stand-in: installing the endpoints with
// roll-back, connections, power, removal, the mixer and the registry values.
#include <gtest/gtest.h>

#include <string>

#include "driver/cable_adapter.h"
#include "driver/driver_settings.h"
#include "driver/topology_properties.h"
#include "tests/driver/fake_adapter_port.h"

namespace zuvio {
namespace {

bool HasSubdevice(const FakeAdapterPort& port, const std::u16string& name) {
    for (const auto& s : port.subdevices) {
        if (s.name == name) return true;
    }
    return false;
}

// StartCableDevice installs the render pair and then the capture pair, each as a topology
// subdevice followed by a wave subdevice, which gives four subdevices in this registration order;
// later tests use these indices (1 is WaveSpeaker, 3 is WaveMicIn).
TEST(CableAdapter, StartInstallsBothEndpointsAndConnectsThem) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_EQ(StartCableDevice(port, adapter, port.device, nullptr), DriverStatus::Success);
    EXPECT_EQ(adapter.SubdeviceCount(), 4u);
    ASSERT_EQ(port.subdevices.size(), 4u);
    EXPECT_EQ(port.subdevices[0].name, u"TopologySpeaker");
    EXPECT_EQ(port.subdevices[1].name, u"WaveSpeaker");
    EXPECT_EQ(port.subdevices[2].name, u"TopologyMicIn");
    EXPECT_EQ(port.subdevices[3].name, u"WaveMicIn");
    EXPECT_EQ(adapter.PhysicalDeviceObject(), port.pdo);
    EXPECT_NE(adapter.EtwWriter(), nullptr);
    // Only the render wave filter carries the 64-byte packet-size constraints.
    ASSERT_EQ(port.propertySizes.size(), 1u);
    EXPECT_EQ(port.propertySizes[0], 64u);

    // Render: wave pin 3 feeds topology pin 0. Capture: topology pin 1 feeds wave pin 0.
    ASSERT_EQ(port.connections.size(), 2u);
    // The two physical connections run in opposite directions: the render one goes from the wave
    // filter (WaveSpeaker) to the topology filter (TopologySpeaker), the capture one from the
    // topology filter (TopologyMicIn) to the wave filter (WaveMicIn).
    EXPECT_EQ(port.connections[0].from, port.subdevices[1].port);
    EXPECT_EQ(port.connections[0].fromPin, 3u);
    EXPECT_EQ(port.connections[0].to, port.subdevices[0].port);
    EXPECT_EQ(port.connections[0].toPin, 0u);
    EXPECT_EQ(port.connections[1].from, port.subdevices[2].port);
    EXPECT_EQ(port.connections[1].fromPin, 1u);
    EXPECT_EQ(port.connections[1].to, port.subdevices[3].port);
    EXPECT_EQ(port.connections[1].toPin, 0u);
    // openLinks at zero means every link opened while connecting the filters was closed again
    // before StartCableDevice returned.
    EXPECT_EQ(port.openLinks, 0);
}

// A two-pass fault sweep: the first pass counts the fake's fallible calls in one clean render
// install, then every later pass fails exactly one of them and demands a full roll-back.
TEST(CableAdapter, FailedEndpointInstallLeavesNothingBehindAtEveryStep) {
    // Count the fallible calls of one render endpoint install.
    int total = 0;
    {
        FakeAdapterPort port;
        CableAdapter adapter;
        ASSERT_TRUE(IsSuccess(adapter.Init(port, port.device)));
        // The counter is reset after Init so that total covers InstallEndpoint alone; the sweep
        // resets it at the same point, so that failAt step N hits the same call the counting pass
        // saw as N.
        port.calls = 0;
        ASSERT_TRUE(IsSuccess(adapter.InstallEndpoint(nullptr, kRenderPair, nullptr)));
        total = port.calls;
    }
    ASSERT_GE(total, 12); // 2 × (interface, port, miniport, init, register) + property + connection

    // Each step gets a fresh port and adapter, so a leak or a leftover subdevice from one step
    // cannot hide or cause a failure in another.
    for (int step = 1; step <= total; ++step) {
        SCOPED_TRACE("failing call " + std::to_string(step));
        FakeAdapterPort port;
        CableAdapter adapter;
        ASSERT_TRUE(IsSuccess(adapter.Init(port, port.device)));
        const int baseline = port.LiveReferences(); // the framework device
        port.calls = 0;
        // Setting failAt to the step makes that call fail with the fake's default status;
        // InsufficientResources is expected back, so InstallEndpoint must pass the status through
        // unchanged.
        port.failAt = step;
        EndpointFilters filters;
        EXPECT_EQ(adapter.InstallEndpoint(nullptr, kRenderPair, &filters),
                  DriverStatus::InsufficientResources);
        EXPECT_EQ(adapter.SubdeviceCount(), 0u);
        EXPECT_TRUE(port.subdevices.empty());
        EXPECT_TRUE(port.connections.empty());
        EXPECT_EQ(port.openLinks, 0);
        // Back to the baseline count means every interface, port and miniport taken before the
        // failing call was released; overReleased catches the opposite case, a release with no
        // matching reference.
        EXPECT_EQ(port.LiveReferences(), baseline);
        EXPECT_FALSE(port.overReleased);
        // On failure the out-parameter stays null, so a caller that releases what it got back
        // releases nothing.
        EXPECT_EQ(filters.wavePort, nullptr);
    }
}

// A full start is run once on a separate port to count its fallible calls, and the real start then
// fails only the last of them; the render pair, installed earlier, must survive.
TEST(CableAdapter, CaptureFailureKeepsTheRenderEndpointAndReportsTheStatus) {
    FakeAdapterPort port;
    CableAdapter probe;
    {
        FakeAdapterPort counting;
        CableAdapter adapter;
        ASSERT_TRUE(IsSuccess(StartCableDevice(counting, adapter, counting.device, nullptr)));
        // After a complete start the counter holds the number of the last fallible call, so failAt
        // equal to it fails the final step and none before it.
        port.failAt = counting.calls; // the capture pair's physical connection
    }
    // A status other than the default is injected, so the check on the next line shows that
    // StartCableDevice reports the callee's status rather than one of its own.
    port.failure = DriverStatus::Unsuccessful;
    EXPECT_EQ(StartCableDevice(port, probe, port.device, nullptr), DriverStatus::Unsuccessful);
    EXPECT_TRUE(HasSubdevice(port, u"TopologySpeaker"));
    EXPECT_TRUE(HasSubdevice(port, u"WaveSpeaker"));
    EXPECT_FALSE(HasSubdevice(port, u"TopologyMicIn"));
    EXPECT_FALSE(HasSubdevice(port, u"WaveMicIn"));
    // Only the render pair's connection remains; the capture pair left no subdevice and no
    // connection.
    EXPECT_EQ(port.connections.size(), 1u);
    EXPECT_EQ(probe.SubdeviceCount(), 2u);
}

// A second install of a pair that is already installed registers nothing new (still two subdevices
// and two interfaces) but runs the connection step again, which is why connectCalls reaches 2.
TEST(CableAdapter, InstallingAnInstalledEndpointOnlyConnectsIt) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_TRUE(IsSuccess(adapter.Init(port, port.device)));
    ASSERT_TRUE(IsSuccess(adapter.InstallEndpoint(nullptr, kCapturePair, nullptr)));
    ASSERT_TRUE(IsSuccess(adapter.InstallEndpoint(nullptr, kCapturePair, nullptr)));
    EXPECT_EQ(port.subdevices.size(), 2u);
    EXPECT_EQ(port.interfaces.size(), 2u);
    EXPECT_EQ(port.connectCalls, 2);
    EXPECT_EQ(adapter.SubdeviceCount(), 2u);
}

TEST(CableAdapter, RemoveEndpointUnregistersItsFilters) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_TRUE(IsSuccess(StartCableDevice(port, adapter, port.device, nullptr)));
    // Removal drops the render pair's two subdevices and its connection; a second removal of the
    // same pair returns NotFound.
    EXPECT_EQ(adapter.RemoveEndpoint(kRenderPair), DriverStatus::Success);
    EXPECT_FALSE(HasSubdevice(port, u"WaveSpeaker"));
    // The capture pair is untouched: its wave filter and its connection stay, leaving two
    // subdevices.
    EXPECT_TRUE(HasSubdevice(port, u"WaveMicIn"));
    EXPECT_EQ(port.connections.size(), 1u);
    EXPECT_EQ(adapter.SubdeviceCount(), 2u);
    EXPECT_EQ(adapter.RemoveEndpoint(kRenderPair), DriverStatus::NotFound);
}

// GetFilters fills all four pointers for the named pair, and the caller releases each one; the
// wave port's count falling by exactly one after its release shows the caller holds one reference
// of its own.
TEST(CableAdapter, GetFiltersReturnsReferencedPortsByName) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_TRUE(IsSuccess(StartCableDevice(port, adapter, port.device, nullptr)));
    EndpointFilters filters;
    ASSERT_TRUE(IsSuccess(adapter.GetFilters(kCapturePair, &filters)));
    EXPECT_EQ(filters.wavePort, port.subdevices[3].port);
    const int held = filters.wavePort->references;
    port.Release(filters.topologyPort);
    port.Release(filters.wavePort);
    port.Release(filters.topologyMiniport);
    port.Release(filters.waveMiniport);
    EXPECT_EQ(filters.wavePort->references, held - 1);
}

// The subdevice name length is bounded: 259 characters are accepted, 260 are refused with
// BufferOverflow before any device interface is registered.
TEST(CableAdapter, SubdeviceNamesOf260CharactersAreRefused) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_TRUE(IsSuccess(adapter.Init(port, port.device)));
    const std::u16string longest(259, u'x'), tooLong(260, u'x');
    KsObject* p = nullptr;
    KsObject* m = nullptr;
    EXPECT_EQ(adapter.InstallSubdevice(nullptr, tooLong.c_str(), nullptr, PortClass::Topology,
                                       kCapturePair, nullptr, 0, &p, &m),
              DriverStatus::BufferOverflow);
    EXPECT_TRUE(port.interfaces.empty());
    ASSERT_EQ(adapter.InstallSubdevice(nullptr, longest.c_str(), nullptr, PortClass::Topology,
                                       kCapturePair, nullptr, 0, &p, &m),
              DriverStatus::Success);
    // A successful InstallSubdevice returns referenced port and miniport pointers; both are
    // released here to keep the fake's counts balanced.
    port.Release(p);
    port.Release(m);
}

// PowerChangeState visits the miniports of all four subdevices in install order, topology first,
// and records the new state; QueryPowerChangeState stops at the first miniport that refuses and
// reports DeviceNotReady.
TEST(CableAdapter, PowerFansOutInInstallOrderAndQueryStopsAtFirstRefusal) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_TRUE(IsSuccess(StartCableDevice(port, adapter, port.device, nullptr)));
    port.powerLog.clear();
    adapter.PowerChangeState(4);
    ASSERT_EQ(port.powerLog.size(), 4u);
    // The first log entry names a topology miniport and the last a wave miniport, which matches
    // the order in which the subdevices were installed.
    EXPECT_EQ(port.powerLog[0], "power of topology miniport 0=4");
    EXPECT_EQ(port.powerLog[3], "power of wave miniport 3=4");
    EXPECT_EQ(adapter.PowerState(), 4u);
    adapter.PowerChangeState(7); // not D0..D3: forwarded, not recorded
    EXPECT_EQ(adapter.PowerState(), 4u);

    port.powerLog.clear();
    // Only the miniport whose log label matches this string refuses; the query has logged two
    // entries by the time it stops.
    port.refusePowerOf = "power of wave miniport 0";
    EXPECT_EQ(adapter.QueryPowerChangeState(1), DriverStatus::DeviceNotReady);
    EXPECT_EQ(port.powerLog.size(), 2u);
    // Device capabilities are answered with Success once the device has started.
    EXPECT_EQ(adapter.QueryDeviceCapabilities(), DriverStatus::Success);
}

TEST(CableAdapter, RemovalCleansUpAndReleasesEverything) {
    // Remove, stop and surprise removal all take the same teardown path: subdevices gone, the
    // caller's adapter slot nulled, and no live references left in the fake.
    for (uint8_t minor : {kPnpRemoveDevice, kPnpStopDevice, kPnpSurpriseRemoval}) {
        FakeAdapterPort port;
        CableAdapter adapter;
        ASSERT_TRUE(IsSuccess(StartCableDevice(port, adapter, port.device, nullptr)));
        CableAdapter* slot = &adapter;
        EXPECT_FALSE(HandlePnpRequest(0x07, slot)); // another request: untouched
        EXPECT_EQ(slot, &adapter);
        EXPECT_TRUE(HandlePnpRequest(minor, slot));
        // HandlePnpRequest nulls the caller's pointer, so nothing can reach the adapter through
        // that slot after teardown.
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(adapter.SubdeviceCount(), 0u);
        EXPECT_EQ(port.LiveReferences(), 0) << int(minor);
        EXPECT_FALSE(port.overReleased);
    }
}

// The filters are torn down at once on removal, but the adapter object and its framework device
// stay alive until the last outside reference is released.
TEST(CableAdapter, RemovalWithOpenStreamsReleasesTheAdapterOnlyAfterTheStreams) {
    FakeAdapterPort port;
    CableAdapter adapter;
    ASSERT_TRUE(IsSuccess(StartCableDevice(port, adapter, port.device, nullptr)));
    ASSERT_NE(adapter.FrameworkDevice(), nullptr);
    // Two open streams: each keeps its wave miniport, which keeps the adapter
    // (PortCls hands the adapter to the miniport's Init).
    adapter.AddRef();
    adapter.AddRef();

    CableAdapter* slot = &adapter;
    // Removal returns true and clears the slot even though streams still hold the adapter.
    EXPECT_TRUE(HandlePnpRequest(kPnpRemoveDevice, slot));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(adapter.SubdeviceCount(), 0u) << "the filters go at once";
    // Exactly the two stream references remain once removal has dropped its own.
    EXPECT_EQ(adapter.References(), 2u);
    EXPECT_NE(adapter.FrameworkDevice(), nullptr) << "the adapter itself stays";
    const int whileStreamsOpen = port.LiveReferences();
    // The adapter still holds references in the fake while the streams are open; they drop to zero
    // only with the final Release below.
    EXPECT_GT(whileStreamsOpen, 0);

    EXPECT_EQ(adapter.Release(), 1u); // first stream closed
    EXPECT_NE(adapter.FrameworkDevice(), nullptr);
    EXPECT_EQ(adapter.Release(), 0u); // last stream closed: now the adapter goes
    EXPECT_EQ(adapter.FrameworkDevice(), nullptr);
    EXPECT_EQ(port.LiveReferences(), 0);
    EXPECT_FALSE(port.overReleased);
    EXPECT_EQ(adapter.Release(), 0u) << "a stray release does nothing";
    EXPECT_FALSE(port.overReleased);
}

// Failing the first fallible call makes Init itself fail; StartCableDevice returns that status and
// installs no subdevice.
TEST(CableAdapter, FailedInitReturnsTheStatus) {
    FakeAdapterPort port;
    port.failAt = 1;
    CableAdapter adapter;
    EXPECT_EQ(StartCableDevice(port, adapter, port.device, nullptr),
              DriverStatus::InsufficientResources);
    EXPECT_TRUE(port.subdevices.empty());
}

// [SECTION] Topology properties

TEST(TopologyMixer, VolumeMuteAndPeakTable) {
    // Each row performs one set and, if it succeeds, reads the value back through the matching
    // get, so the table checks storage and conversion together.
    enum class Op { SetVolume, SetMute, SetPeak };
    struct Case {
        Op op;
        uint32_t channel;
        int32_t value;
        DriverStatus status;
        int32_t readBack; // through the property's own get
    };
    // Volumes are fixed-point decibels with 16 fraction bits, so -6 * dB is -6 dB and 0x8000 is
    // half a decibel.
    const int32_t dB = 0x10000;
    // Volume is clamped to [-96 dB, 0] and rounded to half-dB steps, with an exact halfway value
    // going lower: -0x4000 lies halfway between 0 and -0x8000 and becomes -0x8000, while -0x3FFF
    // becomes 0; -10 dB minus one unit rounds back to -10 dB. kAllChannels is accepted, and
    // channel 1 is refused with InvalidParameter.
    const Case cases[] = {
        {Op::SetVolume, 0, -6 * dB, DriverStatus::Success, -6 * dB},
        {Op::SetVolume, 0, 3 * dB, DriverStatus::Success, 0},           // clamped
        {Op::SetVolume, 0, -120 * dB, DriverStatus::Success, -96 * dB}, // clamped
        {Op::SetVolume, 0, -0x4000, DriverStatus::Success, -0x8000},    // halfway: lower
        {Op::SetVolume, 0, -0x3FFF, DriverStatus::Success, 0},
        {Op::SetVolume, 0, -0xC000, DriverStatus::Success, -dB}, // halfway: lower
        {Op::SetVolume, 0, -0xBFFF, DriverStatus::Success, -0x8000},
        {Op::SetVolume, 0, -10 * dB - 1, DriverStatus::Success, -10 * dB},
        {Op::SetVolume, kAllChannels, -dB, DriverStatus::Success, -dB},
        {Op::SetVolume, 1, -dB, DriverStatus::InvalidParameter, 0},
        {Op::SetMute, 0, 5, DriverStatus::Success, 1},
        {Op::SetMute, kAllChannels, 0, DriverStatus::Success, 0},
        {Op::SetMute, 2, 1, DriverStatus::InvalidParameter, 0},
        {Op::SetPeak, 0, 3 * 4096 + 4095, DriverStatus::Success, 3 * 4096},
        {Op::SetPeak, 0, 4095, DriverStatus::Success, 0},
        {Op::SetPeak, 0, -5000, DriverStatus::Success, -4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.op)) + " ch " + std::to_string(c.channel) + " value " +
                     std::to_string(c.value));
        // A fresh, reset mixer for each row keeps one row's stored value from leaking into the
        // next row's read-back.
        SimulatedMixer mixer;
        mixer.Reset();
        // got starts at a value no row expects, so a getter that leaves its output unwritten fails
        // the comparison.
        int32_t got = 12345;
        switch (c.op) {
        case Op::SetVolume:
            EXPECT_EQ(SetVolume(mixer, c.channel, kMicNodeChannels, c.value), c.status);
            if (IsSuccess(c.status)) {
                EXPECT_EQ(GetVolume(mixer, c.channel, kMicNodeChannels, &got), c.status);
                EXPECT_EQ(got, c.readBack);
            } else {
                // A refused channel is refused by the getter too, and channel 0 still reads 0,
                // which shows the refused set stored nothing.
                EXPECT_EQ(GetVolume(mixer, c.channel, kMicNodeChannels, &got), c.status);
                EXPECT_EQ(mixer.Volume(0), 0);
            }
            break;
        // Mute reads back as 0 or 1: the row that stores 5 reads back 1.
        case Op::SetMute:
            EXPECT_EQ(SetMute(mixer, c.channel, kMicNodeChannels, c.value), c.status);
            if (IsSuccess(c.status)) {
                GetMute(mixer, c.channel, kMicNodeChannels, &got);
                EXPECT_EQ(got, c.readBack);
            }
            break;
        // Peak values are read back rounded down to multiples of 4096, toward minus infinity:
        // 3*4096+4095 gives 3*4096, 4095 gives 0, and -5000 gives -4096.
        case Op::SetPeak:
            mixer.SetPeak(c.channel, c.value);
            EXPECT_EQ(GetPeakMeter(mixer, c.channel, kMicNodeChannels, &got), c.status);
            EXPECT_EQ(got, c.readBack);
            break;
        }
    }
}

// Volumes are stored for indices 0 to 19 and extras for indices 0 to 3; a write beyond either
// range is dropped and a read beyond it returns 0.
TEST(TopologyMixer, StorageBoundsAndFixedAnswers) {
    SimulatedMixer mixer;
    mixer.Reset();
    mixer.SetVolume(19, 7);
    mixer.SetVolume(20, 9); // ignored
    EXPECT_EQ(mixer.Volume(19), 7);
    EXPECT_EQ(mixer.Volume(20), 0);
    mixer.SetExtra(3, 11);
    mixer.SetExtra(4, 12);
    EXPECT_EQ(mixer.Extra(3), 11);
    EXPECT_EQ(mixer.Extra(4), 0);
    EXPECT_EQ(GetCpuResources(), 0u);

    // The basic-support range matches the clamp and step of the table above: the minimum
    // 0xFFA00000 is -96 * 0x10000 seen as unsigned, the maximum is 0 dB, and the stepping delta
    // 0x8000 is half a decibel.
    const VolumeSteppingRange range = VolumeBasicSupport();
    EXPECT_EQ(static_cast<uint32_t>(range.minimum), 0xFFA00000u);
    EXPECT_EQ(range.maximum, 0);
    EXPECT_EQ(range.steppingDelta, 0x8000u);
    EXPECT_EQ(SpeakerJack().channelMapping, 0x3u);
    EXPECT_EQ(MicrophoneJack().connectionType, 11u);
    EXPECT_EQ(MicrophoneJack().color, 0xB3C98Cu);
}

// [SECTION] Registry values

class FakeRegistry final : public RegistryPort {
  public:
    // Clearing keyExists makes OpenParametersKey fail, so no value is ever queried.
    bool keyExists = true;
    // Stored values as name and value pairs, searched in order; a name that is absent reads as
    // Missing.
    std::vector<std::pair<std::u16string, uint32_t>> dwords;
    // A name listed here reads as WrongType even if it also has an entry in dwords, because this
    // list is checked first.
    std::vector<std::u16string> wrongType;
    // Records whether the key is open, so a test can check that the reader closes the key it
    // opened.
    bool opened = false;

    // The assignment returns keyExists, so opened is true exactly when the open succeeded.
    bool OpenParametersKey() override { return opened = keyExists; }
    RegistryRead QueryDword(const char16_t* name, uint32_t* value) override {
        for (const auto& w : wrongType) {
            if (w == name) return RegistryRead::WrongType;
        }
        for (const auto& [n, v] : dwords) {
            if (n == name) {
                *value = v;
                return RegistryRead::Ok;
            }
        }
        return RegistryRead::Missing;
    }
    void CloseParametersKey() override { opened = false; }
};

// The defaults are doNotCreateDataFiles = 1 and disableToneGenerator = 0; only a value that is
// present and of the right type overrides them.
TEST(DriverSettings, DefaultsUnlessAValidDwordIsStored) {
    FakeRegistry missingKey;
    missingKey.keyExists = false;
    DriverSettings s = ReadDriverSettings(missingKey);
    EXPECT_EQ(s.doNotCreateDataFiles, 1u);
    EXPECT_EQ(s.disableToneGenerator, 0u);

    FakeRegistry stored;
    stored.dwords = {{u"DoNotCreateDataFiles", 0}, {u"DisableToneGenerator", 1}};
    s = ReadDriverSettings(stored);
    EXPECT_EQ(s.doNotCreateDataFiles, 0u);
    EXPECT_EQ(s.disableToneGenerator, 1u);
    // The key was closed again after both values were read.
    EXPECT_FALSE(stored.opened);

    FakeRegistry wrong;
    wrong.dwords = {{u"DisableToneGenerator", 1}};
    // Both names report a wrong type, so the stored 1 for DisableToneGenerator is ignored and both
    // settings keep their defaults.
    wrong.wrongType = {u"DoNotCreateDataFiles", u"DisableToneGenerator"};
    s = ReadDriverSettings(wrong);
    EXPECT_EQ(s.doNotCreateDataFiles, 1u);
    EXPECT_EQ(s.disableToneGenerator, 0u);
}

} // namespace
} // namespace zuvio
