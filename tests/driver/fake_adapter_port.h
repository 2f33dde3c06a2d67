// A PortCls stand-in that records registrations and references and can fail
// the Nth fallible call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/adapter_port.h"

namespace zuvio {

// Object with a label and a reference count that starts at 1 for its creation. Objects with
// counted false are left out of LiveReferences.
struct KsObject {
    std::string label;
    int references = 1;
    bool counted = true; // device objects belong to the test, not the adapter
};

// Owns every object it hands out and records each registration in the public vectors so tests can
// inspect them. Each fallible call first goes through Fail(), so setting failAt to N makes the Nth
// such call return failure without touching its outputs. Unregister and free calls never fail and
// are not counted.
class FakeAdapterPort final : public AdapterPort {
    // First member: the device objects below are made from it.
    std::vector<std::unique_ptr<KsObject>> objects_;

  public:
    // The unique_ptr keeps each object at a fixed address, so returned pointers stay valid as
    // objects_ grows, until the port is destroyed.
    KsObject* Make(const std::string& label, bool counted = true) {
        objects_.push_back(std::make_unique<KsObject>());
        objects_.back()->label = label;
        objects_.back()->counted = counted;
        return objects_.back().get();
    }

    // References still held on objects the adapter created or was given.
    int LiveReferences() const {
        // Each created object starts at 1, so an adapter that releases everything it created or
        // queried brings the total to 0. The pdo and fdo are never counted.
        int total = 0;
        for (const auto& o : objects_) {
            if (o->counted) total += o->references;
        }
        return total;
    }

    void AddRef(KsObject* object) override { ++object->references; }
    // The count is still decremented after overReleased is set, so an extra release also shows up
    // as a negative count.
    void Release(KsObject* object) override {
        if (object->references <= 0) overReleased = true;
        --object->references;
    }

    KsObject* GetPhysicalDeviceObject(KsObject*) override { return pdo; }
    DriverStatus CreateFrameworkDevice(KsObject*, KsObject** framework) override {
        if (Fail()) return failure;
        *framework = Make("framework");
        return DriverStatus::Success;
    }
    DriverStatus RegisterAdapterPowerManagement(KsObject*) override {
        return Fail() ? failure : DriverStatus::Success;
    }

    // The link handle points at the openLinks counter only as a non-null marker. FreeSymbolicLink
    // decrements the counter only while the handle is set and then clears it, so freeing one link
    // twice counts once, and openLinks returns to 0 only when every registered link is freed.
    DriverStatus RegisterDeviceInterface(KsObject*, const char16_t* reference,
                                         SymbolicLink* link) override {
        if (Fail()) return failure;
        ++openLinks;
        interfaces.push_back(reference);
        link->handle = &openLinks;
        return DriverStatus::Success;
    }
    DriverStatus SetInterfaceProperty(const SymbolicLink&,
                                      const DeviceInterfaceProperty& property) override {
        if (Fail()) return failure;
        propertySizes.push_back(property.size);
        return DriverStatus::Success;
    }
    void FreeSymbolicLink(SymbolicLink* link) override {
        if (link->handle != nullptr) --openLinks;
        link->handle = nullptr;
    }
    DriverStatus NewPort(PortClass portClass, KsObject** port) override {
        if (Fail()) return failure;
        *port = Make(portClass == PortClass::Topology ? "topology port" : "wave port");
        return DriverStatus::Success;
    }
    // The label carries the endpoint kind as an integer, so two endpoints get distinct miniport
    // labels.
    DriverStatus NewMiniport(PortClass portClass, const EndpointPair& pair,
                             KsObject** miniport) override {
        if (Fail()) return failure;
        *miniport = Make(std::string(portClass == PortClass::Topology ? "topology" : "wave") +
                         " miniport " + std::to_string(static_cast<int>(pair.kind)));
        return DriverStatus::Success;
    }
    DriverStatus InitPort(KsObject*, KsObject*, KsObject*, const void*) override {
        return Fail() ? failure : DriverStatus::Success;
    }
    DriverStatus RegisterSubdevice(KsObject*, const char16_t* name, KsObject* port) override {
        if (Fail()) return failure;
        subdevices.push_back({name, port});
        return DriverStatus::Success;
    }
    // Erases only the first matching registration, and returns NotFound if none matches.
    DriverStatus UnregisterSubdevice(KsObject* port) override {
        for (auto it = subdevices.begin(); it != subdevices.end(); ++it) {
            if (it->port == port) {
                subdevices.erase(it);
                return DriverStatus::Success;
            }
        }
        return DriverStatus::NotFound;
    }
    DriverStatus RegisterPhysicalConnection(KsObject*, KsObject* from, uint32_t fromPin,
                                            KsObject* to, uint32_t toPin) override {
        if (Fail()) return failure;
        connections.push_back({from, fromPin, to, toPin});
        ++connectCalls;
        return DriverStatus::Success;
    }
    // A match needs all four fields to be equal.
    DriverStatus UnregisterPhysicalConnection(KsObject*, KsObject* from, uint32_t fromPin,
                                              KsObject* to, uint32_t toPin) override {
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (it->from == from && it->fromPin == fromPin && it->to == to && it->toPin == toPin) {
                connections.erase(it);
                return DriverStatus::Success;
            }
        }
        return DriverStatus::NotFound;
    }

    // Every successful query makes a new object holding one reference, which the adapter must
    // release. The power object's label, "power of " plus the queried object's label, is what
    // refusePowerOf is compared against.
    KsObject* QueryInterface(KsObject* object, KsInterface which) override {
        if (which == KsInterface::MiniportPower && offerPower) {
            return Make("power of " + object->label);
        }
        if (which == KsInterface::EtwHelper && offerEtw) return Make("etw");
        return nullptr;
    }
    void PowerChangeState(KsObject* power, uint32_t state) override {
        powerLog.push_back(power->label + "=" + std::to_string(state));
    }
    // Logs the query either way, and refuses with DeviceNotReady only for the power object whose
    // label equals refusePowerOf.
    DriverStatus QueryPowerChangeState(KsObject* power, uint32_t) override {
        powerLog.push_back("query " + power->label);
        return power->label == refusePowerOf ? DriverStatus::DeviceNotReady : DriverStatus::Success;
    }

    struct Subdevice {
        std::u16string name;
        KsObject* port;
    };
    struct Connection {
        KsObject* from;
        uint32_t fromPin;
        KsObject* to;
        uint32_t toPin;
    };

    int failAt = 0; // 1-based index of the fallible call to fail; 0 never
    // Counts only the fallible calls, including any that failed.
    int calls = 0;
    DriverStatus failure = DriverStatus::InsufficientResources;
    bool offerPower = true;
    bool offerEtw = true;
    std::string refusePowerOf;
    bool overReleased = false;
    int openLinks = 0;
    // Counts successful connection registrations; unlike connections, it is not reduced by
    // unregistering.
    int connectCalls = 0;
    // These two objects are not counted, because they belong to the test rather than the adapter.
    KsObject* pdo = Make("pdo", false);
    KsObject* device = Make("fdo", false);
    std::vector<std::u16string> interfaces;
    std::vector<uint32_t> propertySizes;
    std::vector<Subdevice> subdevices;
    std::vector<Connection> connections;
    std::vector<std::string> powerLog;

  private:
    // The counter is incremented before the comparison, so failAt 3 lets two calls succeed, fails
    // the third, and lets every later call succeed. failAt 0 never matches, because calls is at
    // least 1 after the increment.
    bool Fail() { return ++calls == failAt; }
};

} // namespace zuvio
