// The cable service where no sound server is reachable: every call fails and
// says why, so the caller can show it.
#include "platform/cable/virtual_cable.h"

namespace zuvio {

namespace {

class NullVirtualCable final : public VirtualCableService {
  public:
    explicit NullVirtualCable(std::string reason) : reason_(std::move(reason)) {}
    bool Detect(bool*, std::string* error) override { return Fail(error); }
    bool Create(std::string* error) override { return Fail(error); }
    bool Remove(std::string* error) override { return Fail(error); }
    bool GetDefaultPlayback(std::string*, std::string* error) override { return Fail(error); }
    bool SetDefaultPlayback(const std::string&, std::string* error) override { return Fail(error); }
    bool GetServerName(std::string*, std::string* error) override { return Fail(error); }

  private:
    bool Fail(std::string* error) const {
        if (error) *error = reason_;
        return false;
    }
    std::string reason_;
};

} // namespace

std::unique_ptr<VirtualCableService> MakeNullVirtualCable(std::string reason) {
    return std::make_unique<NullVirtualCable>(std::move(reason));
}

} // namespace zuvio
