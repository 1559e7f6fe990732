#include "platform/gtk/download_dialog.hpp"

#include "platform/gtk/gtk_handles.hpp"

#include <memory>
#include <string>

namespace chronavel::shell::gtk {
namespace {

using ParentLookup = std::function<GtkWindow*()>;

gboolean decide_destination(WebKitDownload* download, const char* suggested_name, gpointer parent_lookup) {
  GtkWindow* parent = (*static_cast<ParentLookup*>(parent_lookup))();
  GObjectPtr<GtkFileChooserNative> chooser(
      gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(files, downloads != nullptr ? downloads : g_get_home_dir());
  gtk_file_chooser_set_current_name(
      files, suggested_name != nullptr && *suggested_name != '\0' ? suggested_name : "download");
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GCharPtr path(gtk_file_chooser_get_filename(files));
  if (!path) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The user confirmed replacing an existing file in the dialog.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path.get());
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
