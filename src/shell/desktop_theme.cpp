/*
 * Reads the desktop's colour scheme from the settings portal on a detached thread that has its own
 * private session-bus connection. After the first read, the thread keeps listening for the
 * portal's change signal and for the portal appearing on the bus. Each value it reads is posted to
 * the main thread through run_on_main, so the callback never runs on the watcher thread. The
 * thread blocks in the connection's read loop until the bus disconnects, and then closes the
 * connection. apply_color_scheme maps Dark to GTK's dark-theme preference and every other scheme
 * to light.
 */
#include "shell/desktop_theme.h"

#include <dbus/dbus.h>
#include <gtk/gtk.h>

#include <optional>
#include <thread>

#include "shell/main_thread.h"

namespace shell {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Bounds each blocking Read or ReadOne call, so a portal that never replies holds the watcher up
// for at most three seconds per call.
constexpr int kCallTimeoutMs = 3000;

// The portal wraps the value in one variant (ReadOne, the signal) or two (the older Read).
std::optional<ColorScheme> scheme_from(DBusMessageIter* iter) {
  // Peels any number of variant layers so both wrappings reach the uint32. The caller's iterator
  // is overwritten and left on the inner value.
  while (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(iter, &inner);
    *iter = inner;
  }
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(iter, &value);
  // 1 becomes Dark and 2 becomes Light; 0 and any other number fall to NoPreference.
  if (value == 1) return ColorScheme::Dark;
  if (value == 2) return ColorScheme::Light;
  return ColorScheme::NoPreference;
}

std::optional<ColorScheme> call_read(DBusConnection* connection, const char* method) {
  DBusMessage* call =
      dbus_message_new_method_call(kPortalName, kPortalPath, kSettingsInterface, method);
  if (!call) return std::nullopt;
  const char* ns = kNamespace;
  const char* key = kKey;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key,
                           DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  // An error reply, a timeout or a missing portal all yield nullopt here, which is what lets
  // read_scheme fall back to the older method.
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection, call, kCallTimeoutMs, &error);
  dbus_message_unref(call);
  if (!reply) {
    dbus_error_free(&error);
    return std::nullopt;
  }
  std::optional<ColorScheme> scheme;
  DBusMessageIter iter;
  if (dbus_message_iter_init(reply, &iter)) scheme = scheme_from(&iter);
  dbus_message_unref(reply);
  return scheme;
}

std::optional<ColorScheme> read_scheme(DBusConnection* connection) {
  // ReadOne is the current method; portals before version 2 only have Read.
  if (auto scheme = call_read(connection, "ReadOne")) return scheme;
  return call_read(connection, "Read");
}

void deliver(const std::function<void(ColorScheme)>& on_scheme, ColorScheme scheme) {
  // The callback is copied into the task because the task runs later on another thread.
  run_on_main([on_scheme, scheme] { on_scheme(scheme); });
}

void watch(std::function<void(ColorScheme)> on_scheme) {
  DBusError error;
  dbus_error_init(&error);
  // A private connection: this thread is its only user, so libdbus needs no locking from us and
  // nothing else in the process shares its dispatch.
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!connection) {
    dbus_error_free(&error);
    return;
  }
  // libdbus would otherwise exit the whole process when the session bus goes away. With this off,
  // read_write returns false instead and the loop ends.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  std::string changed = std::string("type='signal',sender='") + kPortalName +
                        "',interface='" + kSettingsInterface +
                        "',member='SettingChanged',path='" + kPortalPath + "',arg0='" +
                        kNamespace + "',arg1='" + kKey + "'";
  std::string owner = std::string(
                          "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                          "DBus',member='NameOwnerChanged',arg0='") +
                      kPortalName + "'";
  // A failed match is only cleared: the watcher then gets no signals of that kind, but the first
  // read still happens.
  dbus_bus_add_match(connection, changed.c_str(), &error);
  if (dbus_error_is_set(&error)) dbus_error_free(&error);
  dbus_bus_add_match(connection, owner.c_str(), &error);
  if (dbus_error_is_set(&error)) dbus_error_free(&error);

  // The first read comes after the matches are added, so a change that lands before the loop
  // starts is still queued as a signal.
  if (auto scheme = read_scheme(connection)) deliver(on_scheme, *scheme);

  // Timeout -1 blocks without limit; read_write returns false only once the connection is
  // disconnected.
  while (dbus_connection_read_write(connection, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(connection)) {
      if (dbus_message_is_signal(message, kSettingsInterface, "SettingChanged")) {
        DBusMessageIter iter;
        const char* ns = nullptr;
        const char* key = nullptr;
        if (dbus_message_iter_init(message, &iter) &&
            dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
          dbus_message_iter_get_basic(&iter, &ns);
          if (dbus_message_iter_next(&iter) &&
              dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&iter, &key);
            // Namespace and key are checked again beside the match rule before the value after
            // them is read.
            if (dbus_message_iter_next(&iter) && std::string(ns) == kNamespace &&
                std::string(key) == kKey)
              if (auto scheme = scheme_from(&iter)) deliver(on_scheme, *scheme);
          }
        }
      } else if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
        // A portal that starts after us: read its value once it owns the name.
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        // An empty new owner means the portal left the bus, so only a non-empty one triggers a
        // fresh read.
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                  &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
            new_owner && *new_owner)
          if (auto scheme = read_scheme(connection)) deliver(on_scheme, *scheme);
      }
      // Every popped message is released, including those that neither branch handles.
      dbus_message_unref(message);
    }
  }
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

}  // namespace

void watch_color_scheme(std::function<void(ColorScheme)> on_scheme) {
  // The thread is never joined; it lives until its bus connection ends.
  std::thread(watch, std::move(on_scheme)).detach();
}

void apply_color_scheme(ColorScheme scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme",
               scheme == ColorScheme::Dark ? TRUE : FALSE, nullptr);
}

}  // namespace shell
