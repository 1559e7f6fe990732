// A stand-in login1 for the tests of the real shell: owns org.freedesktop.login1 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private bus the test starts) and sends, for each line on
// standard input, "sleep" → PrepareForSleep(true), "wake" → PrepareForSleep(false), "lock" /
// "unlock" → Lock / Unlock of the session /org/freedesktop/login1/session/auto. Prints "ready"
// once the name is owned and "sent LINE" after each signal; ends on SIGTERM or end of input.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>

namespace {

GDBusConnection* connection = nullptr;
GMainLoop* loop = nullptr;

void send(const char* path, const char* interface, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(connection, nullptr, path, interface, signal, parameters, nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  g_strstrip(line);
  constexpr const char* kManager = "/org/freedesktop/login1";
  constexpr const char* kSession = "/org/freedesktop/login1/session/auto";
  if (std::strcmp(line, "sleep") == 0 || std::strcmp(line, "wake") == 0) {
    send(kManager, "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", std::strcmp(line, "sleep") == 0));
  } else if (std::strcmp(line, "lock") == 0) {
    send(kSession, "org.freedesktop.login1.Session", "Lock", nullptr);
  } else if (std::strcmp(line, "unlock") == 0) {
    send(kSession, "org.freedesktop.login1.Session", "Unlock", nullptr);
  }
  std::printf("sent %s\n", line);
  std::fflush(stdout);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(
      G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* bus, const char*, gpointer) { connection = bus; },
      +[](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
        GIOChannel* input = g_io_channel_unix_new(0);
        g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, nullptr);
      },
      +[](GDBusConnection*, const char*, gpointer) {
        std::printf("lost\n");
        std::fflush(stdout);
        g_main_loop_quit(loop);
      },
      nullptr, nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
