// The desktop settings portal for tests: owns org.freedesktop.portal.Desktop on the session bus
// it is started on and answers org.freedesktop.portal.Settings for
// org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light). A line
// "color-scheme <n>" on standard input changes the value and raises SettingChanged. It prints
// {"ready": true} once it owns the name and {"colorScheme": n} after each change.
//   fake_settings_portal [initial value]

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Registration and the SettingChanged signal both use this path and interface, so the signal comes
// from the object that answers the reads.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// Current color-scheme value: set from the command line, changed by lines on standard input, read
// by every method call; everything runs on the main loop's thread.
guint32 g_scheme = 0;
// Kept global because the standard input callback is given no user data yet must emit on the bus.
GDBusConnection* g_bus = nullptr;

// Only this exact namespace and key pair is known; every other pair gets the portal's NotFound
// error.
bool is_ours(const char* ns, const char* key) {
  return std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "color-scheme";
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  std::string name = method;
  // The requested namespace list is ignored: the answer is always the single entry
  // {"org.freedesktop.appearance": {"color-scheme": uint32}}.
  if (name == "ReadAll") {
    GVariantBuilder outer;
    g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantBuilder inner;
    g_variant_builder_init(&inner, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&inner, "{sv}", "color-scheme", g_variant_new_uint32(g_scheme));
    // Passing the inner builder to a{sv} ends it and puts its contents in the outer entry.
    g_variant_builder_add(&outer, "{sa{sv}}", "org.freedesktop.appearance", &inner);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &outer));
    return;
  }
  const char* ns = nullptr;
  const char* key = nullptr;
  // Read and ReadOne both take the namespace and key as two strings.
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  if (!is_ours(ns, key)) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    return;
  }
  // With the value 1, ReadOne answers (<uint32 1>) and Read answers (<<uint32 1>>).
  GVariant* value = g_variant_new_uint32(g_scheme);
  // Read wraps the value once more than ReadOne, as the portal's first version did.
  if (name == "Read") value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// The version property is 2 whatever property name is asked for.
GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GError**, gpointer) {
  return g_variant_new_uint32(2);
}

// Handles one line from standard input, then starts the next read, so exactly one read is pending
// at any time.
void read_command(GObject* stream, GAsyncResult* result, gpointer) {
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(stream), result, &length,
                                                    nullptr);
  // A null line means the end of standard input or a read error, and either one ends the process
  // with status 0.
  if (!line) std::exit(0);  // the test closed our input: it is done with us
  std::string command = line;
  g_free(line);
  // A prefix test: "color-scheme 1" takes the number after the 13 characters of "color-scheme "
  // and sets 1; any other line is ignored.
  if (command.rfind("color-scheme ", 0) == 0) {
    g_scheme = static_cast<guint32>(std::stoul(command.substr(13)));
    g_dbus_connection_emit_signal(
        g_bus, nullptr, kPath, kInterface, "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                      g_variant_new_uint32(g_scheme)),
        nullptr);
    // Flushed before the JSON line is printed, so a test that sees colorScheme knows the signal
    // has already left this process.
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
    std::cout << nlohmann::json{{"colorScheme", g_scheme}}.dump() << std::endl;
  }
  g_data_input_stream_read_line_async(G_DATA_INPUT_STREAM(stream), G_PRIORITY_DEFAULT, nullptr,
                                      read_command, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the value starts at 0.
  if (argc > 1) g_scheme = static_cast<guint32>(std::stoul(argv[1]));
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    std::cerr << "fake_settings_portal: " << error->message << std::endl;
    return 1;
  }
  // Properties can be read through on_property but have no setter.
  static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
  g_dbus_connection_register_object(g_bus, kPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                    &error);
  g_bus_own_name_on_connection(
      g_bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer) {
        std::cout << nlohmann::json{{"ready", true}}.dump() << std::endl;
      },
      +[](GDBusConnection*, const char*, gpointer) {
        std::cerr << "fake_settings_portal: lost the name" << std::endl;
        std::exit(1);
      },
      nullptr, nullptr);
  // Descriptor 0 is standard input; FALSE leaves it open when the stream is freed.
  GInputStream* input = g_unix_input_stream_new(0, FALSE);
  GDataInputStream* lines = g_data_input_stream_new(input);
  // The first read is queued now, and its callback runs once the main loop starts.
  g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, nullptr, read_command, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
