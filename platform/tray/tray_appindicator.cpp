// StatusNotifierItem tray through libayatana-appindicator (GTK 3 menus).
// Implemented: icon, tooltip title, the two-item menu ("Mở Zuvio", "Tắt hẳn"), the
// "still running" balloon as a desktop notification, and following the tray host (the owner of
// the StatusNotifierWatcher name) as a panel starts after the program or restarts. Not
// implemented: left-click activation, which StatusNotifierItem hosts route to the menu anyway.

#include "platform/tray/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <optional>
#include <string>

namespace zuvio {

namespace {
constexpr const char* kTip = "Zuvio - running in background";
constexpr const char* kBalloonTitle = "Zuvio is still running";
constexpr const char* kBalloonText =
    "Virtual mic and hotkeys remain active. Click the tray icon to reopen.";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// A host is running when someone owns the StatusNotifierWatcher name on the session bus;
// nullopt when there is no session bus, where no host can ever appear.
std::optional<bool> TrayHostRunning() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
    bool owned = false;
    if (reply) {
        gboolean b = FALSE;
        g_variant_get(reply, "(b)", &b);
        owned = b;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
}

void Notify(const char* title, const char* body) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Zuvio", 0u, "", title, body, nullptr, nullptr, 5000),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
    g_object_unref(bus);
}

class AppIndicatorTray final : public Tray {
  public:
    AppIndicatorTray(const char* iconPath, bool hostRunning)
        : iconPath_(iconPath ? iconPath : ""), hostRunning_(hostRunning) {
        // The bus reports the name's owner changes; they arrive in Poll's main-context turns,
        // so no frame ever waits for the bus.
        watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                  &OnHostAppeared, &OnHostVanished, this, nullptr);
    }
    ~AppIndicatorTray() override {
        g_bus_unwatch_name(watch_);
        Remove();
        if (menu_) g_object_unref(menu_);
    }

    bool Available() const override { return hostRunning_; }
    bool Added() const override { return added_; }

    bool Add(bool withBalloon) override {
        if (!indicator_) Create();
        if (!indicator_) return false;
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        added_ = true;
        if (withBalloon) Notify(kBalloonTitle, kBalloonText);
        return true;
    }

    void Remove() override {
        if (indicator_ && added_)
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        added_ = false;
    }

    TrayCommand Poll() override {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        TrayCommand c = pending_;
        pending_ = TrayCommand::None;
        return c;
    }

  private:
    static void OnHostAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<AppIndicatorTray*>(self)->hostRunning_ = true;
    }
    static void OnHostVanished(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<AppIndicatorTray*>(self)->hostRunning_ = false;
    }
    static void OnOpen(GtkMenuItem*, gpointer self) {
        static_cast<AppIndicatorTray*>(self)->pending_ = TrayCommand::Open;
    }
    static void OnExit(GtkMenuItem*, gpointer self) {
        static_cast<AppIndicatorTray*>(self)->pending_ = TrayCommand::Exit;
    }

    void Create() {
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        GtkWidget* open = gtk_menu_item_new_with_label("Mở Zuvio");
        GtkWidget* exit = gtk_menu_item_new_with_label("Tắt hẳn");
        g_signal_connect(open, "activate", G_CALLBACK(OnOpen), this);
        g_signal_connect(exit, "activate", G_CALLBACK(OnExit), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), open);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), exit);
        gtk_widget_show_all(menu_);

        indicator_ =
            app_indicator_new("zuvio", iconPath_.empty() ? "audio-card" : iconPath_.c_str(),
                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_title(indicator_, kTip);
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        app_indicator_set_secondary_activate_target(indicator_, open);
    }

    std::string iconPath_;
    GtkWidget* menu_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    bool added_ = false;
    bool hostRunning_ = false;
    guint watch_ = 0;
    TrayCommand pending_ = TrayCommand::None;
};
} // namespace

std::unique_ptr<Tray> CreateTray(const char* iconPath) {
    const std::optional<bool> hostRunning = TrayHostRunning();
    if (!hostRunning || !gtk_init_check(nullptr, nullptr)) return CreateNullTray();
    return std::make_unique<AppIndicatorTray>(iconPath, *hostRunning);
}

} // namespace zuvio
