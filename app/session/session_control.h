#pragma once
// Remote control of the running program: the control area's requests carried out through the
// same session operations the keys and pages use. UI thread only (the control server runs
// every request inside the mailbox's drain).

#include "app/control/control_target.h"

namespace zuvio {

class Session;

class SessionControl final : public ControlTarget {
  public:
    explicit SessionControl(Session& session) : session_(session) {}

    ControlStatus Status() override;
    ControlResult Play(int slot) override;
    ControlResult Toggle(int slot) override;
    ControlResult Stop(int slot) override;
    ControlResult StopAll() override;
    ControlResult SetSlotVolume(int slot, float volume) override;
    ControlResult SwitchProfile(const std::string& name) override;
    std::vector<std::string> ListProfiles() override;
    ControlResult SetVolume(ControlVolume which, float value) override;
    ControlResult SetSwitch(ControlSwitch which, bool on) override;
    ControlResult Rescan() override;
    ControlResult ShowPage(ControlPage page) override;
    ControlResult AddFile(int slot, const std::string& path) override;
    ControlResult AddLink(int slot, const std::string& url) override;
    ControlResult Import(const std::string& path) override;
    ControlResult Export(const std::string& path) override;

  private:
    ControlResult Ready() const;
    Session& session_;
};

} // namespace zuvio
