// FileDialog through GTK 3's GtkFileChooserNative, which goes through the XDG desktop portal
// when one runs (the desktop's own chooser, also inside a sandbox) and shows GTK's chooser
// otherwise. Implemented: title, name filters (first selected), one local file, asynchronous
// answer: the dialog is shown with gtk_native_dialog_show and its "response" signal arrives
// while Poll turns the default GLib main context, so the frame loop keeps drawing and the
// window stays responsive. Not implemented: a transient parent (the SDL window is not a GTK
// window), several files, remote (non-file://) locations.

#include "platform/file_dialog/file_dialog.h"

#include <gtk/gtk.h>

namespace zuvio {

namespace {

class GtkFileDialog final : public FileDialog {
  public:
    ~GtkFileDialog() override { Close(); }

    bool Begin(const FileDialogRequest& request) override {
        if (dialog_) return false;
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
    std::optional<FileDialogAnswer> answer_;
};

} // namespace

std::unique_ptr<FileDialog> CreateFileDialog() {
    // GTK may already run for the tray; gtk_init_check is safe to call again.
    if (!gtk_init_check(nullptr, nullptr)) return CreateNullFileDialog();
    return std::make_unique<GtkFileDialog>();
}

} // namespace zuvio
