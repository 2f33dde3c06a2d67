#pragma once
// The notification-area icon that keeps the program reachable while its window is hidden.

#include <memory>

namespace zuvio {

enum class TrayCommand { None, Open, Exit };

class Tray {
  public:
    virtual ~Tray() = default;
    // False while the desktop has no tray host: hiding would then lose the window. Follows
    // the host as it starts or restarts after the program (updated in Poll).
    virtual bool Available() const = 0;
    // Adds the icon (tip "Zuvio - running in background"); with a balloon, also tells the
    // user the program still runs. False when the icon could not be added.
    virtual bool Add(bool withBalloon) = 0;
    virtual void Remove() = 0;
    virtual bool Added() const = 0;
    // UI thread, once per frame: pumps the tray's events and returns the chosen command.
    virtual TrayCommand Poll() = 0;
};

// The real tray when there is a session bus and a display, whether or not a tray host runs
// yet; otherwise one that is never available.
std::unique_ptr<Tray> CreateTray(const char* iconPath);
std::unique_ptr<Tray> CreateNullTray();

} // namespace zuvio
