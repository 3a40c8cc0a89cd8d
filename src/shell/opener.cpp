#include "shell/opener.h"

#include <glib.h>

#include "shell/gobject.h"

namespace shell {

bool is_openable_address(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

Result<void> open_address(const std::string& address) {
  if (!is_openable_address(address))
    return Error("cannot open `" + address + "`: only http, https and mailto addresses are opened");
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  GPid pid = 0;
  GErrorHolder error;
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, error.out()))
    return Error(error.message());
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

}  // namespace shell
