/*
 * Opens an address with xdg-open only after its scheme has been checked against http, https and
 * mailto.
 */
#include "shell/opener.h"

#include <glib.h>

#include "shell/spawn.h"

namespace shell {

bool is_openable_address(const std::string& address) {
  // An address that g_uri_parse cannot parse is refused outright.
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

Result<void> open_address(const std::string& address) {
  if (!is_openable_address(address))
    return Error("cannot open `" + address + "`: only http, https and mailto addresses are opened");
  SpawnOptions opener;
  opener.program = "xdg-open";
  opener.args = {address};
  Result<Child> child = spawn(opener);
  if (!child.ok()) return Error("could not start xdg-open: " + child.error().text());
  // The call returns once the opener has started, without waiting for it to finish.
  reap_in_background(child->pid());
  return {};
}

}  // namespace shell
