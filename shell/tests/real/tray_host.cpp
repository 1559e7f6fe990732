// A stand-in tray host for the tests of the real shell: owns the StatusNotifierWatcher name on
// the session bus and accepts item registrations, as a desktop's panel does. Prints "ready" once
// the name is owned; ends on SIGTERM.
#include <cstdio>

#include "stand_in_bus.hpp"

namespace {

constexpr const char* kXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "</interface></node>";

}  // namespace

int main() {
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
  return stand_in::run({.name = "org.kde.StatusNotifierWatcher",
                        .path = "/StatusNotifierWatcher",
                        .xml = kXml,
                        .vtable = &vtable});
}
