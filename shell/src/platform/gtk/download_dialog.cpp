#include "platform/gtk/download_dialog.hpp"

#include "platform/gtk/gtk_handles.hpp"

#include <memory>
#include <string>

namespace chronavel::shell::gtk {
namespace {

using ParentLookup = std::function<GtkWindow*()>;

// The download waiting for the answer of its save dialog; the dialog is released once it answers.
struct PendingSave {
  GObjectPtr<WebKitDownload> download;
};

void on_answer(GtkNativeDialog* dialog, int response, gpointer pending_ptr) {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(pending_ptr));
  GCharPtr path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                                : nullptr);
  if (path) {
    // The user confirmed replacing an existing file in the dialog.
    webkit_download_set_allow_overwrite(pending->download.get(), TRUE);
    webkit_download_set_destination(pending->download.get(), path.get());
  } else {
    webkit_download_cancel(pending->download.get());
  }
  g_object_unref(dialog);
}

// Answers WebKit at once and asks the user without a loop of its own: a nested loop would keep
// Quit, SIGTERM and the tray from ending the program while the dialog is open. The download
// waits until the destination is set or it is cancelled.
gboolean decide_destination(WebKitDownload* download, const char* suggested_name, gpointer parent_lookup) {
  GtkWindow* parent = (*static_cast<ParentLookup*>(parent_lookup))();
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(files, downloads != nullptr ? downloads : g_get_home_dir());
  gtk_file_chooser_set_current_name(
      files, suggested_name != nullptr && *suggested_name != '\0' ? suggested_name : "download");
  auto* pending = new PendingSave{GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download)))};
  g_signal_connect(chooser, "response", G_CALLBACK(&on_answer), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;
}

}  // namespace

void ask_where_to_save_downloads(WebKitWebContext* context, std::function<GtkWindow*()> parent_window) {
  auto lookup = std::make_unique<ParentLookup>(std::move(parent_window));
  g_signal_connect_data(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer parent_lookup) {
        g_signal_connect(download, "decide-destination", G_CALLBACK(&decide_destination), parent_lookup);
      }),
      lookup.release(),
      +[](gpointer data, GClosure*) { std::unique_ptr<ParentLookup>(static_cast<ParentLookup*>(data)); },
      GConnectFlags{});
}

}  // namespace chronavel::shell::gtk
