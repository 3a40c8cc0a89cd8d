// The native table probe against a loopback server that answers each connection with a canned
// reply (or not at all), and records the request it got.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "lib/backend_probe.h"

namespace {

using namespace std::chrono_literals;

class CannedServer {
 public:
  // `reply` is written whole after the request head arrived; an empty reply never answers.
  explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<std::size_t>(count));
      }
      {
        std::lock_guard lock(mutex_);
        request_ = head;
      }
      if (reply_.empty()) {
        while (!stop_) std::this_thread::sleep_for(20ms);
      } else {
        ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }

  std::string reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

std::string http_reply(int status, const std::string& extra_headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

TEST(BackendProbeAddress, AcceptsHttpsAnywhereAndHttpOnThisMachineOnly) {
  struct Case {
    const char* base;
    const char* table;
    const char* url;  // nullptr: refused
  } cases[] = {
      {"https://abc.supabase.co", "notes", "https://abc.supabase.co/rest/v1/notes?limit=0"},
      {"https://abc.supabase.co///", "notes", "https://abc.supabase.co/rest/v1/notes?limit=0"},
      {"HTTPS://abc.example/base/", "a b/c?d", "HTTPS://abc.example/base/rest/v1/a%20b%2Fc%3Fd?limit=0"},
      {"http://127.0.0.1:54321", "t", "http://127.0.0.1:54321/rest/v1/t?limit=0"},
      {"http://127.9.9.9", "t", "http://127.9.9.9/rest/v1/t?limit=0"},
      {"http://localhost:1", "t", "http://localhost:1/rest/v1/t?limit=0"},
      {"http://[::1]:2", "t", "http://[::1]:2/rest/v1/t?limit=0"},
      {"http://abc.supabase.co", "t", nullptr},
      {"http://10.0.0.1", "t", nullptr},
      {"ftp://abc.example", "t", nullptr},
      {"file:///etc/passwd", "t", nullptr},
      {"https://user:pw@abc.example", "t", nullptr},
      {"https://abc.example/?x=1", "t", nullptr},
      {"https://abc.example/#f", "t", nullptr},
      {"not an address", "t", nullptr},
      {"https://abc.example", " ", nullptr},
  };
  for (const Case& c : cases) {
    shell::Result<std::string> url = nirab::probe_url(c.base, c.table);
    if (c.url) {
      ASSERT_TRUE(url.ok()) << c.base << ": " << url.error().text();
      EXPECT_EQ(url.value(), c.url);
    } else {
      EXPECT_FALSE(url.ok()) << c.base << " was accepted as " << url.value();
    }
  }
}

TEST(BackendProbe, SendsTheKeyInBothHeadersAndReturnsStatusAndBody) {
  CannedServer server(http_reply(404, "Content-Type: application/json\r\n",
                                 R"({"code":"PGRST205","message":"Could not find the table"})"));
  auto reply = nirab::probe_backend_table(server.base(), "anon-1", "notes", 5s);
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  ASSERT_TRUE(reply.value().has_value());
  EXPECT_EQ(reply.value()->status, 404);
  EXPECT_NE(reply.value()->body.find("PGRST205"), std::string::npos);
  std::string request = server.request();
  EXPECT_EQ(request.rfind("GET /rest/v1/notes?limit=0 HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("apikey: anon-1\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Authorization: Bearer anon-1\r\n"), std::string::npos) << request;
}

TEST(BackendProbe, DoesNotFollowARedirect) {
  CannedServer server(http_reply(302, "Location: http://127.0.0.1:1/elsewhere\r\n", ""));
  auto reply = nirab::probe_backend_table(server.base(), "k", "t", 5s);
  ASSERT_TRUE(reply.ok() && reply.value().has_value());
  EXPECT_EQ(reply.value()->status, 302);
}

TEST(BackendProbe, KeepsOnlyTheFirst64KiBOfTheBody) {
  CannedServer server(http_reply(200, "", std::string(200 * 1024, 'x')));
  auto reply = nirab::probe_backend_table(server.base(), "k", "t", 5s);
  ASSERT_TRUE(reply.ok() && reply.value().has_value());
  EXPECT_EQ(reply.value()->body.size(), nirab::kProbeBodyLimit);
}

TEST(BackendProbe, AnswersNoneWhenTheServerHangsPastTheLimit) {
  CannedServer server("");
  auto started = std::chrono::steady_clock::now();
  auto reply = nirab::probe_backend_table(server.base(), "k", "t", 300ms);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(reply.ok());
  EXPECT_FALSE(reply.value().has_value());
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

TEST(BackendProbe, AnswersNoneWhenNothingListens) {
  std::uint16_t port;
  {
    CannedServer gone(http_reply(200, "", ""));
    port = static_cast<std::uint16_t>(std::stoi(gone.base().substr(gone.base().rfind(':') + 1)));
  }
  auto reply = nirab::probe_backend_table("http://127.0.0.1:" + std::to_string(port), "k", "t", 2s);
  ASSERT_TRUE(reply.ok());
  EXPECT_FALSE(reply.value().has_value());
}

}  // namespace
