// A desktop notification service for tests: owns org.freedesktop.Notifications on the session
// bus it is started on and writes every notification it is asked to show to standard output as
// one JSON line ({"summary", "body", "appName", "actions", "hints"}). It prints {"ready": true}
// once it owns the name.

#include <gio/gio.h>

#include <iostream>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Counter for ids handed to new notifications: the first Notify that replaces nothing gets 1, the
// next 2, and so on; it is only read and advanced on the main loop's thread.
guint32 g_next_id = 1;

void on_call(GDBusConnection* connection, const char*, const char* path, const char* interface,
             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer) {
  std::string name = method;
  if (name == "Notify") {
    const char* app_name = nullptr;
    guint32 replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    gint32 timeout = 0;
    // The "&s" parts borrow strings that stay owned by parameters, so they need no freeing; the
    // "as" and "a{sv}" parts come out as iterators of their own, which are freed below once read.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // Besides the fields the test reads, each line also carries the requested timeout and, added
    // further down, the id returned to the caller.
    nlohmann::json record{{"appName", app_name}, {"summary", summary}, {"body", body},
                          {"actions", nlohmann::json::array()}, {"hints", nlohmann::json::object()},
                          {"timeout", timeout}};
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) record["actions"].push_back(action);
    const char* key = nullptr;
    GVariant* value = nullptr;
    // String hints keep their plain text; any other hint is stored as GVariant's printed text
    // without type annotations, so a boolean true arrives as the JSON string "true".
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        record["hints"][key] = g_variant_get_string(value, nullptr);
      else
        record["hints"][key] = g_variant_print(value, FALSE);
      // The variant taken out of each entry is a reference of its own and must be dropped here.
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // A nonzero replaces id is echoed back unchanged and leaves the counter alone: replaces 5
    // answers 5, while replaces 0 takes the next counter value.
    guint32 id = replaces ? replaces : g_next_id++;
    record["id"] = id;
    // std::endl flushes, so a test reading the pipe sees the line before the caller gets its
    // reply.
    std::cout << record.dump() << std::endl;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Reason 3 is the notification spec's "closed by a call to CloseNotification"; the id is not
    // checked against any notification shown before.
    g_dbus_connection_emit_signal(connection, nullptr, path, interface, "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    // The "^as" format reads a null-terminated array of strings, so the trailing nullptr ends the
    // list.
    const char* capabilities[] = {"body", "actions", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", capabilities));
  } else {
    // Only GetServerInformation reaches here among the declared methods, answering name, vendor,
    // version and spec version.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "fake-notifications", "nirab-tests", "1", "1.2"));
  }
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::cerr << "fake_notifications: " << error->message << std::endl;
    return 1;
  }
  // Static, so the table outlives every call the registration makes through it.
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &vtable, nullptr, nullptr, &error);
  // Ready is printed only once the name is owned, so a test waiting for that line knows calls will
  // reach this process; if the name cannot be held, the process ends with 1.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer) {
        std::cout << nlohmann::json{{"ready", true}}.dump() << std::endl;
      },
      +[](GDBusConnection*, const char*, gpointer) {
        std::cerr << "fake_notifications: lost the name" << std::endl;
        std::exit(1);
      },
      nullptr, nullptr);
  // The loop dispatches the method calls; nothing here quits it, so the process runs until it is
  // killed or loses its name.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
