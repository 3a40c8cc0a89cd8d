/*
 * Decides whether a caller may use a service operation under the manifest's capabilities.
 * permission_name builds the name a capability lists, and is_permitted looks that name up.
 * origin_of gives the page origin that a Caller carries, and refusal_text is the error for a
 * denied command.
 */
#include "shell/permissions.h"

#include <glib.h>

#include <algorithm>

namespace shell {

std::string permission_name(const std::string& service, const std::string& operation) {
  std::string kebab;
  for (char c : operation) {
    // Each capital letter becomes a hyphen plus its lower-case form, except at the start: "fs"
    // with "readTextFile" gives "fs:allow-read-text-file".
    if (c >= 'A' && c <= 'Z') {
      if (!kebab.empty()) kebab += '-';
      kebab += static_cast<char>(c - 'A' + 'a');
    } else {
      kebab += c;
    }
  }
  return service + ":allow-" + kebab;
}

bool is_permitted(const std::vector<Capability>& capabilities, const std::string& permission,
                  const Caller& caller, const std::string& own_origin) {
  if (permission.empty() || caller.window_label.empty()) return false;
  std::string service = permission.substr(0, permission.find(':'));
  std::string all = service + ":allow-all";
  auto holds = [](const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  for (const Capability& capability : capabilities) {
    if (!holds(capability.windows, caller.window_label)) continue;
    // An empty origin never passes, even when own_origin is empty too.
    bool origin_ok = (!caller.page_origin.empty() && caller.page_origin == own_origin) ||
                     (!caller.page_origin.empty() && holds(capability.remote_origins,
                                                           caller.page_origin));
    if (!origin_ok) continue;
    if (holds(capability.permissions, permission) || holds(capability.permissions, all))
      return true;
  }
  return false;
}

std::string refusal_text(const std::string& command, const std::string& permission) {
  return command + " not allowed. Permissions associated with this command: " +
         (permission.empty() ? std::string("none") : permission);
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  const char* host = g_uri_get_host(parsed);
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://" + (host ? host : "");
  if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return origin;
}

}  // namespace shell
