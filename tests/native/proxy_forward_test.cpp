// The founder's proxy with credentials, served to sandboxed runs without them: which addresses
// hold credentials, what head goes on to the proxy, and a real forward to a stand-in proxy on
// this machine's loopback.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "lib/proxy_forward.h"
#include "native/raw_http.h"

namespace {

using nirab::CredentialedProxy;

TEST(CredentialedProxy, IsAnAddressWithUserInformation) {
  struct Case {
    const char* value;
    std::optional<CredentialedProxy> proxy;
  } cases[] = {
      {"http://user:pass@proxy.example:3128", CredentialedProxy{"proxy.example", 3128, "Basic dXNlcjpwYXNz", true}},
      {"http://user:pass@proxy.example:3128/", CredentialedProxy{"proxy.example", 3128, "Basic dXNlcjpwYXNz", true}},
      // As typed: "%40" is "@", and a password may hold an "@" of its own.
      {"HTTP://ay%40se:p%3Ass@10.0.0.5:8080", CredentialedProxy{"10.0.0.5", 8080, "Basic YXlAc2U6cDpzcw==", true}},
      {"http://user:p@ss@proxy.example:3128", CredentialedProxy{"proxy.example", 3128, "Basic dXNlcjpwQHNz", true}},
      {"user:pass@proxy.example:3128", CredentialedProxy{"proxy.example", 3128, "Basic dXNlcjpwYXNz", true}},
      {"http://token@proxy.example", CredentialedProxy{"proxy.example", 80, "Basic dG9rZW4=", true}},
      {"http://user:pass@[fd00::1]:3128", CredentialedProxy{"fd00::1", 3128, "Basic dXNlcjpwYXNz", true}},
      // Credentials that cannot be forwarded are still credentials: never handed in.
      {"https://user:pass@proxy.example:443", CredentialedProxy{"proxy.example", 443, "Basic dXNlcjpwYXNz", false}},
      {"socks5://user:pass@proxy.example:1080", CredentialedProxy{"proxy.example", 1080, "Basic dXNlcjpwYXNz", false}},
      {"http://user:pass@proxy.example:99999", CredentialedProxy{"proxy.example", 0, "", false}},
      {"http://user:pass@:3128", CredentialedProxy{"", 3128, "Basic dXNlcjpwYXNz", false}},
      {"http://proxy.example:3128", std::nullopt},
      {"proxy.example:3128", std::nullopt},
      {"localhost,127.0.0.1,.example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nirab::credentialed_proxy(c.value), c.proxy) << c.value;
}

TEST(ProxyRequestHead, DropsTheRunsOwnCredentialsAndAddsThoseOfTheFounder) {
  const std::string auth = "Basic dXNlcjpwYXNz";
  struct Case {
    const char* what;
    std::string head;
    std::optional<std::string> sent;
  } cases[] = {
      {"a tunnel", "CONNECT registry.npmjs.org:443 HTTP/1.1\r\nHost: registry.npmjs.org:443\r\n\r\n",
       "CONNECT registry.npmjs.org:443 HTTP/1.1\r\nHost: registry.npmjs.org:443\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
      {"a tunnel with credentials of its own",
       "CONNECT a.example:443 HTTP/1.1\r\nproxy-authorization: Basic b3RoZXI=\r\nPROXY-AUTHORIZATION: x\r\n"
       "Proxy-Connection: keep-alive\r\n\r\n",
       "CONNECT a.example:443 HTTP/1.1\r\nProxy-Connection: keep-alive\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
      {"a plain request, the only one of its connection",
       "GET http://a.example/x HTTP/1.1\r\nHost: a.example\r\nConnection: keep-alive\r\n"
       "Proxy-Connection: keep-alive\r\nAccept: */*\r\n\r\n",
       "GET http://a.example/x HTTP/1.1\r\nHost: a.example\r\nAccept: */*\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n"},
      {"a request line alone", "CONNECT a.example:443 HTTP/1.0\r\n\r\n",
       "CONNECT a.example:443 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
      {"a folded field", "CONNECT a:443 HTTP/1.1\r\nHost: a\r\n Proxy-Authorization: x\r\n\r\n", std::nullopt},
      {"a bare line break", "CONNECT a:443 HTTP/1.1\r\nHost: a\nProxy-Authorization: x\r\n\r\n", std::nullopt},
      {"a NUL in a field", std::string("CONNECT a:443 HTTP/1.1\r\nX: a\0b\r\n\r\n", 34), std::nullopt},
      {"a space before the colon", "CONNECT a:443 HTTP/1.1\r\nProxy-Authorization : x\r\n\r\n", std::nullopt},
      {"no HTTP version", "CONNECT a:443\r\n\r\n", std::nullopt},
      {"another protocol", "CONNECT a:443 HTTP/2.0\r\n\r\n", std::nullopt},
      {"a lower-case method", "connect a:443 HTTP/1.1\r\n\r\n", std::nullopt},
      {"no end of head", "CONNECT a:443 HTTP/1.1\r\nHost: a\r\n", std::nullopt},
      {"bytes after the head", "CONNECT a:443 HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nirab::proxy_request_head(c.head, auth), c.sent) << c.what;
}

TEST(SandboxProxies, OneForEachCredentialedPlainProxyNamedByTheProxyVariables) {
  const std::vector<std::string> environment = {
      "HTTPS_PROXY=http://user:pass@proxy.example:3128",
      "https_proxy=http://user:pass@proxy.example:3128/",
      "HTTP_PROXY=http://other:word@proxy.example:3129",
      "http_proxy=http://proxy.example:3130",
      "ALL_PROXY=http://user:pass@elsewhere.example:1",
      "NO_PROXY=localhost",
      "PATH=/usr/bin"};
  std::vector<nirab::SandboxProxy> proxies = nirab::sandbox_proxies(environment, 9348);
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_EQ(proxies[0].port, 9348);
  EXPECT_EQ(proxies[0].upstream, (CredentialedProxy{"proxy.example", 3128, "Basic dXNlcjpwYXNz", true}));
  EXPECT_EQ(proxies[0].variables, (std::vector<std::string>{"HTTPS_PROXY", "https_proxy"}));
  EXPECT_EQ(proxies[1].port, 9349);
  EXPECT_EQ(proxies[1].upstream.authorization, "Basic b3RoZXI6d29yZA==");
  EXPECT_EQ(proxies[1].variables, (std::vector<std::string>{"HTTP_PROXY"}));
  EXPECT_TRUE(nirab::sandbox_proxies({"HTTPS_PROXY=socks5://u:p@s.example:1080"}, 9348).empty());
}

// ---- a real forward -----------------------------------------------------------------------

int listening_socket(std::uint16_t& port) {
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

std::string read_until(int fd, const std::string& end, int ms = 10000) {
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

// A stand-in for the founder's proxy: takes one connection, keeps its head, opens the tunnel and
// echoes what comes through it until the client ends.
struct StandInProxy {
  std::uint16_t port = 0;
  int fd = listening_socket(port);
  std::string head;
  std::thread serving{[this] {
    int peer = ::accept(fd, nullptr, nullptr);
    if (peer < 0) return;
    std::string got = read_until(peer, "\r\n\r\n");
    head = got.substr(0, got.find("\r\n\r\n") + 4);
    std::string rest = got.substr(head.size());
    const std::string open = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::write(peer, open.data(), open.size());
    if (!rest.empty()) ::write(peer, rest.data(), rest.size());
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(peer, buffer, sizeof buffer)) > 0) ::write(peer, buffer, static_cast<std::size_t>(n));
    ::close(peer);
  }};
  ~StandInProxy() {
    ::shutdown(fd, SHUT_RDWR);
    serving.join();
    ::close(fd);
  }
};

struct Forward {
  std::uint16_t port = 0;
  std::unique_ptr<nirab::PortForward> forward;
  explicit Forward(CredentialedProxy upstream) {
    shell::UniqueFd listener(listening_socket(port));
    forward = nirab::PortForward::start(std::move(listener), nirab::proxy_connector(upstream)).release_value();
  }
};

TEST(ProxyForward, CarriesATunnelToTheProxyWithTheFoundersCredentialsOnly) {
  StandInProxy proxy;
  Forward forward(CredentialedProxy{"127.0.0.1", proxy.port, "Basic dXNlcjpzM2NyZXQ=", true});
  int client = test_http::connect_loopback(forward.port);
  ASSERT_GE(client, 0);
  const std::string asked =
      "CONNECT registry.npmjs.org:443 HTTP/1.1\r\nHost: registry.npmjs.org:443\r\n"
      "Proxy-Authorization: Basic cnVuOmd1ZXNz\r\n\r\nhello through";
  ASSERT_EQ(::write(client, asked.data(), asked.size()), static_cast<ssize_t>(asked.size()));
  EXPECT_EQ(read_until(client, "hello through"),
            "HTTP/1.1 200 Connection established\r\n\r\nhello through");
  ASSERT_EQ(::write(client, " and back", 9), 9);
  EXPECT_EQ(read_until(client, "back"), " and back");
  ::shutdown(client, SHUT_WR);
  EXPECT_EQ(read_until(client, "never"), "");
  ::close(client);
  forward.forward->stop();
  EXPECT_EQ(proxy.head,
            "CONNECT registry.npmjs.org:443 HTTP/1.1\r\nHost: registry.npmjs.org:443\r\n"
            "Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n\r\n");
}

TEST(ProxyForward, AnswersAHeadItCannotReadAndAProxyItCannotReach) {
  std::uint16_t closed_port = 0;
  ::close(listening_socket(closed_port));
  Forward nowhere(CredentialedProxy{"127.0.0.1", closed_port, "Basic eDp5", true});
  struct Case {
    std::string sent;
    std::string status_line;
  } cases[] = {
      {"CONNECT a.example:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
      {"CONNECT a.example:443 HTTP/1.1\r\nHost: a\nX: y\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"CONNECT a.example:443 HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    int client = test_http::connect_loopback(nowhere.port);
    ASSERT_GE(client, 0);
    ::send(client, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
    std::string said = read_until(client, "\r\n\r\n");
    EXPECT_EQ(said.substr(0, said.find("\r\n")), c.status_line) << c.status_line;
    ::close(client);
  }
}

}  // namespace
