/*
 * Joins the directives into one policy string of "name sources" parts separated by "; ", with the
 * extra sources added to script-src only.
 */
#include "shell/manifest.h"

namespace shell {

std::string ContentSecurityPolicy::to_string() const { return with_script_sources({}); }

std::string ContentSecurityPolicy::with_script_sources(
    const std::vector<std::string>& extra_sources) const {
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    std::string value = sources;
    if (name == "script-src")
      for (const std::string& source : extra_sources) value += (value.empty() ? "" : " ") + source;
    // A directive left with no sources is written as its bare name.
    if (!value.empty()) policy += " " + value;
  }
  return policy;
}

}  // namespace shell
