// FileDialog through GTK 3's GtkFileChooserNative, which goes through the XDG desktop portal
// when one runs (the desktop's own chooser, also inside a sandbox) and shows GTK's chooser
// otherwise. Implemented: title, name filters (first selected), one local file, asynchronous
// answer: the dialog is shown with gtk_native_dialog_show and its "response" signal arrives
// while Poll turns the default GLib main context, so the frame loop keeps drawing and the
// window stays responsive. GTK 3 asks the portal only when told to (GTK_USE_PORTAL), so
// that is set when the session bus offers org.freedesktop.portal.Desktop. GTK starts at the
// first Begin, not at program start; without a session bus its accessibility bridge is
// left off (NO_AT_BRIDGE), since it would otherwise try to launch a bus and hang there.
// Not implemented: a transient parent (the SDL window is not a GTK window), several files,
// remote (non-file://) locations.

#include "platform/file_dialog/file_dialog.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zuvio {

namespace {

bool SessionBusAddressKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The portal runs, or the bus can start it.
bool PortalAvailable() {
    constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    bool found = false;
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kPortal), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    if (owned) {
        gboolean b = FALSE;
        g_variant_get(owned, "(b)", &b);
        found = b;
        g_variant_unref(owned);
    }
    if (!found) {
        GVariant* names = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 500,
            nullptr, nullptr);
        if (names) {
            GVariantIter* it = nullptr;
            const gchar* name = nullptr;
            g_variant_get(names, "(as)", &it);
            while (g_variant_iter_next(it, "&s", &name))
                if (std::string(name) == kPortal) found = true;
            g_variant_iter_free(it);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return found;
}

class GtkFileDialog final : public FileDialog {
  public:
    ~GtkFileDialog() override { Close(); }

    bool Begin(const FileDialogRequest& request) override {
        if (dialog_ || !StartGtk()) return false;
        dialog_ = gtk_file_chooser_native_new(request.title.c_str(), nullptr,
                                              GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        if (!dialog_) return false;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        for (const FileDialogFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& pattern : f.patterns)
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
        }
        answer_.reset();
        g_signal_connect(dialog_, "response", G_CALLBACK(&GtkFileDialog::OnResponse), this);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
        return true;
    }

    std::optional<FileDialogAnswer> Poll() override {
        // Only a few pending sources per frame: the chooser's own drawing and the portal's
        // reply; never a blocking iteration.
        for (int i = 0; i < 32 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        if (!answer_) return std::nullopt;
        std::optional<FileDialogAnswer> out = std::move(answer_);
        answer_.reset();
        Close();
        return out;
    }

    bool IsOpen() const override { return dialog_ != nullptr; }

  private:
    bool StartGtk() {
        if (!tried_) {
            tried_ = true;
            gtkReady_ = gtk_init_check(nullptr, nullptr);
        }
        return gtkReady_;
    }

    static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer self) {
        auto* me = static_cast<GtkFileDialog*>(self);
        FileDialogAnswer answer;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                answer.path = name;
                g_free(name);
            }
        }
        me->answer_ = std::move(answer);
    }

    void Close() {
        if (!dialog_) return;
        g_signal_handlers_disconnect_by_data(dialog_, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_));
        g_object_unref(dialog_);
        dialog_ = nullptr;
    }

    GtkFileChooserNative* dialog_ = nullptr;
    bool tried_ = false;
    bool gtkReady_ = false;
    std::optional<FileDialogAnswer> answer_;
};

} // namespace

std::unique_ptr<FileDialog> CreateFileDialog() {
    // Decided once, at start-up on the UI thread, before GTK reads either variable.
    if (!SessionBusAddressKnown())
        g_setenv("NO_AT_BRIDGE", "1", FALSE);
    else if (PortalAvailable())
        g_setenv("GTK_USE_PORTAL", "1", FALSE);
    return std::make_unique<GtkFileDialog>();
}

} // namespace zuvio
