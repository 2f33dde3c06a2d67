#pragma once
// The desktop's file chooser, asked without stopping the frame loop: Begin shows it and
// returns at once, Poll (every frame while it is open) lets it run and hands back the answer.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvio {

struct FileDialogFilter {
    std::string name;                  // "Media Files"
    std::vector<std::string> patterns; // "*.mp3", …; "*" for every file
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileDialogFilter> filters; // the first is selected
};

// What the user did; an empty path means cancelled.
struct FileDialogAnswer {
    std::filesystem::path path;
};

class FileDialog {
  public:
    virtual ~FileDialog() = default;
    // UI thread. Shows a chooser and returns at once; false when none can be shown (the
    // caller then offers its own), or while one is already open.
    virtual bool Begin(const FileDialogRequest& request) = 0;
    // UI thread, once per frame: lets the chooser run; the answer once, when it is done.
    virtual std::optional<FileDialogAnswer> Poll() = 0;
    virtual bool IsOpen() const = 0;
};

// GTK's native chooser (through the desktop portal when one runs) when GTK can start on
// this display, else the null chooser.
std::unique_ptr<FileDialog> CreateFileDialog();
// Never shows anything: Begin returns false.
std::unique_ptr<FileDialog> CreateNullFileDialog();

} // namespace zuvio
