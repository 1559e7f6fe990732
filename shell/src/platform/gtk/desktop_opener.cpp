/*
 * Opens URLs and files through the desktop, resolves folders asked for by name, and reads
 * operating system facts. open_url hands the URI to the default handler through GIO.
 * reveal_item_in_dir asks the file manager service on the session bus to show the file. If there
 * is no bus or that call fails, it opens the folder that holds the file instead. Both return
 * nullopt on success or a message the pages can show.
 */
#include "platform/gtk/desktop_opener.hpp"

#include "platform/gtk/gtk_handles.hpp"

#include <gio/gio.h>
#include <sys/utsname.h>

#include <algorithm>

namespace chronavel::shell::gtk {

std::optional<std::string> DesktopOpener::open_url(std::string_view url) {
  std::string target(url);
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(target.c_str(), nullptr, &raw) == FALSE) {
    GErrorPtr error(raw);
    // If GIO gives no error, the message ends in "no handler".
    return "Cannot open " + target + ": " + (error ? error->message : "no handler");
  }
  return std::nullopt;
}

std::optional<std::string> DesktopOpener::reveal_item_in_dir(std::string_view path) {
  std::string file(path);
  // Relative paths and paths that do not exist are refused before anything is launched.
  if (!g_path_is_absolute(file.c_str()) || !g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) {
    return "No such file: " + file;
  }
  GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
  GCharPtr uri(g_file_get_uri(gfile.get()));
  GError* raw = nullptr;
  // Connects to the session bus anew on each call; a failure leads straight to the folder
  // fallback.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    // ShowItems with one file URI and an empty startup id, waiting up to 3000 ms for the reply.
    GVariantPtr result(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw));
    // The error is only freed. A failed call falls through to opening the parent folder.
    GErrorPtr error(raw);
    if (result) return std::nullopt;
  }
  // No file manager service: open the folder that holds it.
  GObjectPtr<GFile> parent(g_file_get_parent(gfile.get()));
  // The filesystem root has no parent, so in that case the path itself is opened.
  GCharPtr parent_uri(g_file_get_uri(parent ? parent.get() : gfile.get()));
  // Reset because the earlier GError has been freed and this call needs an empty error slot.
  raw = nullptr;
  if (g_app_info_launch_default_for_uri(parent_uri.get(), nullptr, &raw) == FALSE) {
    GErrorPtr error(raw);
    return "Cannot show " + file + ": " + (error ? error->message : "no file manager");
  }
  return std::nullopt;
}

std::optional<std::string> well_known_directory(std::string_view name,
                                                const std::filesystem::path& app_data) {
  // These names map to XDG user folders. A folder the user has not configured yields nullopt
  // rather than a fallback path.
  static constexpr std::pair<std::string_view, GUserDirectory> kSpecial[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
  };
  for (auto [known, directory] : kSpecial) {
    if (name == known) {
      const char* path = g_get_user_special_dir(directory);
      return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
    }
  }
  if (name == "home") return g_get_home_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "data") return g_get_user_data_dir();
  // Both names resolve to the same application data folder.
  if (name == "appData" || name == "appLocalData") return app_data.string();
  // Any other name is unknown and yields nullopt.
  return std::nullopt;
}

OsInfo read_os_info() {
  OsInfo info{.platform = "linux", .family = "unix", .version = "", .arch = "", .locale = ""};
  utsname names{};
  // If uname fails, version and arch stay empty.
  if (uname(&names) == 0) {
    info.version = names.release;
    info.arch = names.machine;
  }
  // "de_DE.UTF-8" -> "de-DE"
  const char* const* languages = g_get_language_names();
  // Uses the first entry of GLib's language list, the highest-priority one, or "C" when the list
  // is empty.
  std::string locale = languages != nullptr && languages[0] != nullptr ? languages[0] : "C";
  // Cuts the codeset and modifier; if neither is present, npos keeps the whole string. For
  // example, "sr_RS@latin" becomes "sr-RS".
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::ranges::replace(locale, '_', '-');
  // C, POSIX and an empty result all fall back to "en-US".
  info.locale = locale == "C" || locale == "POSIX" || locale.empty() ? "en-US" : locale;
  return info;
}

}  // namespace chronavel::shell::gtk
