// A stand-in tray host for the tests of the real shell: owns the StatusNotifierWatcher name on
// the session bus and accepts item registrations, as a desktop's panel does. Prints "ready" once
// the name is owned; ends on SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

constexpr const char* kXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "</interface></node>";

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{
      .method_call =
          +[](GDBusConnection*, const char*, const char*, const char*, const char* method,
              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
            const char* item = nullptr;
            g_variant_get(parameters, "(&s)", &item);
            std::printf("%s %s\n", method, item);
            std::fflush(stdout);
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
      .get_property = +[](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                          gpointer) -> GVariant* { return g_variant_new_boolean(TRUE); },
      .set_property = nullptr,
      .padding = {},
  };
  struct State {
    GDBusNodeInfo* node;
    const GDBusInterfaceVTable* vtable;
  } state{node, &vtable};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* bus, const char*, gpointer data) {
        auto* s = static_cast<State*>(data);
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", s->node->interfaces[0], s->vtable,
                                          nullptr, nullptr, nullptr);
      },
      +[](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const char*, gpointer) {
        std::printf("lost\n");
        std::fflush(stdout);
      },
      &state, nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(loop);
  return 0;
}
