#pragma once

// Who may call a shell-service operation. A capability grants named permissions to windows (by
// label) for pages of our own origin; an operation "fs.readTextFile" needs the permission
// "fs:allow-read-text-file", and "<service>:allow-all" stands for every operation of a service.

#include <string>
#include <vector>

#include "shell/manifest.h"

namespace shell {

// "fs" and "readTextFile" -> "fs:allow-read-text-file".
std::string permission_name(const std::string& service, const std::string& operation);

struct Caller {
  std::string window_label;
  std::string page_origin;  // scheme://host[:port] of the calling page
};

// True when some capability names the caller's window, accepts the caller's page origin (our own
// origin, or one the capability lists as remote) and holds the permission or its service's
// allow-all.
bool is_permitted(const std::vector<Capability>& capabilities, const std::string& permission,
                  const Caller& caller, const std::string& own_origin);

// The refusal the page receives.
std::string refusal_text(const std::string& command, const std::string& permission);

// scheme://host[:port] of an address, as a page reports its origin; empty when it does not parse.
std::string origin_of(const char* uri);

}  // namespace shell
