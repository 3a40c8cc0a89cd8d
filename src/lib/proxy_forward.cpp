/*
 * Supplies the pieces of a local forward that lets a sandboxed run use an upstream HTTP proxy that
 * needs credentials. The connector built by proxy_connector reads the run's request head and
 * parses it with proxy_request. It then resolves the proxy host with a time-limited lookup on a
 * detached thread. When the proxy lies on this computer, it also resolves the target, refuses
 * targets on this computer and pins the rest to an address. proxy_request_head rewrites the head
 * with the configured Proxy-Authorization, and the head goes upstream together with any bytes read
 * past it. Every refusal is an HTTP answer sent by answer(). sandbox_proxies turns http_proxy and
 * https_proxy entries into forwards on consecutive ports.
 */
#include "lib/proxy_forward.h"

#include <arpa/inet.h>
#include <glib.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/gobject.h"

namespace nirab {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address's user information as its owner typed it: "%40" is "@".
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is, so "%zz" stays "%zz".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      // Example: "%4a" becomes the byte 4*16+10 = 74.
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int milliseconds_until(Clock::time_point deadline) {
  // Rounded up, so 0.2 ms left still waits 1 ms instead of spinning at 0. The clamp keeps the
  // value within poll's int and turns a passed deadline into 0, which returns at once.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd waiting{fd, events, 0};
    // After EINTR the loop retries with a freshly computed remaining time. Hangup and error count
    // as ready, so the caller's next send or recv reports the failure.
    int ready = poll(&waiting, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (waiting.revents & (events | POLLHUP | POLLERR));
  }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT keeps a blocking socket
    // from stalling past the deadline, and EAGAIN goes back to poll.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An answer of the forward's own, the connection's last word. What the run still sends is read
// and dropped for a moment: closed with bytes unread, the connection would be reset, and the
// answer lost with it.
void answer(int client, const char* status, Clock::time_point deadline) {
  send_all(client,
           std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
           deadline);
  ::shutdown(client, SHUT_WR);
  // The drain lasts at most one second and never runs past the caller's deadline.
  const Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::seconds(1));
  char buffer[16 * 1024];
  while (wait_for(client, POLLIN, until)) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
  }
}

IpAddress from_sockaddr(const sockaddr* address) {
  // Any other family leaves family 0, which callers skip.
  IpAddress out;
  if (address->sa_family == AF_INET) {
    out.family = AF_INET;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    out.family = AF_INET6;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
  }
  return out;
}

// What a name's lookup gave.
struct Lookup {
  // The default is Late, so the {} returned on a timeout, a cut connection or a failed thread
  // start reads as Late.
  enum class Outcome { Found, Unknown, Late } outcome = Outcome::Late;
  std::vector<IpAddress> addresses;
};

// The addresses `host` names, looked up on a thread of its own so that the wait ends at
// `deadline` (getaddrinfo has no time limit of its own), or when the run's connection `client`
// was cut. A lookup still going then ends on its own, its answer dropped.
Lookup look_up(const std::string& host, Clock::time_point deadline, int client) {
  // A numeric host needs no lookup and no thread.
  if (std::optional<IpAddress> address = numeric_host(host))
    return {Lookup::Outcome::Found, {*address}};
  struct Pending {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    Lookup lookup;
  };
  // Shared with the detached thread, so a thread that outlives this call still writes into live
  // memory; host is copied into it for the same reason.
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, host] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      Lookup lookup;
      if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        lookup.outcome = Lookup::Outcome::Unknown;
      } else {
        for (addrinfo* at = found; at; at = at->ai_next) {
          IpAddress address = from_sockaddr(at->ai_addr);
          // The same address can come back in several entries; each is kept once.
          if (address.family != 0 &&
              std::find(lookup.addresses.begin(), lookup.addresses.end(), address) ==
                  lookup.addresses.end())
            lookup.addresses.push_back(address);
        }
        freeaddrinfo(found);
        lookup.outcome =
            lookup.addresses.empty() ? Lookup::Outcome::Unknown : Lookup::Outcome::Found;
      }
      std::lock_guard lock(pending->mutex);
      pending->lookup = std::move(lookup);
      pending->done = true;
      pending->done_changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: Late, as for a timeout.
    return {};
  }
  std::unique_lock lock(pending->mutex);
  // Wakes at least every 100 ms to check the deadline and whether the client was cut.
  while (!pending->done && Clock::now() < deadline) {
    pending->done_changed.wait_for(lock, std::chrono::milliseconds(100));
    // The forward's stop shuts the run's connection down: nothing waits for the lookup then.
    pollfd cut{client, 0, 0};
    if (!pending->done && ::poll(&cut, 1, 0) > 0 && (cut.revents & (POLLHUP | POLLERR)))
      return {};
  }
  if (!pending->done) return {};
  return pending->lookup;
}

// A connection to `port` at one of `addresses`, tried in turn, made within `deadline`.
shell::UniqueFd connect_to(const std::vector<IpAddress>& addresses, int port,
                           Clock::time_point deadline) {
  // Every address shares the one deadline, so a slow first address can use up the time left for
  // the rest.
  for (const IpAddress& address : addresses) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (address.family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<std::uint16_t>(port));
      std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
      size = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<std::uint16_t>(port));
      std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
      size = sizeof *v6;
    }
    int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    shell::UniqueFd socket(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
      // A non-blocking connect ends with EINPROGRESS; writability marks it finished, and SO_ERROR
      // tells whether it succeeded.
      if (errno != EINPROGRESS || !wait_for(fd, POLLOUT, deadline)) continue;
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) continue;
    }
    return socket;
  }
  return {};
}

// A host as a target names it: a name's characters, or an IPv6 address in brackets.
bool host_characters(std::string_view host) {
  // No ':' is allowed, so a bare IPv6 address only passes through the bracket branch of
  // host_and_port.
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

// The host and port of `authority` ("host[:port]", "[v6][:port]"), the port `fallback` where
// none is given (0: one must be); nothing when it is none.
std::optional<std::pair<std::string, int>> host_and_port(std::string_view authority,
                                                         int fallback) {
  std::string host;
  std::string_view port;
  // A bracketed host must parse as IPv6, and after ']' only nothing or ":port" may follow.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(authority.substr(1, close - 1));
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return std::nullopt;
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority.front() != ':') return std::nullopt;
    if (!authority.empty()) port = authority.substr(1);
  } else {
    std::size_t colon = authority.find(':');
    host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (!host_characters(host)) return std::nullopt;
  }
  int number = fallback;
  if (!port.empty()) {
    // At most five digits keeps stoi from overflowing. "65536" passes here and is refused by the
    // range check below. An empty port, as in "host:", keeps the fallback, and a fallback of 0 is
    // refused.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    number = std::stoi(std::string(port));
  }
  if (number < 1 || number > 65535) return std::nullopt;
  // Lowercased, so later name comparisons ignore case.
  return std::pair{lower(host), number};
}

bool is_localhost_name(std::string_view host) {
  std::string name = lower(host);
  while (!name.empty() && name.back() == '.') name.pop_back();
  // Example: "A.LOCALHOST." is lowercased and stripped to "a.localhost", which ends in
  // ".localhost".
  return name == "localhost" || name.ends_with(".localhost");
}

}  // namespace

std::string address_text(const IpAddress& address, bool bracketed) {
  char text[INET6_ADDRSTRLEN] = {};
  // An address that inet_ntop cannot render gives an empty string.
  if (!inet_ntop(address.family, address.bytes.data(), text, sizeof text)) return "";
  if (address.family == AF_INET6 && bracketed) return std::string("[") + text + "]";
  return text;
}

std::optional<IpAddress> numeric_host(std::string_view host) {
  // Brackets are optional; "[::1]" and "::1" both parse.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  // inet_aton stops at white space and takes what stood before it.
  if (host.empty() || host.find_first_of(std::string_view(" \t\r\n\v\f\0", 7)) != std::string_view::npos)
    return std::nullopt;
  const std::string text(host);
  IpAddress address;
  in_addr v4{};
  in6_addr v6{};
  // The forms getaddrinfo itself reads as a number: inet_aton's for IPv4.
  if (inet_aton(text.c_str(), &v4) == 1) {
    address.family = AF_INET;
    std::memcpy(address.bytes.data(), &v4, 4);
    return address;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    address.family = AF_INET6;
    std::memcpy(address.bytes.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

namespace {

// An IPv6 address that carries an IPv4 one (::ffff:a.b.c.d, and the old ::a.b.c.d, which takes
// in :: and ::1), as that IPv4 address; any other as it is.
IpAddress unwrapped(const IpAddress& address) {
  if (address.family != AF_INET6) return address;
  const auto& b = address.bytes;
  // Both carrying forms begin with ten zero bytes; bytes 10 and 11 then tell mapped (ff ff) from
  // compatible (00 00).
  const bool zeros = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; });
  const bool mapped = zeros && b[10] == 0xff && b[11] == 0xff;
  const bool compatible = zeros && b[10] == 0 && b[11] == 0;
  if (!mapped && !compatible) return address;
  IpAddress v4;
  v4.family = AF_INET;
  std::copy(b.begin() + 12, b.end(), v4.bytes.begin());
  return v4;
}

}  // namespace

bool names_loopback(std::string_view host) {
  if (is_localhost_name(host)) return true;
  std::optional<IpAddress> address = numeric_host(host);
  return address && on_loopback(*address);
}

bool on_loopback(const IpAddress& address) {
  IpAddress judged = unwrapped(address);
  if (judged.family == AF_INET) return judged.bytes[0] == 127 || judged.bytes[0] == 0;
  return false;
}

bool on_this_computer(const IpAddress& address, const std::vector<IpAddress>& own) {
  if (on_loopback(address)) return true;
  IpAddress judged = unwrapped(address);
  return std::any_of(own.begin(), own.end(), [&](const IpAddress& mine) {
    // Both the raw and the unwrapped forms are compared, so the mapped form of one of this
    // computer's IPv4 addresses also matches.
    return mine == address || unwrapped(mine) == judged;
  });
}

std::vector<IpAddress> this_computers_addresses() {
  std::vector<IpAddress> own;
  ifaddrs* all = nullptr;
  // If the interfaces cannot be listed, the list is empty and only loopback counts as this
  // computer.
  if (::getifaddrs(&all) != 0) return own;
  for (ifaddrs* entry = all; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    IpAddress address = from_sockaddr(entry->ifa_addr);
    if (address.family != 0 && std::find(own.begin(), own.end(), address) == own.end())
      own.push_back(address);
  }
  ::freeifaddrs(all);
  return own;
}

bool carried_method(std::string_view method) {
  constexpr std::string_view kCarried[] = {"CONNECT", "GET",     "HEAD",  "POST",
                                           "PUT",     "DELETE", "OPTIONS", "PATCH"};
  // Any other method is answered 405 by the connector.
  return std::find(std::begin(kCarried), std::end(kCarried), method) != std::end(kCarried);
}

std::optional<ProxyRequest> proxy_request(std::string_view head) {
  std::string_view line = head.substr(0, head.find("\r\n"));
  std::size_t first = line.find(' '), last = line.rfind(' ');
  // A line with a single space has no version part, and one that starts with a space has no
  // method.
  if (first == std::string_view::npos || first == 0 || last == first) return std::nullopt;
  ProxyRequest request;
  request.method = std::string(line.substr(0, first));
  std::string_view target = line.substr(first + 1, last - first - 1);
  if (target.find_first_of(std::string_view(" \t\0", 3)) != std::string_view::npos)
    return std::nullopt;
  std::string_view authority = target;
  int fallback = 0;
  // CONNECT names "host:port" directly with fallback 0, so its port is required. Other methods
  // need an absolute http or https URL, whose scheme supplies 80 or 443.
  if (request.method != "CONNECT") {
    std::size_t marker = target.find("://");
    if (marker == std::string_view::npos) return std::nullopt;
    request.scheme = lower(target.substr(0, marker));
    if (request.scheme == "http") fallback = 80;
    else if (request.scheme == "https") fallback = 443;
    else return std::nullopt;
    authority = target.substr(marker + 3);
    std::size_t end = authority.find_first_of("/?#");
    if (end != std::string_view::npos) {
      request.rest = std::string(authority.substr(end));
      authority = authority.substr(0, end);
    }
    if (!request.rest.empty() && request.rest.front() != '/') request.rest.insert(0, "/");
  }
  std::optional<std::pair<std::string, int>> place = host_and_port(authority, fallback);
  if (!place) return std::nullopt;
  request.host = place->first;
  request.port = place->second;
  return request;
}

std::string checked_authority(const ProxyRequest& request, const std::string& host) {
  // A ':' in the host can only come from IPv6 text, so "::1" with port 80 gives "[::1]:80".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(request.port);
}

std::optional<CredentialedProxy> credentialed_proxy(std::string_view value) {
  std::string scheme = "http";
  if (std::size_t marker = value.find("://"); marker != std::string_view::npos) {
    scheme = lower(value.substr(0, marker));
    value.remove_prefix(marker + 3);
  }
  value = value.substr(0, value.find_first_of("/?#"));
  // The last '@' separates user info from host, so the user info may itself hold an '@'.
  std::size_t at = value.rfind('@');
  // Without user info there are no credentials, and nothing is returned.
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view user_info = value.substr(0, at);
  std::string_view place = value.substr(at + 1);
  CredentialedProxy proxy;
  std::string_view port;
  if (!place.empty() && place.front() == '[') {
    std::size_t close = place.find(']');
    // A bracket without its close, or a bad port below, returns the proxy before its port,
    // authorization and forwardable are set.
    if (close == std::string_view::npos) return proxy;
    proxy.host = std::string(place.substr(1, close - 1));
    place.remove_prefix(close + 1);
    if (!place.empty() && place.front() == ':') port = place.substr(1);
    else if (!place.empty()) return proxy;
  } else {
    std::size_t colon = place.find(':');
    proxy.host = std::string(place.substr(0, colon));
    if (colon != std::string_view::npos) port = place.substr(colon + 1);
  }
  int number = 80;
  if (!port.empty()) {
    bool digits = port.size() <= 5 &&
                  std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A port that is not all digits becomes 0, which the range check refuses.
    number = digits ? std::stoi(std::string(port)) : 0;
    if (number < 1 || number > 65535) return proxy;
  }
  proxy.port = number;
  // Example: "user:p%40ss" decodes to "user:p@ss", and those bytes are what get base64-encoded for
  // Basic.
  std::string credentials = percent_decoded(user_info);
  shell::GFree<gchar> encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size()));
  proxy.authorization = std::string("Basic ") + encoded.get();
  // Only a plain http proxy with a non-empty, whitespace-free host is forwarded.
  proxy.forwardable = scheme == "http" && !proxy.host.empty() &&
                      proxy.host.find_first_of(" \t\r\n") == std::string::npos;
  return proxy;
}

std::optional<std::string> proxy_request_head(std::string_view head,
                                              const std::string& authorization,
                                              const std::optional<std::string>& authority) {
  std::size_t end = head.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, end);
  std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == std::string_view::npos || first == 0 || last == first) return std::nullopt;
  std::string_view method = line.substr(0, first);
  std::string_view version = line.substr(last + 1);
  // Checked on the raw line, before any rewrite of the target below.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (!std::all_of(method.begin(), method.end(),
                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return std::nullopt;
  const bool tunnel = method == "CONNECT";
  std::string out(line);
  if (authority) {
    std::optional<ProxyRequest> request = proxy_request(line);
    if (!request) return std::nullopt;
    // A tunnel's target is the authority alone; any other method gets the scheme, the pinned
    // authority and the rest, or "/" when the rest is empty.
    std::string target = tunnel ? *authority
                                : request->scheme + "://" + *authority +
                                      (request->rest.empty() ? "/" : request->rest);
    out = std::string(method) + " " + target + " " + std::string(version);
  }
  out += "\r\n";
  head.remove_prefix(end + 2);
  bool ended = false;
  while (!head.empty()) {
    std::size_t stop = head.find("\r\n");
    if (stop == std::string_view::npos) return std::nullopt;
    std::string_view field = head.substr(0, stop);
    head.remove_prefix(stop + 2);
    // The blank line ends the head. Because the head was cut right after it, anything left after
    // it is refused below.
    if (field.empty()) {
      ended = true;
      break;
    }
    std::size_t colon = field.find(':');
    // A field folded onto the line before, or one holding a bare line break or a NUL, would be
    // read by the proxy as something else than what is dropped here.
    if (colon == std::string_view::npos || colon == 0 || field.front() == ' ' ||
        field.front() == '\t' ||
        field.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
      return std::nullopt;
    std::string name = lower(field.substr(0, colon));
    if (name.find_first_of(" \t") != std::string::npos) return std::nullopt;
    // The run's own Proxy-Authorization is dropped, so only the configured one is sent.
    if (name == "proxy-authorization") continue;
    // For a non-tunnel request these are replaced by "Connection: close" below, which keeps one
    // request per connection: only the first head is inspected and rewritten.
    if (!tunnel && (name == "connection" || name == "proxy-connection")) continue;
    // A proxy that went by the Host field rather than the target would go where it says.
    if (authority && name == "host") continue;
    out += field;
    out += "\r\n";
  }
  if (!ended || !head.empty()) return std::nullopt;
  // Host is added back with the pinned authority, so it matches the rewritten target.
  if (authority) out += "Host: " + *authority + "\r\n";
  out += "Proxy-Authorization: " + authorization + "\r\n";
  if (!tunnel) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

ForwardConnector proxy_connector(CredentialedProxy proxy) {
  // Called once per connection from a run, with that connection's deadline; an empty descriptor
  // means the run was answered or cut.
  return [proxy = std::move(proxy)](int client, Clock::time_point deadline) -> shell::UniqueFd {
    std::string received;
    std::size_t end = std::string::npos;
    char buffer[16 * 1024];
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      // Checked before each read, so the buffer may grow by up to one read past the limit before
      // it is refused.
      if (received.size() > kProxyHeadLimit) {
        answer(client, "431 Request Header Fields Too Large", deadline);
        return {};
      }
      if (!wait_for(client, POLLIN, deadline)) return {};
      ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return {};
      received.append(buffer, static_cast<std::size_t>(n));
    }
    // A head that ends past the limit is refused even when its end arrived in a single read.
    if (end + 4 > kProxyHeadLimit) {
      answer(client, "431 Request Header Fields Too Large", deadline);
      return {};
    }
    const std::string_view asked = std::string_view(received).substr(0, end + 4);
    std::optional<ProxyRequest> request = proxy_request(asked);
    if (!request) {
      answer(client, "400 Bad Request", deadline);
      return {};
    }
    if (!carried_method(request->method)) {
      answer(client, "405 Method Not Allowed", deadline);
      return {};
    }
    // The lookup stops at the earlier of the overall deadline and kProxyLookupLimit.
    Lookup proxy_at = look_up(proxy.host, std::min(deadline, Clock::now() + kProxyLookupLimit), client);
    if (proxy_at.outcome != Lookup::Outcome::Found) {
      answer(client, "502 Bad Gateway", deadline);
      return {};
    }
    const std::vector<IpAddress> own = this_computers_addresses();
    const bool here = std::any_of(proxy_at.addresses.begin(), proxy_at.addresses.end(),
                                  [&](const IpAddress& at) { return on_this_computer(at, own); });
    std::optional<std::string> authority;
    // The target is checked only when the proxy runs on this computer. It is refused if it is a
    // localhost name or if any of its addresses is this computer's; otherwise it is pinned to its
    // first address, so the proxy receives an address rather than a name to resolve itself.
    if (here) {
      if (is_localhost_name(request->host)) {
        answer(client, "403 Forbidden", deadline);
        return {};
      }
      Lookup target = look_up(request->host, std::min(deadline, Clock::now() + kProxyLookupLimit), client);
      // Only a late lookup is refused here; a target that resolves to nothing is passed on under
      // its own name.
      if (target.outcome == Lookup::Outcome::Late) {
        answer(client, "504 Gateway Timeout", deadline);
        return {};
      }
      if (std::any_of(target.addresses.begin(), target.addresses.end(),
                      [&](const IpAddress& at) { return on_this_computer(at, own); })) {
        answer(client, "403 Forbidden", deadline);
        return {};
      }
      authority = checked_authority(*request, target.outcome == Lookup::Outcome::Found
                                                  ? address_text(target.addresses.front())
                                                  : request->host);
    }
    // For a proxy elsewhere, authority stays empty, and the request line is kept as the run sent
    // it.
    std::optional<std::string> head = proxy_request_head(asked, proxy.authorization, authority);
    if (!head) {
      answer(client, "400 Bad Request", deadline);
      return {};
    }
    shell::UniqueFd upstream = connect_to(proxy_at.addresses, proxy.port, deadline);
    // Bytes read past the head, such as the start of a body, follow the rewritten head in the same
    // send.
    if (!upstream || !send_all(upstream.get(), *head + received.substr(end + 4), deadline)) {
      answer(client, "502 Bad Gateway", deadline);
      return {};
    }
    // The head and any early bytes have been sent; the upstream descriptor is handed back to the
    // caller.
    return upstream;
  };
}

std::vector<SandboxProxy> sandbox_proxies(const std::vector<std::string>& application,
                                          int first_port) {
  std::vector<SandboxProxy> proxies;
  for (const std::string& entry : application) {
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = entry.substr(0, equals);
    const std::string low = lower(name);
    // Names match in any case; the name is kept as written in the variables list below.
    if (low != "https_proxy" && low != "http_proxy") continue;
    std::optional<CredentialedProxy> proxy = credentialed_proxy(entry.substr(equals + 1));
    if (!proxy || !proxy->forwardable) continue;
    // Entries with the same upstream share one forward. Example: http_proxy and HTTPS_PROXY naming
    // the same credentialed proxy give a single forward on first_port with both names.
    auto same = std::find_if(proxies.begin(), proxies.end(),
                             [&](const SandboxProxy& known) { return known.upstream == *proxy; });
    if (same == proxies.end()) {
      // Ports follow in first-seen order: the nth distinct proxy gets first_port + n - 1.
      proxies.push_back({first_port + static_cast<int>(proxies.size()), *proxy, {}});
      same = std::prev(proxies.end());
    }
    same->variables.push_back(name);
  }
  return proxies;
}

}  // namespace nirab
