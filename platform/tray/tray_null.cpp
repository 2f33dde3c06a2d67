// A tray for desktops without a tray host: never available, so the shell minimises instead.

#include "platform/tray/tray.h"

namespace zuvio {

namespace {
class NullTray final : public Tray {
  public:
    bool Available() const override { return false; }
    bool Add(bool) override { return false; }
    void Remove() override {}
    bool Added() const override { return false; }
    TrayCommand Poll() override { return TrayCommand::None; }
};
} // namespace

std::unique_ptr<Tray> CreateNullTray() {
    return std::make_unique<NullTray>();
}

} // namespace zuvio
