// A stand-in login1 for the tests of the real shell: owns org.freedesktop.login1 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private bus the test starts) and sends, for each line on
// standard input, "sleep" → PrepareForSleep(true), "wake" → PrepareForSleep(false), "lock" /
// "unlock" → Lock / Unlock of the session /org/freedesktop/login1/session/auto. Prints "ready"
// once the name is owned and "sent LINE" after each signal; ends on SIGTERM or end of input.
#include <cstdio>
#include <cstring>

#include "stand_in_bus.hpp"

namespace {

GDBusConnection* connection = nullptr;

void send(const char* path, const char* interface, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(connection, nullptr, path, interface, signal, parameters, nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(stand_in::loop());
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
  return stand_in::run({.bus = G_BUS_TYPE_SYSTEM,
                        .name = "org.freedesktop.login1",
                        .on_bus = +[](GDBusConnection* bus) { connection = bus; },
                        .on_ready =
                            +[] {
                              GIOChannel* input = g_io_channel_unix_new(0);
                              g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line,
                                             nullptr);
                            },
                        .quit_when_lost = true});
}
