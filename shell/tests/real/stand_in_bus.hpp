// What every stand-in D-Bus service of the tests of the real shell does alike: owns its name on a
// bus, shows its object there, prints "ready" once the name is owned and "lost" when it is taken
// away, and runs until SIGTERM.
#pragma once

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace stand_in {

struct Service {
  GBusType bus = G_BUS_TYPE_SESSION;
  const char* name = nullptr;
  // The object shown at `path` once the bus is there; none where `xml` is null.
  const char* path = nullptr;
  const char* xml = nullptr;
  const GDBusInterfaceVTable* vtable = nullptr;
  void (*on_bus)(GDBusConnection*) = nullptr;
  void (*on_ready)() = nullptr;
  // A stand-in that only exists to send signals has nothing left to do without its name.
  bool quit_when_lost = false;
};

inline GMainLoop* loop() {
  static GMainLoop* const main_loop = g_main_loop_new(nullptr, FALSE);
  return main_loop;
}

inline void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

inline int run(const Service& service) {
  struct Running {
    const Service* service;
    GDBusNodeInfo* node;
  } running{&service, service.xml != nullptr ? g_dbus_node_info_new_for_xml(service.xml, nullptr) : nullptr};
  g_bus_own_name(
      service.bus, service.name, G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* bus, const char*, gpointer data) {
        auto* r = static_cast<Running*>(data);
        if (r->node != nullptr) {
          g_dbus_connection_register_object(bus, r->service->path, r->node->interfaces[0], r->service->vtable,
                                            nullptr, nullptr, nullptr);
        }
        if (r->service->on_bus != nullptr) r->service->on_bus(bus);
      },
      +[](GDBusConnection*, const char*, gpointer data) {
        say("ready");
        auto* r = static_cast<Running*>(data);
        if (r->service->on_ready != nullptr) r->service->on_ready();
      },
      +[](GDBusConnection*, const char*, gpointer data) {
        say("lost");
        if (static_cast<Running*>(data)->service->quit_when_lost) g_main_loop_quit(loop());
      },
      &running, nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        g_main_loop_quit(loop());
        return G_SOURCE_REMOVE;
      },
      nullptr);
  g_main_loop_run(loop());
  if (running.node != nullptr) g_dbus_node_info_unref(running.node);
  g_main_loop_unref(loop());
  return 0;
}

}  // namespace stand_in
