// The web-edit server against hostile local clients: a request head without end, the size
// limits of a head, clients that drip their request a byte at a time, and a client of another
// user.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "edit_server/panels.h"
#include "native/edit_server_support.h"

using namespace nirab::edit_server;
using namespace edit_server_support;

namespace {

bool send_all(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_until_closed(int fd, milliseconds timeout) {
  std::string raw;
  auto deadline = Clock::now() + timeout;
  char buffer[16384];
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  return raw;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return -1;
}

// A GET of the panel page whose head is exactly `total` bytes, with `lines` header lines.
std::string panel_request_of_size(const std::string& host, std::size_t lines, std::size_t total) {
  std::string head = "GET /overlay HTTP/1.1\r\nHost: " + host + "\r\n";
  const std::string end = "\r\n";
  std::size_t padding_lines = lines - 1;
  std::size_t room = total - head.size() - end.size();
  for (std::size_t i = 0; i < padding_lines; ++i) {
    std::string name = "X-Pad-" + std::to_string(i) + ": ";
    // Spread the room over the lines (the library refuses single lines over 8 KiB).
    std::size_t share = room / (padding_lines - i);
    head += name + std::string(share - name.size() - 2, 'a') + "\r\n";
    room -= share;
  }
  return head + end;
}

TEST(HostileClients, EndlessHeaderLinesAreRefusedWith431AndDoNotGrowTheProcess) {
  LiveServer server;
  long resident_before = status_kib("VmRSS");
  // Starts the peak figure again from what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";

  int fd = test_http::connect_loopback(server.port());
  ASSERT_GE(fd, 0);
  std::thread flood([fd, host = server.host()] {
    std::string chunk;
    while (chunk.size() < 65536) chunk += "X-Flood: 1\r\n";
    send_all(fd, "GET /overlay HTTP/1.1\r\nHost: " + host + "\r\n");
    for (std::size_t sent = 0; sent < (24u << 20); sent += chunk.size())
      if (!send_all(fd, chunk)) break;
    ::shutdown(fd, SHUT_WR);
  });
  test_http::Answer answer = test_http::parse(read_until_closed(fd, std::chrono::seconds(120)));
  flood.join();
  ::close(fd);

  EXPECT_EQ(answer.status, 431);
  long peak_growth = status_kib("VmHWM") - resident_before;
  EXPECT_LT(peak_growth, 16 * 1024) << "KiB more at the peak while 24 MiB of header lines came in";
  EXPECT_LT(status_kib("VmRSS") - resident_before, 16 * 1024);

  // The server goes on serving.
  EXPECT_EQ(server.get("/overlay", server.host()).status, 200);
}

TEST(HostileClients, RequestHeadIsLimitedTo100HeaderLinesAnd65536Bytes) {
  LiveServer server;
  struct Case {
    std::size_t lines;
    std::size_t bytes;
    int status;
  };
  const Case cases[] = {
      {100, 4000, 200},
      {101, 4000, 431},
      {10, 65536, 200},
      {10, 65537, 431},
      {100, 65536, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.bytes) + " bytes");
    std::string request = panel_request_of_size(server.host(), c.lines, c.bytes);
    ASSERT_EQ(request.size(), c.bytes);
    test_http::Answer answer = test_http::exchange(server.port(), request);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 431) {
      EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=UTF-8");
    }
  }
}

// Connections that send a little of their request now and then, from one thread of their own,
// and record what the server answers each of them.
class Drippers {
 public:
  struct Dripper {
    int fd;
    Clock::time_point opened;
    std::string answer;
    std::optional<double> closed_after;  // seconds after opening
  };

  void open(std::uint16_t port, const std::string& start) {
    Dripper dripper{test_http::connect_loopback(port), Clock::now(), "", std::nullopt};
    ASSERT_GE(dripper.fd, 0);
    ASSERT_TRUE(send_all(dripper.fd, start));
    drippers_.push_back(std::move(dripper));
  }

  // Every second one more byte to each open connection, until all are closed or `limit` passes.
  void start(char byte, std::chrono::seconds limit) {
    thread_ = std::thread([this, byte, limit] {
      auto until = Clock::now() + limit;
      while (Clock::now() < until && !stop_) {
        std::size_t open = 0;
        for (Dripper& d : drippers_) {
          if (d.closed_after) continue;
          ::send(d.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          ++open;
        }
        if (open == 0) break;
        for (auto next = Clock::now() + std::chrono::seconds(1); Clock::now() < next;) {
          collect_answers();
          std::this_thread::sleep_for(milliseconds(50));
        }
      }
    });
  }

  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  ~Drippers() {
    stop_ = true;
    wait();
    for (Dripper& d : drippers_) ::close(d.fd);
  }

  std::vector<Dripper>& all() { return drippers_; }

 private:
  void collect_answers() {
    for (Dripper& d : drippers_) {
      if (d.closed_after) continue;
      char buffer[4096];
      ssize_t n;
      while ((n = ::recv(d.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        d.answer.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        d.closed_after = seconds_since(d.opened);
    }
  }

  std::vector<Dripper> drippers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

TEST(HostileClients, DrippingClientsHoldNeitherThePanelNorTheNotePlacesAndEndAtTheDeadline) {
  LiveServer server("accepted");
  std::string sid = *open_panel("/p");
  Drippers heads, bodies;
  for (int i = 0; i < 16; ++i)
    heads.open(server.port(), "GET /overlay HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Slow: ");
  for (int i = 0; i < 20; ++i)
    bodies.open(server.port(), "POST /edit HTTP/1.1\r\nHost: " + server.host() +
                                   "\r\nContent-Type: application/json\r\nContent-Length: "
                                   "1000000\r\n\r\n{");
  heads.start('a', std::chrono::seconds(60));
  bodies.start(' ', std::chrono::seconds(60));
  std::this_thread::sleep_for(milliseconds(1500));

  // Well before the dripping requests run out of time, real ones are answered.
  test_http::Answer page = test_http::exchange(
      server.port(), test_http::request("GET", "/overlay", server.host()), milliseconds(8000));
  EXPECT_EQ(page.status, 200);
  std::string note = json{{"token", server.token()}, {"note", "hi"}, {"sid", sid}}.dump();
  test_http::Answer answer = test_http::exchange(
      server.port(),
      test_http::request("POST", "/edit", server.host(), "Content-Type: application/json\r\n",
                         note),
      milliseconds(8000));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(status_word(answer), "accepted");

  // The whole request has 15 seconds: an unfinished head is answered 408, a body that is still
  // coming is judged as far as it came.
  heads.wait();
  bodies.wait();
  for (auto& d : heads.all()) {
    ASSERT_TRUE(d.closed_after) << "a dripping head was never ended";
    EXPECT_GE(*d.closed_after, 15.0);
    EXPECT_EQ(test_http::parse(d.answer).status, 408);
  }
  for (auto& d : bodies.all()) {
    ASSERT_TRUE(d.closed_after) << "a dripping body was never ended";
    EXPECT_GE(*d.closed_after, 15.0);
    test_http::Answer judged = test_http::parse(d.answer);
    EXPECT_EQ(judged.status, 403);
    EXPECT_EQ(status_word(judged), "forbidden");
  }
}

// The HTTP status curl reports for the panel page, run as `user` ("" for ourselves).
std::string panel_status_as(const std::string& user_prefix, std::uint16_t port) {
  std::string command = "timeout 30 " + user_prefix +
                        " curl -q -s -o /dev/null -w '%{http_code}' --max-time 20 "
                        "http://127.0.0.1:" +
                        std::to_string(port) + "/overlay";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

TEST(HostileClients, AConnectionOfAnotherUserIsClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
  if (::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/curl", X_OK) != 0)
    GTEST_SKIP() << "setpriv and curl are needed";
  LiveServer server;
  EXPECT_EQ(panel_status_as("", server.port()), "200");
  EXPECT_EQ(panel_status_as("setpriv --reuid=65534 --regid=65534 --clear-groups", server.port()),
            "000");
  EXPECT_EQ(panel_status_as("", server.port()), "200");
}

}  // namespace
