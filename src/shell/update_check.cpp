/*
 * Interprets an update endpoint without touching the network. fill_endpoint and update_arch build
 * the request address, compare_versions orders semantic versions, parse_update_reply turns an HTTP
 * status and JSON body into an offer, and is_acceptable_update_address screens an address by
 * scheme and host. parse_update_reply relies on compare_versions, which parses both strings with
 * parse_version and settles pre-release ties with compare_identifiers.
 */
#include "shell/update_check.h"

#include <glib.h>
#include <sys/utsname.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace shell {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    std::size_t next = text.find(separator, at);
    // An empty text, or two separators in a row, yields an empty part, which all_digits and the
    // pre-release check both reject.
    parts.emplace_back(text.substr(at, next == std::string_view::npos ? text.npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return parts;
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata after '+' plays no part in precedence and is dropped unchecked.
  text = text.substr(0, text.find('+'));
  // Only the first '-' ends the core; later ones belong to the pre-release, as in 1.0.0-x-y.
  std::string_view core = text.substr(0, text.find('-'));
  std::vector<std::string> numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  // At most 18 digits keeps stoull below 2^64, so it cannot throw; leading zeros such as 01 are
  // rejected.
  for (const std::string& number : numbers)
    if (!all_digits(number) || number.size() > 18 || (number.size() > 1 && number[0] == '0'))
      return std::nullopt;
  Version version;
  version.major = std::stoull(numbers[0]);
  version.minor = std::stoull(numbers[1]);
  version.patch = std::stoull(numbers[2]);
  if (core.size() < text.size()) {
    // v1.2.3-rc.1+b5 gives 1, 2, 3 and the identifiers rc and 1.
    version.pre = split(text.substr(core.size() + 1), '.');
    for (const std::string& part : version.pre) {
      if (part.empty()) return std::nullopt;
      for (char c : part)
        if (!g_ascii_isalnum(c) && c != '-') return std::nullopt;
    }
  }
  return version;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  bool a_number = all_digits(a);
  bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Numeric identifiers compare by length first, then digit by digit, so 9 ranks below 10.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below any alphanumeric one.
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view target,
                          std::string_view arch, std::string_view current_version) {
  std::string filled(endpoint);
  filled = replace_all(filled, "{{target}}", target);
  filled = replace_all(filled, "{{arch}}", arch);
  filled = replace_all(filled, "{{current_version}}", current_version);
  return filled;
}

std::string update_arch() {
  struct utsname name {};
  if (uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  // amd64, arm64, any armv7 variant and the older x86 names are mapped; anything else, x86_64 and
  // aarch64 included, passes through unchanged.
  if (machine == "amd64") return "x86_64";
  if (machine == "arm64") return "aarch64";
  if (machine.rfind("armv7", 0) == 0) return "armv7";
  if (machine == "i386" || machine == "i486" || machine == "i586") return "i686";
  return machine;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  if (!left || !right) return std::nullopt;
  for (auto [x, y] : {std::pair{left->major, right->major}, std::pair{left->minor, right->minor},
                      std::pair{left->patch, right->patch}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release ranks below its release.
  if (left->pre.empty() != right->pre.empty()) return left->pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < left->pre.size() && i < right->pre.size(); ++i)
    if (int order = compare_identifiers(left->pre[i], right->pre[i])) return order;
  // With all shared identifiers equal the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  if (left->pre.size() != right->pre.size()) return left->pre.size() < right->pre.size() ? -1 : 1;
  return 0;
}

Result<std::optional<UpdateOffer>> parse_update_reply(int status, std::string_view body,
                                                      const std::string& platform,
                                                      const std::string& current) {
  if (status == 204) return std::optional<UpdateOffer>();
  if (status < 200 || status > 299)
    return Error("the update server answered with status " + std::to_string(status));
  // Parsing with exceptions off: malformed JSON comes back as a discarded value instead of
  // throwing.
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object())
    return Error("the update server's answer is not a JSON object");
  auto text = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::optional<std::string> version = text(reply, "version");
  if (!version) return Error("the update server's answer names no version");
  // Both the offered and the current version must parse; an offer equal to or older than current
  // yields no offer.
  std::optional<int> order = compare_versions(*version, current);
  if (!order) return Error("the update server offers `" + *version + "`, which is no version");
  if (*order <= 0) return std::optional<UpdateOffer>();

  const nlohmann::json* source = &reply;
  // When "platforms" is present it must hold an object for this exact platform, and url and
  // signature are then read only from there.
  if (auto platforms = reply.find("platforms"); platforms != reply.end()) {
    if (!platforms->is_object() || !platforms->contains(platform) ||
        !(*platforms)[platform].is_object())
      return Error("the update server offers version " + *version + " for other platforms, not " +
                   platform);
    source = &(*platforms)[platform];
  }
  std::optional<std::string> url = text(*source, "url");
  std::optional<std::string> signature = text(*source, "signature");
  if (!url || !signature)
    return Error("the update server's answer lacks the download address or its signature");
  UpdateOffer offer;
  offer.version = *version;
  // Notes and date always come from the top level; missing notes become empty, a missing date
  // stays absent.
  offer.notes = text(reply, "notes").value_or("");
  offer.date = text(reply, "pub_date");
  offer.url = *url;
  offer.signature = *signature;
  return std::optional<UpdateOffer>(std::move(offer));
}

bool is_acceptable_update_address(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  // The host is copied before the unref frees the URI; a URI with no host gets the empty string.
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (scheme == "https") return !host.empty();
  if (scheme == "http") return host == "127.0.0.1" || host == "localhost" || host == "::1";
  return false;
}

}  // namespace shell
