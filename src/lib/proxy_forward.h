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
//
// The forward is a door out of the sandbox, so it carries only what a run's tools need of a
// proxy: CONNECT and the ordinary request methods (never TRACE, which a proxy may answer itself
// with the credentials in its echo). Where the founder's proxy runs on this computer, it would
// connect from outside the sandbox to this computer's loopback, which no run may reach: each
// target is then judged by the address the proxy will connect to. Its name is looked up once, a
// target on this computer is refused, and one elsewhere goes to the proxy as the address checked,
// so a name that answers differently the next time gets nowhere new. A name this computer cannot
// look up goes on as it is: the proxy on this computer cannot find it here either.

#include <array>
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

// How long a name may take to be looked up; one that takes longer is not known.
inline constexpr std::chrono::seconds kProxyLookupLimit{5};

// An IPv4 or IPv6 address.
struct IpAddress {
  int family = 0;  // AF_INET or AF_INET6
  std::array<unsigned char, 16> bytes{};  // the first 4 for AF_INET, in network order
  bool operator==(const IpAddress&) const = default;
};

// The address as text: "127.0.0.1", "::1"; in brackets where it is IPv6 and `bracketed`.
std::string address_text(const IpAddress& address, bool bracketed = false);

// The address `host` spells in any form this system's resolver reads as one: IPv4 dotted,
// shortened or as one number, in decimal, octal or hex ("127.1", "2130706433", "0x7f.1"),
// IPv6 with or without brackets; trailing dots are ignored. Nothing for a name.
std::optional<IpAddress> numeric_host(std::string_view host);

// Whether `host` names this computer's loopback without any lookup: "localhost" or a name under
// it, or an address `on_loopback` in any spelling `numeric_host` reads.
bool names_loopback(std::string_view host);

// Whether a connection to `address` stays on this computer's loopback: 127.0.0.0/8, 0.0.0.0/8
// (connecting to 0.0.0.0 reaches this computer), ::1, ::, and those as IPv4-mapped or
// IPv4-compatible IPv6.
bool on_loopback(const IpAddress& address);

// Whether a connection to `address` stays on this computer: `on_loopback`, or one of `own`
// (the addresses of this computer's interfaces), an IPv4 one also as mapped IPv6.
bool on_this_computer(const IpAddress& address, const std::vector<IpAddress>& own);

// The addresses of this computer's interfaces, as getifaddrs gives them.
std::vector<IpAddress> this_computers_addresses();

// The methods the forward carries: CONNECT and the ordinary ones a run's tools send.
bool carried_method(std::string_view method);

// What a run's request head asks of the proxy: its method and the host and port of its target,
// a CONNECT's "host:port" or an "http://" or "https://" address (absolute form).
struct ProxyRequest {
  std::string method;
  std::string host;  // lower case, without brackets or trailing dots
  int port = 0;      // the scheme's own where the address gives none
  std::string scheme;  // "http" or "https", lower case; empty for CONNECT
  std::string rest;    // the absolute form's path and query; empty for CONNECT
  bool operator==(const ProxyRequest&) const = default;
};

// The request `head` (its first line) asks for; nothing when its line is no HTTP/1 request line
// or its target none of the forms above (a path alone would ask the proxy itself; user
// information or a host in other characters than a name's are not read alike by every proxy).
std::optional<ProxyRequest> proxy_request(std::string_view head);

// The target "host:port" of `request` with `host` in its place, in brackets where it is IPv6.
std::string checked_authority(const ProxyRequest& request, const std::string& host);

// The head (request line and fields, through the blank line) that goes on to the proxy for the
// head `head` a run sent: its own Proxy-Authorization fields dropped and `authorization` added;
// for a request other than CONNECT, its Connection and Proxy-Connection fields replaced by
// `Connection: close`. Where `authority` is given, the target's host and port are replaced by it
// and the Host fields by one that names it. Nothing when `head` is no HTTP/1 request head.
std::optional<std::string> proxy_request_head(std::string_view head,
                                              const std::string& authorization,
                                              const std::optional<std::string>& authority = {});

// The connector of a forward to `proxy` (PortForward::start): reads the run's first request head
// within `kProxyHeadLimit`, connects to the proxy and sends the head `proxy_request_head` makes
// of it, and what came after it. A head it cannot read is answered 400 (431 when too large), a
// method it does not carry 405, a proxy it cannot reach 502. Where the proxy is on this computer,
// a target on this computer is answered 403 and one whose name was not looked up in time 504.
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
