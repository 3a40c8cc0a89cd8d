#pragma once

// The founder's proxy for sandboxed runs, without its password. A proxy address holding
// credentials (HTTPS_PROXY=http://user:pass@proxy:3128) is never handed into a sandbox, where
// code anyone may have written runs: such a run is told a proxy on its own loopback instead,
// served from the application over a socket its init hands over (as the agent's relay is), and
// each connection made to it goes on to the founder's proxy with the credentials added to its
// first request's head (`Proxy-Authorization`). A CONNECT tunnel then carries bytes both ways
// as they are; any other request is the connection's only one (`Connection: close`), since the
// next would go without credentials. A proxy address without credentials passes into the
// sandbox as it is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/port_forward.h"

namespace nirab {

// A request head larger than this is refused (431).
inline constexpr std::size_t kProxyHeadLimit = 64 * 1024;

// The proxy a variable's value names, when it holds credentials.
struct CredentialedProxy {
  std::string host;  // a name or an address, without brackets
  int port = 0;
  std::string authorization;  // "Basic " and the base64 of "user:password", as decoded
  // Only a plain http proxy is forwarded; one reached over TLS or SOCKS is not given at all.
  bool forwardable = false;
  bool operator==(const CredentialedProxy&) const = default;
};

// The proxy `value` (a proxy variable's: "[scheme://][user[:password]@]host[:port][/...]")
// names, when it holds credentials; nothing when it holds none.
std::optional<CredentialedProxy> credentialed_proxy(std::string_view value);

// The head (request line and fields, through the blank line) that goes on to the proxy for the
// head `head` a run sent: its own Proxy-Authorization fields dropped and `authorization` added;
// for a request other than CONNECT, its Connection and Proxy-Connection fields replaced by
// `Connection: close`. Nothing when `head` is no HTTP/1 request head.
std::optional<std::string> proxy_request_head(std::string_view head,
                                              const std::string& authorization);

// The connector of a forward to `proxy` (PortForward::start): reads the run's first request head
// within `kProxyHeadLimit`, connects to the proxy and sends the head `proxy_request_head` makes
// of it, and what came after it. A head it cannot read is answered 400 (431 when too large), a
// proxy it cannot reach 502.
ForwardConnector proxy_connector(CredentialedProxy proxy);

// One proxy of the sandbox's: where inside it listens, the founder's proxy it leads to, and
// the variables that name it.
struct SandboxProxy {
  int port = 0;
  CredentialedProxy upstream;
  std::vector<std::string> variables;
};

// The proxies to serve for a run with network given `application` (the application's
// environment, "NAME=value"): one for each forwardable credentialed proxy its proxy variables
// name, on the sandbox's loopback from `first_port` on.
std::vector<SandboxProxy> sandbox_proxies(const std::vector<std::string>& application,
                                          int first_port);

}  // namespace nirab
