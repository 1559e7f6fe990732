// A stand-in notification service for the tests of the real shell: owns
// org.freedesktop.Notifications on the session bus, as a desktop's notification daemon does, and
// prints "notify SUMMARY<TAB>BODY" for every notification, followed by
// "details ID<TAB>actions=a,b<TAB>entry=DESKTOP-ENTRY<TAB>image=yes|no". A line "invoke ID ACTION"
// on standard input answers as a person choosing that action. Prints "ready" once the name is
// owned; ends on SIGTERM.
#include <cstdio>
#include <cstring>
#include <string>

#include "stand_in_bus.hpp"

namespace {

// Introspection data for the interface; run registers its first and only interface at
// /org/freedesktop/Notifications once the bus connection arrives.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

// The last id that Notify handed out; it is incremented before use, so the first new notification
// gets 1 and 0 is never issued.
guint32 next_id = 0;
// Set by on_bus and read by the standard-input watch, which ignores invoke lines until it is set.
GDBusConnection* connection = nullptr;

// Children follow the Notify signature above: 1 is the id to replace, 3 the summary, 4 the body, 5
// the actions and 6 the hints; &s borrows strings that stay valid while parameters does.
void method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "Notify") == 0) {
    const char* summary = nullptr;
    const char* body = nullptr;
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    guint32 replaces = 0;
    g_variant_get_child(parameters, 1, "u", &replaces);
    std::string actions;
    GVariant* list = g_variant_get_child_value(parameters, 5);
    // Actions alternate identifier and label, so only the even positions are kept, and a trailing
    // unpaired element is dropped. Example: open, Open, dismiss, Dismiss gives open,dismiss.
    for (gsize i = 0; i + 1 < g_variant_n_children(list); i += 2) {
      const char* id = nullptr;
      g_variant_get_child(list, i, "&s", &id);
      actions += (actions.empty() ? "" : ",") + std::string(id);
    }
    g_variant_unref(list);
    GVariant* hints = g_variant_get_child_value(parameters, 6);
    const char* entry = "";
    // Stays the empty string when the hint is missing.
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    // Asked for with its full image type, so a hint of any other type reads as no image.
    GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"));
    // A nonzero replaces id is echoed back unchanged; otherwise a new one is drawn. Example: the
    // first call gets 1, a call replacing 1 gets 1 again, and the next new one gets 2.
    guint32 id = replaces != 0 ? replaces : ++next_id;
    std::printf("notify %s\t%s\ndetails %u\tactions=%s\tentry=%s\timage=%s\n", summary, body, id,
                actions.c_str(), entry, image != nullptr ? "yes" : "no");
    std::fflush(stdout);
    if (image != nullptr) g_variant_unref(image);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const char* caps[] = {"body", "icon-static", "actions", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
  } else {
    // CloseNotification, the remaining method, has no out arguments, so an empty reply is enough.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main() {
  // Handed to run, which registers it with the object once the bus connection arrives.
  static const GDBusInterfaceVTable vtable{
      .method_call = method_call, .get_property = nullptr, .set_property = nullptr, .padding = {}};
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      +[](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
        gchar* line = nullptr;
        // At end of input or on a read error the watch is removed, but the service keeps running
        // until SIGTERM.
        if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
          return G_SOURCE_REMOVE;
        }
        guint32 id = 0;
        char action[128] = {};
        // Only lines of the form invoke ID ACTION count, and anything else is dropped silently;
        // %127s leaves room for the terminator in action and stops at whitespace, so the action is
        // a single word.
        if (connection != nullptr && std::sscanf(line, "invoke %u %127s", &id, action) == 2) {
          g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "ActionInvoked",
                                        g_variant_new("(us)", id, action), nullptr);
          // Flushed before invoked is printed, so a test that sees that line knows the signal has
          // left this process.
          g_dbus_connection_flush_sync(connection, nullptr, nullptr);
          std::printf("invoked %u %s\n", id, action);
          std::fflush(stdout);
        }
        g_free(line);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  return stand_in::run({.name = "org.freedesktop.Notifications",
                        .path = "/org/freedesktop/Notifications",
                        .xml = kXml,
                        .vtable = &vtable,
                        .on_bus = +[](GDBusConnection* bus) { connection = bus; }});
}
