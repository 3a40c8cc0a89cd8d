#pragma once

// The custom URL scheme that serves the embedded interface: one request of a web view maps to one
// lookup in the asset table. HTML documents carry the content security policy with the script
// hashes they are allowed; unknown paths and other hosts get 404.

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/manifest.h"

namespace shell {

class AssetScheme {
 public:
  // `shell_script_sources`: hash sources every HTML document admits (the shell's own
  // initialisation script); the table adds each document's inline scripts.
  AssetScheme(const AssetTable& table, std::string scheme, std::string host,
              const ContentSecurityPolicy& policy, std::vector<std::string> shell_script_sources);
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  // Registers the scheme with `context` as secure and CORS-enabled, so module scripts fetched in
  // cross-origin mode load. `this` must outlive the context.
  void register_with(WebKitWebContext* context);

  void serve(WebKitURISchemeRequest* request) const;

  // "<scheme>://<host>"
  std::string origin() const { return scheme_ + "://" + host_; }

  // The policy sent with the HTML document `key`.
  std::string policy_for(std::string_view key) const;

 private:
  const AssetTable& table_;
  std::string scheme_;
  std::string host_;
  ContentSecurityPolicy policy_;
  std::vector<std::string> shell_script_sources_;
};

}  // namespace shell
