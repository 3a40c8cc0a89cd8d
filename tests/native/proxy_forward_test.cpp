// The founder's proxy with credentials, served to sandboxed runs without them: which addresses
// hold credentials, what head goes on to the proxy, how a target's host is read and judged, and
// a real forward to a stand-in proxy on this machine's loopback, which refuses every target on
// this machine and every method beyond the ordinary ones.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/proxy_forward.h"
#include "native/raw_http.h"
#include "native/stand_in_proxy.h"

namespace {

using nirab::CredentialedProxy;
using test_proxy::listening_socket;
using test_proxy::outer_address;
using test_proxy::read_until;
using test_proxy::RecordingProxy;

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

TEST(ProxyRequestHead, PutsTheCheckedAddressInTheTargetAndTheHostField) {
  const std::string auth = "Basic dXNlcjpwYXNz";
  struct Case {
    const char* what;
    std::string head;
    std::string authority;
    std::string sent;
  } cases[] = {
      {"a tunnel", "CONNECT 0x5d.0xb8.0xd8.0x22:443 HTTP/1.1\r\nHost: localhost:22\r\nUser-Agent: npm\r\n\r\n",
       "93.184.216.34:443",
       "CONNECT 93.184.216.34:443 HTTP/1.1\r\nUser-Agent: npm\r\nHost: 93.184.216.34:443\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
      {"a plain request, its path and query kept",
       "GET http://a.example/x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:5432\r\nhost: a.example\r\n\r\n",
       "[2606:2800::1]:80",
       "GET http://[2606:2800::1]:80/x?y=1 HTTP/1.1\r\nHost: [2606:2800::1]:80\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n"},
      {"an address without a path", "HEAD https://a.example HTTP/1.0\r\n\r\n", "a.example:443",
       "HEAD https://a.example:443/ HTTP/1.0\r\nHost: a.example:443\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nirab::proxy_request_head(c.head, auth, c.authority), c.sent) << c.what;
}

TEST(ProxyRequest, ReadsTheTargetsHostAndPortAsTheProxyWould) {
  using nirab::ProxyRequest;
  struct Case {
    const char* line;
    std::optional<ProxyRequest> read;
  } cases[] = {
      {"CONNECT registry.npmjs.org:443 HTTP/1.1", ProxyRequest{"CONNECT", "registry.npmjs.org", 443, "", ""}},
      {"CONNECT [::FFFF:127.0.0.1]:8080 HTTP/1.1", ProxyRequest{"CONNECT", "::ffff:127.0.0.1", 8080, "", ""}},
      {"CONNECT LocalHost..:22 HTTP/1.1", ProxyRequest{"CONNECT", "localhost", 22, "", ""}},
      {"CONNECT 0x7f.1:5432 HTTP/1.1", ProxyRequest{"CONNECT", "0x7f.1", 5432, "", ""}},
      {"GET http://a.example/x?y HTTP/1.1", ProxyRequest{"GET", "a.example", 80, "http", "/x?y"}},
      {"GET HTTPS://a.example:8443 HTTP/1.1", ProxyRequest{"GET", "a.example", 8443, "https", ""}},
      {"POST http://a.example?q HTTP/1.1", ProxyRequest{"POST", "a.example", 80, "http", "/?q"}},
      {"TRACE http://a_b.example/ HTTP/1.1", ProxyRequest{"TRACE", "a_b.example", 80, "http", "/"}},
      // A path alone asks the proxy itself.
      {"GET /admin HTTP/1.1", std::nullopt},
      {"OPTIONS * HTTP/1.1", std::nullopt},
      {"CONNECT a.example HTTP/1.1", std::nullopt},
      {"CONNECT a.example:0 HTTP/1.1", std::nullopt},
      {"CONNECT a.example:99999 HTTP/1.1", std::nullopt},
      {"CONNECT a.example:44x HTTP/1.1", std::nullopt},
      {"CONNECT ::1:443 HTTP/1.1", std::nullopt},
      {"CONNECT [::1:443 HTTP/1.1", std::nullopt},
      {"CONNECT [not.an.address]:443 HTTP/1.1", std::nullopt},
      {"CONNECT [fe80::1%25lo]:443 HTTP/1.1", std::nullopt},
      {"GET ftp://a.example/ HTTP/1.1", std::nullopt},
      {"GET http://user@127.0.0.1/ HTTP/1.1", std::nullopt},
      {"GET http://%6c%6fcalhost/ HTTP/1.1", std::nullopt},
      {"GET http:///x HTTP/1.1", std::nullopt},
      {"GET http://a.example/x y HTTP/1.1", std::nullopt},
      {"GET", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nirab::proxy_request(std::string(c.line) + "\r\n\r\n"), c.read) << c.line;
}

TEST(NumericHost, ReadsEverySpellingOfAnAddressAsTheResolverDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0x7F000001", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"127.0.0.1..", "127.0.0.1"},
      {"0", "0.0.0.0"},
      {"0x5d.0xb8.0xd8.0x22", "93.184.216.34"},
      {"[::1]", "::1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
      {"[::ffff:7f00:1]", "::ffff:127.0.0.1"},
      {"registry.npmjs.org", ""},
      {"127.0.0.1.example.com", ""},
      {"0x7f.1.example", ""},
      {"1.2.3.4.5", ""},
      {"127.0.0.1 x", ""},
      {"localhost", ""},
      {"", ""},
  };
  for (const auto& [host, address] : cases) {
    std::optional<nirab::IpAddress> read = nirab::numeric_host(host);
    EXPECT_EQ(read ? nirab::address_text(*read) : "", address) << host;
  }
}

TEST(OnThisComputer, IsTheLoopbackAnyAddressAndTheComputersOwnInEveryForm) {
  auto address = [](const char* text) { return nirab::numeric_host(text).value(); };
  const std::vector<nirab::IpAddress> own = {address("192.0.2.7"), address("fd00::7")};
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},        {"127.255.0.9", true},     {"0.0.0.0", true},
      {"0.1.2.3", true},          {"::1", true},             {"::", true},
      {"::ffff:127.0.0.1", true}, {"::127.0.0.1", true},     {"::ffff:0.0.0.0", true},
      {"192.0.2.7", true},        {"::ffff:192.0.2.7", true}, {"fd00::7", true},
      {"192.0.2.8", false},       {"128.0.0.1", false},      {"93.184.216.34", false},
      {"::ffff:93.184.216.34", false}, {"2606:2800::1", false}, {"fd00::8", false},
  };
  for (const auto& [text, here] : cases)
    EXPECT_EQ(nirab::on_this_computer(address(text), own), here) << text;
  // The loopback alone, without the computer's own addresses.
  EXPECT_TRUE(nirab::on_loopback(address("::ffff:7f00:2")));
  EXPECT_FALSE(nirab::on_loopback(address("192.0.2.7")));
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
      "CONNECT 93.184.216.34:443 HTTP/1.1\r\nHost: 93.184.216.34:443\r\n"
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
            "CONNECT 93.184.216.34:443 HTTP/1.1\r\nHost: 93.184.216.34:443\r\n"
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

// A server on this machine's loopback alone that says who reached it.
struct LoopbackOnlyServer {
  std::uint16_t port = 0;
  int fd = listening_socket(port);
  std::mutex mutex;
  std::vector<std::string> seen;
  std::thread serving{[this] {
    for (;;) {
      int peer = ::accept(fd, nullptr, nullptr);
      if (peer < 0) return;
      std::string got = read_until(peer, "\n", 2000);
      {
        std::lock_guard lock(mutex);
        seen.push_back(got);
      }
      ::send(peer, "secret of this machine\n", 23, MSG_NOSIGNAL);
      ::close(peer);
    }
  }};
  ~LoopbackOnlyServer() {
    ::shutdown(fd, SHUT_RDWR);
    serving.join();
    ::close(fd);
  }
  std::vector<std::string> reached() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

std::string exchange(std::uint16_t port, const std::string& sent, const std::string& until) {
  int client = test_http::connect_loopback(port);
  EXPECT_GE(client, 0);
  ::send(client, sent.data(), sent.size(), MSG_NOSIGNAL);
  std::string said = read_until(client, until);
  ::close(client);
  return said;
}

TEST(ProxyForward, RefusesEveryTargetOnThisMachineWhereTheProxyIsOnIt) {
  RecordingProxy proxy("Basic dXNlcjpzM2NyZXQ=");
  LoopbackOnlyServer server;
  Forward forward(CredentialedProxy{"127.0.0.1", proxy.port(), "Basic dXNlcjpzM2NyZXQ=", true});
  const std::string port = std::to_string(server.port);
  std::vector<std::string> hosts = {
      "127.0.0.1",   "127.1",           "2130706433", "0x7f.1",           "0177.0.0.1",
      "127.0.0.1.",  "127.9.9.9",       "0.0.0.0",    "0",                "[::1]",
      "[::]",        "[::ffff:127.0.0.1]", "[::ffff:7f00:1]", "[0:0:0:0:0:0:0:1]", "localhost",
      "LOCALHOST.",  "panel.localhost"};
  if (std::optional<std::string> outer = outer_address()) hosts.push_back(*outer);
  for (const std::string& host : hosts) {
    for (const std::string& asked :
         {"CONNECT " + host + ":" + port + " HTTP/1.1\r\nHost: " + host + ":" + port + "\r\n\r\nhello\n",
          "GET http://" + host + ":" + port + "/ HTTP/1.1\r\nHost: a.example\r\n\r\n",
          "POST HTTP://" + host + ":" + port + "/edit HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"}) {
      SCOPED_TRACE(asked.substr(0, asked.find("\r\n")));
      std::string said = exchange(forward.port, asked, "\r\n\r\n");
      EXPECT_EQ(said.substr(0, said.find("\r\n")), "HTTP/1.1 403 Forbidden");
    }
  }
  EXPECT_EQ(proxy.heads(), std::vector<std::string>{});
  EXPECT_EQ(server.reached(), std::vector<std::string>{});
}

TEST(ProxyForward, HandsTheProxyOnThisMachineTheAddressItCheckedAndAnUnknownNameAsItIs) {
  RecordingProxy proxy("Basic dXNlcjpzM2NyZXQ=");
  Forward forward(CredentialedProxy{"127.0.0.1", proxy.port(), "Basic dXNlcjpzM2NyZXQ=", true});
  struct Case {
    std::string asked;
    std::string answer;
    std::string head;
  } cases[] = {
      // Only the address checked reaches the proxy, however it was spelled.
      {"CONNECT 0x5d.0xb8.0xd8.0x22:443 HTTP/1.1\r\nHost: 127.0.0.1:22\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway",
       "CONNECT 93.184.216.34:443 HTTP/1.1\r\nHost: 93.184.216.34:443\r\n"
       "Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n\r\n"},
      {"GET http://[::ffff:93.184.216.34]/x HTTP/1.1\r\nAccept: */*\r\n\r\n",
       "HTTP/1.1 200 OK",
       "GET http://[::ffff:93.184.216.34]:80/x HTTP/1.1\r\nAccept: */*\r\n"
       "Host: [::ffff:93.184.216.34]:80\r\nProxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n"
       "Connection: close\r\n\r\n"},
      // A name this machine cannot find goes on as a name: the proxy finds it elsewhere or not.
      {"CONNECT Shop.Nirab-Stand-In.invalid.:443 HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid:443\r\n\r\n",
       "HTTP/1.1 200 Connection established",
       "CONNECT shop.nirab-stand-in.invalid:443 HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid:443\r\n"
       "Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n\r\n"},
      {"GET http://shop.nirab-stand-in.invalid/a?b HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid\r\n\r\n",
       "HTTP/1.1 200 OK",
       "GET http://shop.nirab-stand-in.invalid:80/a?b HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid:80\r\n"
       "Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.substr(0, c.asked.find("\r\n")));
    proxy.clear();
    std::string said = exchange(forward.port, c.asked, "\r\n\r\n");
    EXPECT_EQ(said.substr(0, said.find("\r\n")), c.answer);
    EXPECT_EQ(proxy.heads(), std::vector<std::string>{c.head});
  }
}

TEST(ProxyForward, CarriesOnlyConnectAndTheOrdinaryMethodsAndNoCredentialsBeyondThem) {
  RecordingProxy proxy("Basic dXNlcjpzM2NyZXQ=");
  Forward forward(CredentialedProxy{"127.0.0.1", proxy.port(), "Basic dXNlcjpzM2NyZXQ=", true});
  const std::pair<const char*, const char*> cases[] = {
      {"GET", "HTTP/1.1 200 OK"},      {"HEAD", "HTTP/1.1 200 OK"},
      {"POST", "HTTP/1.1 200 OK"},     {"PUT", "HTTP/1.1 200 OK"},
      {"DELETE", "HTTP/1.1 200 OK"},   {"OPTIONS", "HTTP/1.1 200 OK"},
      {"PATCH", "HTTP/1.1 200 OK"},    {"TRACE", "HTTP/1.1 405 Method Not Allowed"},
      {"TRACK", "HTTP/1.1 405 Method Not Allowed"}, {"PROPFIND", "HTTP/1.1 405 Method Not Allowed"},
      {"DEBUG", "HTTP/1.1 405 Method Not Allowed"}, {"PRI", "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const auto& [method, answer] : cases) {
    SCOPED_TRACE(method);
    proxy.clear();
    std::string said = exchange(
        forward.port,
        std::string(method) + " http://shop.nirab-stand-in.invalid/ HTTP/1.1\r\nHost: shop.nirab-stand-in.invalid\r\n\r\n",
        "never");
    EXPECT_EQ(said.substr(0, said.find("\r\n")), answer);
    EXPECT_EQ(said.find("dXNlcjpzM2NyZXQ="), std::string::npos) << said;
    const bool carried = std::string(answer) == "HTTP/1.1 200 OK";
    ASSERT_EQ(proxy.heads().size(), carried ? 1u : 0u);
    if (carried) {
      EXPECT_NE(proxy.heads()[0].find("Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n"),
                std::string::npos);
    }
  }
}

}  // namespace
