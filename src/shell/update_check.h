#pragma once

// The update endpoint's side of the updater: the address template, the version comparison and
// the reply. A reply is either 204 (nothing newer) or a JSON object
//   {"version", "notes"?, "pub_date"?, "url", "signature"}
// or the same with "url" and "signature" per platform under "platforms" ("linux-x86_64": {...}).
// "signature" is the base64 of the minisign signature file of the download.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

// Fills "{{target}}", "{{arch}}" and "{{current_version}}".
std::string fill_endpoint(std::string_view endpoint, std::string_view target,
                          std::string_view arch, std::string_view current_version);

// The processor architecture as update endpoints name it ("x86_64", "aarch64", "armv7", "i686").
std::string update_arch();
constexpr const char* kUpdateTarget = "linux";

// Semantic-version precedence: negative, zero or positive; nothing when either is no version.
// A leading "v" is allowed.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The offer in an endpoint's reply, or nothing when it offers no newer version than `current`.
Result<std::optional<UpdateOffer>> parse_update_reply(int status, std::string_view body,
                                                      const std::string& platform,
                                                      const std::string& current);

// Only https, or plain http to this machine's loopback addresses.
bool is_acceptable_update_address(const std::string& address);

}  // namespace shell
