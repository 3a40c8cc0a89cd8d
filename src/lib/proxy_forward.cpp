#include "lib/proxy_forward.h"

#include <glib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>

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
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd waiting{fd, events, 0};
    int ready = poll(&waiting, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (waiting.revents & (events | POLLHUP | POLLERR));
  }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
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
  const Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::seconds(1));
  char buffer[16 * 1024];
  while (wait_for(client, POLLIN, until)) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
  }
}

// A connection to `host`:`port`, any of its addresses, made within `deadline`.
shell::UniqueFd connect_to(const std::string& host, int port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  shell::UniqueFd connected;
  for (addrinfo* at = found; at && !connected; at = at->ai_next) {
    int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) continue;
    shell::UniqueFd socket(fd);
    if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
      if (errno != EINPROGRESS || !wait_for(fd, POLLOUT, deadline)) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) continue;
    }
    connected = std::move(socket);
  }
  freeaddrinfo(found);
  return connected;
}

}  // namespace

std::optional<CredentialedProxy> credentialed_proxy(std::string_view value) {
  std::string scheme = "http";
  if (std::size_t marker = value.find("://"); marker != std::string_view::npos) {
    scheme = lower(value.substr(0, marker));
    value.remove_prefix(marker + 3);
  }
  value = value.substr(0, value.find_first_of("/?#"));
  std::size_t at = value.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view user_info = value.substr(0, at);
  std::string_view place = value.substr(at + 1);
  CredentialedProxy proxy;
  std::string_view port;
  if (!place.empty() && place.front() == '[') {
    std::size_t close = place.find(']');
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
    number = digits ? std::stoi(std::string(port)) : 0;
    if (number < 1 || number > 65535) return proxy;
  }
  proxy.port = number;
  std::string credentials = percent_decoded(user_info);
  shell::GFree<gchar> encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size()));
  proxy.authorization = std::string("Basic ") + encoded.get();
  proxy.forwardable = scheme == "http" && !proxy.host.empty() &&
                      proxy.host.find_first_of(" \t\r\n") == std::string::npos;
  return proxy;
}

std::optional<std::string> proxy_request_head(std::string_view head,
                                              const std::string& authorization) {
  std::size_t end = head.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, end);
  std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == std::string_view::npos || first == 0 || last == first) return std::nullopt;
  std::string_view method = line.substr(0, first);
  std::string_view version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (!std::all_of(method.begin(), method.end(),
                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return std::nullopt;
  const bool tunnel = method == "CONNECT";
  std::string out(line);
  out += "\r\n";
  head.remove_prefix(end + 2);
  bool ended = false;
  while (!head.empty()) {
    std::size_t stop = head.find("\r\n");
    if (stop == std::string_view::npos) return std::nullopt;
    std::string_view field = head.substr(0, stop);
    head.remove_prefix(stop + 2);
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
    if (name == "proxy-authorization") continue;
    if (!tunnel && (name == "connection" || name == "proxy-connection")) continue;
    out += field;
    out += "\r\n";
  }
  if (!ended || !head.empty()) return std::nullopt;
  out += "Proxy-Authorization: " + authorization + "\r\n";
  if (!tunnel) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

ForwardConnector proxy_connector(CredentialedProxy proxy) {
  return [proxy = std::move(proxy)](int client, Clock::time_point deadline) -> shell::UniqueFd {
    std::string received;
    std::size_t end = std::string::npos;
    char buffer[16 * 1024];
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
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
    if (end + 4 > kProxyHeadLimit) {
      answer(client, "431 Request Header Fields Too Large", deadline);
      return {};
    }
    std::optional<std::string> head =
        proxy_request_head(std::string_view(received).substr(0, end + 4), proxy.authorization);
    if (!head) {
      answer(client, "400 Bad Request", deadline);
      return {};
    }
    shell::UniqueFd upstream = connect_to(proxy.host, proxy.port, deadline);
    if (!upstream || !send_all(upstream.get(), *head + received.substr(end + 4), deadline)) {
      answer(client, "502 Bad Gateway", deadline);
      return {};
    }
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
    if (low != "https_proxy" && low != "http_proxy") continue;
    std::optional<CredentialedProxy> proxy = credentialed_proxy(entry.substr(equals + 1));
    if (!proxy || !proxy->forwardable) continue;
    auto same = std::find_if(proxies.begin(), proxies.end(),
                             [&](const SandboxProxy& known) { return known.upstream == *proxy; });
    if (same == proxies.end()) {
      proxies.push_back({first_port + static_cast<int>(proxies.size()), *proxy, {}});
      same = std::prev(proxies.end());
    }
    same->variables.push_back(name);
  }
  return proxies;
}

}  // namespace nirab
