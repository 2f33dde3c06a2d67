// Driver entry: every failing step is undone; the settings never fail it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_entry.h"

namespace zuvio {
namespace {

// Registry whose parameters key never opens, so every entry run falls back to the setting
// defaults; the success case checks that the preset 42 is replaced by 1.
class NoKeyRegistry final : public RegistryPort {
  public:
    bool OpenParametersKey() override { return false; }
    RegistryRead QueryDword(const char16_t*, uint32_t*) override { return RegistryRead::Missing; }
    void CloseParametersKey() override {}
};

// Every call is logged by name, and the fallible steps go through Step, so naming one step in
// failStep makes just that step fail. The undo calls only log, which lets the expected log show
// which undo steps ran and in what order.
class FakeEntryPort final : public DriverEntryPort {
  public:
    std::string failStep;
    std::vector<std::string> log;
    NoKeyRegistry registry;

    DriverStatus BindFramework() override { return Step("bind"); }
    void UnbindFramework() override { log.push_back("unbind"); }
    DriverStatus CreateFrameworkDriver() override { return Step("driver"); }
    DriverStatus CopyRegistryPath() override { return Step("copy path"); }
    void FreeRegistryPath() override { log.push_back("free path"); }
    void InitCableLock() override { log.push_back("cable lock"); }
    RegistryPort& Registry() override { return registry; }
    DriverStatus InitializeAdapterDriver() override { return Step("portcls"); }
    void InstallDispatchAndUnload() override { log.push_back("dispatch"); }
    void CallSavedUnload() override { log.push_back("portcls unload"); }
    void DebugPrintFailure(DriverStatus) override { log.push_back("print"); }

  private:
    // The name is logged before the comparison, so the failing step itself appears in the log,
    // just before the "print" from DebugPrintFailure. An empty failStep matches no step name, so
    // every step succeeds.
    DriverStatus Step(const std::string& name) {
        log.push_back(name);
        return name == failStep ? DriverStatus::InsufficientResources : DriverStatus::Success;
    }
};

// Joins the log with ", " between entries: {"bind", "print"} gives "bind, print", and an empty log
// gives "".
std::string Join(const std::vector<std::string>& log) {
    std::string text;
    for (const auto& entry : log)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

TEST(DriverEntry, StepsAndUndoOnFailure) {
    struct Case {
        const char* failStep;
        DriverStatus status;
        const char* log;
    };
    // A failure undoes only the steps that had already succeeded: failing "bind" undoes nothing,
    // failing "copy path" only unbinds, and failing "portcls" unbinds and then frees the path.
    // Cable lock and dispatch are never undone.
    const Case cases[] = {
        {"", DriverStatus::Success, "bind, driver, copy path, cable lock, portcls, dispatch"},
        {"bind", DriverStatus::InsufficientResources, "bind, print"},
        {"driver", DriverStatus::InsufficientResources, "bind, driver, print, unbind"},
        {"copy path", DriverStatus::InsufficientResources,
         "bind, driver, copy path, print, unbind"},
        {"portcls", DriverStatus::InsufficientResources,
         "bind, driver, copy path, cable lock, portcls, print, unbind, free path"},
    };
    for (const Case& c : cases) {
        FakeEntryPort port;
        port.failStep = c.failStep;
        DriverSettings settings;
        // Preset to a non-default value so the test can see the entry overwrite it.
        settings.doNotCreateDataFiles = 42;
        EXPECT_EQ(RunDriverEntry(port, &settings), c.status) << c.failStep;
        EXPECT_EQ(Join(port.log), c.log);
        // Settings are checked only when the run succeeds.
        if (IsSuccess(c.status)) {
            // No parameters key: the defaults, and the entry still succeeds.
            EXPECT_EQ(settings.doNotCreateDataFiles, 1u);
            EXPECT_EQ(settings.disableToneGenerator, 0u);
        }
    }
}

// Unload undoes the entry in this fixed order without any entry having run first.
TEST(DriverEntry, UnloadFreesThePathThenCallsPortClsThenUnbinds) {
    FakeEntryPort port;
    RunDriverUnload(port);
    EXPECT_EQ(Join(port.log), "free path, portcls unload, unbind");
}

} // namespace
} // namespace zuvio
