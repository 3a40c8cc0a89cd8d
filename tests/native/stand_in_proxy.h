#pragma once

// A stand-in for a proxy that runs on this machine, for the tests of the forward that carries a
// sandboxed run's requests to the founder's proxy, and the small socket helpers they share (with
// the sandbox suites, which reach this machine's outer address too).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_proxy {

inline int listening_socket(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 8), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// This machine's first IPv4 address beside its loopback, if it has one.
inline std::optional<std::string> outer_address() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* entry = all; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    found = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  }
  ::freeifaddrs(all);
  return found;
}

inline std::string read_until(int fd, const std::string& end, int ms = 10000) {
  std::string got;
  char buffer[4096];
  while (got.find(end) == std::string::npos) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, ms) != 1) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A proxy that runs on this machine and asks for credentials, as a local proxy
// does: it keeps the head of every connection, tunnels a CONNECT to this machine's loopback
// truly, as a real one would (and answers 502 for any other address), answers for the names of
// `.invalid` itself, and answers a TRACE with the request it got, as RFC 9110 has it.
class RecordingProxy {
 public:
  // `authorization`: the Proxy-Authorization value it asks for.
  explicit RecordingProxy(std::string authorization)
      : authorization_(std::move(authorization)), fd_(listening_socket(port_)) {
    thread_ = std::thread([this] {
      for (;;) {
        int peer = ::accept(fd_, nullptr, nullptr);
        if (peer < 0) return;
        serve(peer);
        ::close(peer);
      }
    });
  }
  ~RecordingProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    heads_.clear();
  }

 private:
  void serve(int peer) {
    std::string got = read_until(peer, "\r\n\r\n", 5000);
    std::string head = got.substr(0, got.find("\r\n\r\n") + 4);
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
    }
    std::string line = head.substr(0, head.find("\r\n"));
    std::string method = line.substr(0, line.find(' '));
    std::string target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    auto say = [&](const std::string& text) { ::send(peer, text.data(), text.size(), MSG_NOSIGNAL); };
    if (head.find("\r\nProxy-Authorization: " + authorization_ + "\r\n") == std::string::npos) {
      say("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n"
          "Content-Length: 0\r\n\r\n");
      return;
    }
    if (method == "TRACE") {
      say("HTTP/1.1 200 OK\r\nContent-Type: message/http\r\nContent-Length: " +
          std::to_string(head.size()) + "\r\n\r\n" + head);
      return;
    }
    if (method != "CONNECT") {
      say("HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\nproxy answers");
      return;
    }
    std::string host = target.substr(0, target.rfind(':'));
    if (host.ends_with(".invalid")) {
      say("HTTP/1.1 200 Connection established\r\n\r\n");
      say("pong");
      return;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    if (getaddrinfo(host.c_str(), target.substr(target.rfind(':') + 1).c_str(), &hints, &found) != 0) {
      say("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    // Only this machine's own loopback is tunnelled to: an address elsewhere is answered at once.
    bool local = false;
    if (found->ai_family == AF_INET) {
      std::uint32_t v4 = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
      local = (v4 >> 24) == 127 || (v4 >> 24) == 0;
    } else if (found->ai_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr;
      local = IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) ||
              (IN6_IS_ADDR_V4MAPPED(&v6) && (v6.s6_addr[12] == 127 || v6.s6_addr[12] == 0));
    }
    int onward = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = local && ::connect(onward, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) {
      ::close(onward);
      say("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    say("HTTP/1.1 200 Connection established\r\n\r\n");
    std::string rest = got.substr(head.size());
    ::send(onward, rest.data(), rest.size(), MSG_NOSIGNAL);
    say(read_until(onward, "\n", 2000));
    ::close(onward);
  }

  std::string authorization_;
  std::uint16_t port_ = 0;
  int fd_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

}  // namespace test_proxy
