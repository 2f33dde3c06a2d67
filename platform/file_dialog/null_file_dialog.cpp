// The chooser for a system without one: nothing opens, the caller draws its own.

#include "platform/file_dialog/file_dialog.h"

namespace zuvio {

namespace {
class NullFileDialog final : public FileDialog {
  public:
    bool Begin(const FileDialogRequest&) override { return false; }
    std::optional<FileDialogAnswer> Poll() override { return std::nullopt; }
    bool IsOpen() const override { return false; }
};
} // namespace

std::unique_ptr<FileDialog> CreateNullFileDialog() {
    return std::make_unique<NullFileDialog>();
}

} // namespace zuvio
