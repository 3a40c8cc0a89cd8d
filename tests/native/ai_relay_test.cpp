// The agent's AI relay against a real upstream stand-in on this machine's loopback: what it puts
// in, what it refuses, how failures reach the agent and how it ends; then inside a real sandbox,
// where the agent is told only the relay's address and a key of the run's own.

#include "lib/ai_relay.h"

#include <httplib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/credentials.h"
#include "lib/process_runner.h"
#include "lib/sandboxed_run.h"
#include "shell/spawn.h"
#include "native/process_support.h"
#include "native/raw_http.h"
#include "native/sandbox_support.h"
#include "native/test_support.h"

namespace nirab {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::eventually;
using testing::run;
using testing::sandboxed;
using testing_support::ScopedEnv;
using testing_support::write_file;

// The upstream stand-in: records every request, and answers as the test set it (`answer_with`):
//   Stream       a stream of events; the last ones only once the test calls `release`
//   Overloaded   529 with the vendor's error body
//   Silent       nothing at all, for longer than any limit
//   Hold         one event, then silence; notes when its reader went away (`cut`)
class Upstream {
 public:
  enum class Mode { Stream, Overloaded, Silent, Hold };
  struct Asked {
    std::string method, target, key, authorization, body, type;
    int port = 0;  // the relay's end of the connection it came on
    std::multimap<std::string, std::string> headers;  // every field, names in lower case
  };

  Upstream() {
    // Every method, so that anything the relay lets through is recorded.
    auto answering = [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    };
    server_.Post(".*", answering);
    server_.Get(".*", answering);
    server_.Put(".*", answering);
    server_.Delete(".*", answering);
    server_.Patch(".*", answering);
    server_.Options(".*", answering);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Upstream() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Asked> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    asked_.clear();
    released_ = false;
    cut_ = false;
    mode_ = Mode::Stream;
  }
  void answer_with(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool cut() {
    std::lock_guard lock(mutex_);
    return cut_;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    Mode mode;
    {
      std::lock_guard lock(mutex_);
      mode = mode_;
      std::string target = request.path;
      if (!request.params.empty()) target += "?beta=" + request.get_param_value("beta");
      std::multimap<std::string, std::string> headers;
      for (const auto& [name, value] : request.headers) {
        std::string low = name;
        for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The server's own notes of the connection, not fields that came.
        if (low == "remote_addr" || low == "remote_port" || low == "local_addr" || low == "local_port")
          continue;
        headers.emplace(low, value);
      }
      asked_.push_back({request.method, target, request.get_header_value("x-api-key"),
                        request.get_header_value("authorization"), request.body,
                        request.get_header_value("content-type"), request.remote_port, headers});
    }
    if (mode == Mode::Overloaded) {
      response.status = 529;
      response.set_content(R"({"type":"error","error":{"type":"overloaded_error"}})",
                           "application/json");
      return;
    }
    if (mode == Mode::Silent) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
      response.set_content("late", "text/plain");
      return;
    }
    const bool hold = mode == Mode::Hold;
    response.set_chunked_content_provider(
        "text/event-stream", [this, hold](std::size_t, httplib::DataSink& sink) {
          std::string first = "event: message_start\ndata: {\"type\":\"message_start\"}\n\n";
          if (!sink.write(first.data(), first.size())) return false;
          std::unique_lock lock(mutex_);
          if (hold) {
            for (int i = 0; i < 600 && !released_; ++i) {
              lock.unlock();
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              bool gone = !sink.is_writable();
              lock.lock();
              if (gone) {
                cut_ = true;
                return false;
              }
            }
            return false;
          }
          changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
          lock.unlock();
          std::string rest =
              "event: content_block_delta\ndata: {\"text\":\"hello\"}\n\n"
              "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
          sink.write(rest.data(), rest.size());
          sink.done();
          return true;
        });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Asked> asked_;
  bool released_ = false;
  bool cut_ = false;
  Mode mode_ = Mode::Stream;
};

// The stand-in, and this build's settings naming it as the vendor's API, set before anything
// reads the settings. Every request limit of the test build is 8 s.
class UpstreamEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    upstream_ = std::make_unique<Upstream>();
    folder_ = std::make_unique<testing::OutsideFolder>("relay-settings");
    fs::path file = folder_->path() / "settings.json";
    write_file(file, R"({"anthropicApiBase":")" + upstream_->url() +
                         R"(/","testRequestLimitMs":8000})");
    setenv("NIRAB_SETTINGS_FILE", file.c_str(), 1);
  }
  void TearDown() override {
    upstream_.reset();
    folder_.reset();
  }
  static Upstream& upstream() { return *upstream_; }

 private:
  static inline std::unique_ptr<Upstream> upstream_;
  static inline std::unique_ptr<testing::OutsideFolder> folder_;
};

::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new testing::HomeOutsideTmp);
::testing::Environment* const kUpstream =
    ::testing::AddGlobalTestEnvironment(new UpstreamEnvironment);

Upstream& upstream() { return UpstreamEnvironment::upstream(); }

// A listening socket on this machine's loopback, and its port; its queue holds every
// connection a test opens at once, as the application's relay socket does.
std::pair<shell::UniqueFd, std::uint16_t> loopback_listener() {
  shell::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 64), 0);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return {std::move(fd), ntohs(address.sin_port)};
}

// A port nothing listens on.
std::uint16_t closed_port() {
  auto [fd, port] = loopback_listener();
  return port;
}

struct Relay {
  std::unique_ptr<AiRelay> relay;
  std::uint16_t port = 0;
};

Relay start_relay(const std::string& base, AiKey kind = AiKey::OwnKey) {
  auto [listener, port] = loopback_listener();
  shell::Result<std::unique_ptr<AiRelay>> relay = AiRelay::start(
      std::move(listener), RelayUpstream{kind, base, "sk-real-0123"}, "run-key-4567");
  EXPECT_TRUE(relay.ok()) << (relay.ok() ? "" : relay.error().text());
  return {relay.ok() ? relay.release_value() : nullptr, port};
}

// One request on a connection of its own, which the relay closes after the answer.
std::string post(const std::string& target, const std::string& headers,
                 const std::string& body = R"({"model":"m","stream":true})") {
  return test_http::request("POST", target, "127.0.0.1",
                            headers + "Content-Type: application/json\r\nConnection: close\r\n",
                            body);
}

// A connection read bit by bit, to see what has come so far.
class Reader {
 public:
  Reader(std::uint16_t port, const std::string& request) : fd_(test_http::connect_loopback(port)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  ~Reader() { ::close(fd_); }
  // Reads until `text` came, the end, or 10 s; true when `text` came.
  bool until(const std::string& text) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (seen_.find(text) == std::string::npos) {
      if (!more(deadline)) return false;
    }
    return true;
  }
  // Reads to the end; false when it did not come within 10 s.
  bool to_end() {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (more(deadline)) {
    }
    return !late_;
  }
  const std::string& seen() const { return seen_; }

 private:
  bool more(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      late_ = true;
      return false;
    }
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string seen_;
  bool late_ = false;
};

class AiRelays : public ::testing::Test {
 protected:
  void SetUp() override { upstream().reset(); }
  void TearDown() override { upstream().release(); }
};

TEST_F(AiRelays, PutsTheRealKeyInAndStreamsTheAnswerAsItComes) {
  Relay relay = start_relay(upstream().url(), AiKey::Service);
  const std::string body = R"({"model":"claude","stream":true,"messages":[]})";
  Reader reader(relay.port, post("/v1/messages?beta=true",
                                 "x-api-key: run-key-4567\r\nAuthorization: Bearer other\r\n", body));
  // The first event passes before the upstream has sent the rest.
  ASSERT_TRUE(reader.until("message_start")) << reader.seen();
  EXPECT_EQ(reader.seen().find("message_stop"), std::string::npos);
  upstream().release();
  ASSERT_TRUE(reader.to_end());
  test_http::Answer answer = test_http::parse(reader.seen());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers["content-type"], "text/event-stream");
  EXPECT_EQ(answer.headers["transfer-encoding"], "chunked");
  EXPECT_NE(answer.body.find("data: {\"text\":\"hello\"}"), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find("message_stop"), std::string::npos);

  std::vector<Upstream::Asked> asked = upstream().asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/api/v1/messages?beta=true");
  EXPECT_EQ(asked[0].key, "sk-real-0123");
  EXPECT_EQ(asked[0].authorization, "");
  EXPECT_EQ(asked[0].body, body);
  EXPECT_EQ(asked[0].type, "application/json");
  // A request that names no client goes as the relay's own.
  ASSERT_EQ(asked[0].headers.count("user-agent"), 1u);
  EXPECT_EQ(asked[0].headers.find("user-agent")->second, "Nirab");
}

// Only the fields the agent's AI request needs go on: anything else could ask the upstream, or
// a gateway before it, for another method, client, host or session.
TEST_F(AiRelays, PassesUpstreamOnlyTheFieldsOfTheAgentsRequest) {
  Relay relay = start_relay(upstream().url(), AiKey::Service);
  upstream().release();
  struct Case {
    const char* field;
    const char* value;
    bool passes;
  };
  const Case cases[] = {
      {"anthropic-version", "2023-06-01", true},
      {"anthropic-beta", "claude-code-20250219,oauth-2025-04-20", true},
      {"accept", "application/json", true},
      {"accept-encoding", "gzip, deflate, br", true},
      {"user-agent", "claude-cli/2.0.0 (external, cli)", true},
      {"x-stainless-lang", "js", true},
      {"x-stainless-retry-count", "0", true},
      {"X-Stainless-Timeout", "600", true},
      {"x-http-method-override", "DELETE", false},
      {"x-method-override", "PUT", false},
      {"x-forwarded-for", "10.0.0.1", false},
      {"forwarded", "for=10.0.0.1;host=admin.internal", false},
      {"x-forwarded-host", "admin.internal", false},
      {"x-forwarded-proto", "http", false},
      {"x-real-ip", "10.0.0.1", false},
      {"x-original-url", "/account/revoke", false},
      {"x-rewrite-url", "/backend/export", false},
      {"cookie", "session=stolen", false},
      {"origin", "http://evil.example", false},
      {"referer", "http://evil.example/", false},
      {"x-app", "cli", false},
      {"x-nirab-client", "other", false},
      {"stainless-lang", "js", false},
  };
  std::string fields = "x-api-key: run-key-4567\r\n";
  for (const Case& c : cases) fields += std::string(c.field) + ": " + c.value + "\r\n";
  const std::string body = R"({"model":"m","stream":true})";
  EXPECT_EQ(test_http::exchange(relay.port, post("/v1/messages", fields, body)).status, 200);
  std::vector<Upstream::Asked> asked = upstream().asked();
  ASSERT_EQ(asked.size(), 1u);
  const std::multimap<std::string, std::string>& got = asked[0].headers;
  for (const Case& c : cases) {
    std::string name = c.field;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    SCOPED_TRACE(name);
    auto found = got.find(name);
    if (c.passes) {
      ASSERT_NE(found, got.end());
      EXPECT_EQ(found->second, c.value);
    } else {
      EXPECT_EQ(found, got.end()) << found->second;
    }
  }
  // What the relay sets itself: the real key, the body's type and length, the upstream's host.
  EXPECT_EQ(got.count("x-api-key"), 1u);
  EXPECT_EQ(asked[0].key, "sk-real-0123");
  EXPECT_EQ(asked[0].type, "application/json");
  ASSERT_EQ(got.count("content-length"), 1u);
  EXPECT_EQ(got.find("content-length")->second, "27");
  ASSERT_EQ(got.count("host"), 1u);
  EXPECT_EQ(got.find("host")->second, upstream().url().substr(7));
  EXPECT_EQ(asked[0].body, body);
}

TEST_F(AiRelays, RefusesEveryRequestWithoutTheRunsKey) {
  Relay relay = start_relay(upstream().url());
  struct Case {
    const char* name;
    const char* headers;
    int status;
  };
  const Case cases[] = {
      {"no key", "", 401},
      {"the real key itself", "x-api-key: sk-real-0123\r\n", 401},
      {"the run's key and more", "x-api-key: run-key-45678\r\n", 401},
      {"the run's key cut short", "x-api-key: run-key-456\r\n", 401},
      {"another bearer token", "Authorization: Bearer sk-real-0123\r\n", 401},
      {"the run's key without its scheme", "Authorization: run-key-4567\r\n", 401},
      {"the run's key as a bearer token", "Authorization: Bearer run-key-4567\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upstream().reset();
    upstream().release();
    test_http::Answer answer = test_http::exchange(relay.port, post("/v1/messages", c.headers));
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(answer.body,
                R"({"error":{"message":"invalid x-api-key","type":"authentication_error"},"type":"error"})");
      EXPECT_TRUE(upstream().asked().empty());
    } else {
      ASSERT_EQ(upstream().asked().size(), 1u);
      EXPECT_EQ(upstream().asked()[0].key, "sk-real-0123");
    }
  }
}

TEST_F(AiRelays, ForwardsTheAgentsAiRequestsToTheirPathsOfEachKind) {
  struct Case {
    AiKey kind;
    const char* target;
    const char* upstream;
  };
  const Case cases[] = {
      {AiKey::Service, "/v1/messages", "/api/v1/messages"},
      {AiKey::Service, "/v1/messages?beta=true", "/api/v1/messages?beta=true"},
      {AiKey::Service, "/v1/messages/count_tokens", "/api/v1/messages/count_tokens"},
      {AiKey::Service, "/v1/messages/count_tokens?beta=true",
       "/api/v1/messages/count_tokens?beta=true"},
      {AiKey::OwnKey, "/v1/messages", "/v1/messages"},
      {AiKey::OwnKey, "/v1/messages?beta=true", "/v1/messages?beta=true"},
      {AiKey::OwnKey, "/v1/messages/count_tokens?beta=true", "/v1/messages/count_tokens?beta=true"},
  };
  upstream().release();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    upstream().reset();
    upstream().release();
    Relay relay = start_relay(upstream().url(), c.kind);
    EXPECT_EQ(test_http::exchange(relay.port, post(c.target, "x-api-key: run-key-4567\r\n")).status,
              200);
    std::vector<Upstream::Asked> asked = upstream().asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "POST");
    EXPECT_EQ(asked[0].target, c.upstream);
  }
}

TEST_F(AiRelays, AnswersEveryOtherMethodAndPathNotFoundAndSendsNothingOn) {
  Relay relay = start_relay(upstream().url());
  const std::pair<const char*, const char*> refused[] = {
      // The service's other endpoints, which the same key opens.
      {"GET", "/account/balance"},
      {"POST", "/backend/provision"},
      {"POST", "/backend/export"},
      {"POST", "/backend/admin-link"},
      {"POST", "/account/revoke"},
      {"GET", "/messages"},
      {"POST", "/api/v1/messages"},
      // The vendor's other paths, and the agent's own ones beyond its AI.
      {"GET", "/v1/messages"},
      {"PUT", "/v1/messages"},
      {"POST", "/v1/messages/batches"},
      {"GET", "/v1/messages/batches/msgbatch_1/results"},
      {"DELETE", "/v1/files/file_1"},
      {"GET", "/v1/models"},
      {"POST", "/api/event_logging/batch"},
      // Other spellings of the AI's own paths.
      {"POST", "/v1/messages/"},
      {"POST", "/V1/messages"},
      {"POST", "/v1/messages?beta=false"},
      {"POST", "/v1/messages?beta=true&x=1"},
      {"POST", "/v1//messages"},
      {"POST", "/v1/messages/count_tokens/../../../account/balance"},
      {"POST", "/v1/%6dessages"},
      {"POST", "/v1/messages#x"},
      {"POST", "/v1/messages..x"},
      // Ways to another host.
      {"POST", "http://evil.example/v1/messages"},
      {"POST", "//evil.example/v1/messages"},
      {"POST", "@evil.example/v1/messages"},
      {"POST", "*"},
  };
  for (const auto& [method, target] : refused) {
    SCOPED_TRACE(std::string(method) + " " + target);
    test_http::Answer answer = test_http::exchange(
        relay.port, test_http::request(method, target, "127.0.0.1",
                                       "x-api-key: run-key-4567\r\nConnection: close\r\n", "{}"));
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.headers["content-type"], "application/json");
    EXPECT_EQ(answer.body,
              R"({"error":{"message":"Not found","type":"not_found_error"},"type":"error"})");
  }
  // Nor a head whose fields would read as other fields upstream.
  for (const char* headers : {"x-api-key: run-key-4567\r\nx-extra: a\nhost: evil.example\r\n",
                              "x-api-key: run-key-4567\r\nx-extra: a\rb\r\n"}) {
    SCOPED_TRACE(headers);
    EXPECT_EQ(test_http::exchange(relay.port, post("/v1/messages", headers)).status, 400);
  }
  EXPECT_TRUE(upstream().asked().empty());
}

TEST_F(AiRelays, UpstreamFailuresReachTheAgentAsTheHttpErrorsTheyAre) {
  Relay relay = start_relay(upstream().url());
  upstream().answer_with(Upstream::Mode::Overloaded);
  test_http::Answer overloaded =
      test_http::exchange(relay.port, post("/v1/messages", "x-api-key: run-key-4567\r\n"));
  EXPECT_EQ(overloaded.status, 529);
  EXPECT_EQ(overloaded.body, R"({"type":"error","error":{"type":"overloaded_error"}})");
  EXPECT_EQ(overloaded.headers["content-type"], "application/json");

  Relay nowhere = start_relay("http://127.0.0.1:" + std::to_string(closed_port()));
  test_http::Answer unreachable =
      test_http::exchange(nowhere.port, post("/v1/messages", "x-api-key: run-key-4567\r\n"));
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_NE(unreachable.body.find(R"("type":"api_error")"), std::string::npos) << unreachable.body;

  // Silent past the exchange's limit (8 s in this build).
  upstream().answer_with(Upstream::Mode::Silent);
  Clock::time_point asked = Clock::now();
  test_http::Answer silent = test_http::exchange(
      relay.port, post("/v1/messages", "x-api-key: run-key-4567\r\n"), std::chrono::seconds(20));
  EXPECT_EQ(silent.status, 504);
  EXPECT_NE(silent.body.find(R"("type":"timeout_error")"), std::string::npos) << silent.body;
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(15));
}

// Whether the relay closed `fd`: its end came within `limit`.
bool closed_within(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  char byte;
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 &&
         ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(AiRelays, ServesThirtyTwoRequestsAtOnceAndClosesIdleConnectionsSoon) {
  Relay relay = start_relay(upstream().url());
  upstream().release();
  std::vector<int> idle;
  const Clock::time_point opened = Clock::now();
  for (int i = 0; i < 32; ++i) idle.push_back(test_http::connect_loopback(relay.port));
  Reader more(relay.port, post("/v1/messages", "x-api-key: run-key-4567\r\n"));
  ASSERT_TRUE(more.to_end());
  EXPECT_EQ(more.seen().rfind("HTTP/1.1 529 Overloaded\r\n", 0), 0u) << more.seen();
  EXPECT_NE(more.seen().find(R"("type":"overloaded_error")"), std::string::npos) << more.seen();
  EXPECT_TRUE(upstream().asked().empty());
  // Connections that send no head are closed after 5 s, well before a request's 8 s, and the
  // agent has its place again while they are still open on their side.
  EXPECT_TRUE(eventually([&] {
    return test_http::exchange(relay.port, post("/v1/messages", "x-api-key: run-key-4567\r\n")).status == 200;
  }));
  EXPECT_LT(Clock::now() - opened, std::chrono::milliseconds(7000));
  int closed = 0;
  for (int fd : idle) {
    closed += closed_within(fd, std::chrono::seconds(1));
    ::close(fd);
  }
  EXPECT_EQ(closed, 32);
}

// Reads one whole answer of the relay's (sized or chunked) from `fd`, within 10 s.
std::string read_answer(int fd, std::string& buffer) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  auto complete = [&]() -> std::size_t {
    std::size_t head = buffer.find("\r\n\r\n");
    if (head == std::string::npos) return 0;
    test_http::Answer answer = test_http::parse(buffer.substr(0, head + 4));
    if (answer.headers.count("content-length")) {
      std::size_t end = head + 4 + std::stoul(answer.headers["content-length"]);
      return buffer.size() >= end ? end : 0;
    }
    std::size_t end = buffer.find("\r\n0\r\n\r\n", head);
    return end == std::string::npos ? 0 : end + 7;
  };
  std::size_t end;
  while ((end = complete()) == 0 && Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 200) != 1) continue;
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::string answer = buffer.substr(0, end);
  buffer.erase(0, end);
  return answer;
}

TEST_F(AiRelays, KeepsTheAgentsConnectionAndOneUpstreamConnectionAcrossItsRequests) {
  Relay relay = start_relay(upstream().url());
  upstream().release();
  const std::string ask = test_http::request(
      "POST", "/v1/messages?beta=true", "127.0.0.1",
      "x-api-key: run-key-4567\r\nContent-Type: application/json\r\n", R"({"n":1})");
  int fd = test_http::connect_loopback(relay.port);
  std::string buffer;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    test_http::Answer answer = test_http::parse(read_answer(fd, buffer));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["connection"], "keep-alive");
    EXPECT_EQ(answer.headers["keep-alive"], "timeout=4");
    EXPECT_NE(answer.body.find("message_stop"), std::string::npos);
  }
  // Two at once: each is checked on its own, and answered in turn.
  const std::string wrong = test_http::request("POST", "/v1/messages", "127.0.0.1",
                                               "x-api-key: guessed\r\n", "{}");
  const std::string both = ask + wrong;
  ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
  EXPECT_EQ(test_http::parse(read_answer(fd, buffer)).status, 200);
  std::string refused = read_answer(fd, buffer);
  EXPECT_EQ(test_http::parse(refused).status, 401) << refused;
  EXPECT_TRUE(closed_within(fd, std::chrono::seconds(2))) << "a refusal ends the connection";
  ::close(fd);
  // A second connection of the agent's, later, goes on the same upstream connection too.
  EXPECT_EQ(test_http::exchange(relay.port, post("/v1/messages", "x-api-key: run-key-4567\r\n")).status,
            200);

  std::vector<Upstream::Asked> asked = upstream().asked();
  ASSERT_EQ(asked.size(), 5u);
  for (const Upstream::Asked& one : asked) {
    EXPECT_EQ(one.port, asked[0].port) << "one upstream connection";
    EXPECT_EQ(one.key, "sk-real-0123");
  }
  EXPECT_EQ(asked[0].body, R"({"n":1})");
  EXPECT_EQ(asked[3].body, R"({"n":1})");
}

// What this process holds in memory now, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

TEST_F(AiRelays, SendsLargeBodiesOnAsTheyComeWithoutHoldingThem) {
  // An upstream that takes connections and never reads what comes on them.
  auto [silent, silent_port] = loopback_listener();
  Relay relay = start_relay("http://127.0.0.1:" + std::to_string(silent_port));
  const std::string body(32 * 1024 * 1024, 'x');
  const std::string head = "POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: run-key-4567\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  const std::size_t before = resident_bytes();
  std::vector<int> fds;
  std::vector<std::thread> senders;
  for (int i = 0; i < 8; ++i) {
    int fd = test_http::connect_loopback(relay.port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    senders.emplace_back([fd, &head, &body] {
      for (std::string_view part : {std::string_view(head), std::string_view(body)}) {
        while (!part.empty()) {
          ssize_t n = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
          if (n <= 0) return;
          part.remove_prefix(static_cast<std::size_t>(n));
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::size_t during = resident_bytes();
  // Eight bodies of 32 MiB each held whole (and copied) would be 512 MiB.
  EXPECT_LT(during - std::min(during, before), 48u * 1024 * 1024)
      << (during - before) / (1024 * 1024) << " MiB more";
  relay.relay->stop();
  for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
  for (std::thread& sender : senders) sender.join();
  for (int fd : fds) ::close(fd);
}

TEST_F(AiRelays, StopCutsTheRequestsStillGoingAndListensNoMore) {
  Relay relay = start_relay(upstream().url());
  upstream().answer_with(Upstream::Mode::Hold);
  Reader reader(relay.port, post("/v1/messages", "x-api-key: run-key-4567\r\n"));
  ASSERT_TRUE(reader.until("message_start"));
  Clock::time_point stopping = Clock::now();
  relay.relay->stop();
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(4)) << "well before the 8 s limit";
  EXPECT_TRUE(reader.to_end()) << "the agent's connection ended";
  EXPECT_TRUE(eventually([] { return upstream().cut(); }, std::chrono::seconds(3)));
  EXPECT_EQ(test_http::connect_loopback(relay.port), -1);
}

// ---- the sandbox's init, on its own ------------------------------------------------------------

struct InitRun {
  int code = -1;
  std::string status;            // all init said
  std::string out;               // the program's output
  std::optional<int> listener;   // the socket it handed over, if any
};

// nirab-sandbox-init with `--listen=PORT,FD` outside any sandbox, on this machine's loopback.
InitRun run_init_listening(std::uint16_t port, const std::string& script) {
  int status[2], hold[2], channel[2];
  EXPECT_EQ(::pipe2(status, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel), 0);
  shell::SpawnOptions options;
  options.program = sandbox_init_program().string();
  options.args = {"3", "4", "--listen=" + std::to_string(port) + ",5", "sh", "-c", script};
  options.pass_fds = {status[1], hold[0], channel[1]};
  options.out = shell::Stdio::Pipe;
  shell::Result<shell::Child> child = shell::spawn(options);
  for (int fd : {status[1], hold[0], channel[1]}) ::close(fd);
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().text());
  InitRun result;
  if (child.ok()) {
    EXPECT_EQ(::write(hold[1], "1", 1), 1);
    shell::UniqueFd out = child.value().take_stdout();
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out.get(), buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
    result.code = child.value().wait();
    while ((n = ::read(status[0], buffer, sizeof buffer)) > 0) result.status.append(buffer, n);
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(channel[0], &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) == 1) {
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      if (header && header->cmsg_type == SCM_RIGHTS) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        result.listener = fd;
      }
    }
  }
  for (int fd : {status[0], hold[1], channel[0]}) ::close(fd);
  return result;
}

TEST(SandboxInit, HandsOverItsListeningSocketAndLeavesTheProgramNoneOfIt) {
  const std::uint16_t port = closed_port();
  // The program lists the sockets it holds: none, neither the listener nor the channel.
  InitRun run = run_init_listening(
      port, "for fd in /proc/self/fd/*; do readlink \"$fd\"; done | grep -c socket; true");
  EXPECT_EQ(run.status, "ready\nstarted\nexit 0\n");
  EXPECT_EQ(run.out, "0\n");
  ASSERT_TRUE(run.listener);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(*run.listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  EXPECT_EQ(ntohs(address.sin_port), port);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  int listening = 0;
  size = sizeof listening;
  ::getsockopt(*run.listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
  EXPECT_EQ(listening, 1);
  // A port already taken: init says why, and the program never starts.
  InitRun taken = run_init_listening(port, "echo ran");
  EXPECT_EQ(taken.status, "ready\nlisten-failed 98\n");
  EXPECT_EQ(taken.code, 127);
  EXPECT_EQ(taken.out, "");
  EXPECT_FALSE(taken.listener);
  ::close(*run.listener);
}

// ---- inside a sandbox ---------------------------------------------------------------------------

class SandboxedRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    upstream().reset();
    env_.set("XDG_DATA_HOME", (outside_.path() / "data").string()).unset("ANTHROPIC_API_KEY");
    ASSERT_TRUE(credential_set(Credential::AnthropicKey, key_).ok());
  }
  void TearDown() override { upstream().release(); }

  const std::string key_ = "sk-founder-" + std::to_string(::getpid()) + "-7a1c";
  testing::OutsideFolder outside_;
  ScopedEnv env_;
};

// What the agent does, and then whether a process inside could find the real key: in any
// process's environment, or in a file of any writable place ("carries key FILE"). A file written
// inside first is the search's own control ("carries control FILE"). The search leaves out this
// checkout, which is seen inside when it lies under /tmp or the home and holds the test's binaries.
std::string agent_script(const std::string& key) {
  const std::string checkout =
      std::filesystem::weakly_canonical(std::filesystem::path(NIRAB_TEST_FIXTURES) / ".." / "..").string();
  return "checkout='" + checkout + "'\nneedle_key='" + key + "'\n" + R"sh(
echo "address=$ANTHROPIC_BASE_URL"
echo "key=$ANTHROPIC_API_KEY"
curl -sS -N --max-time 20 -H "x-api-key: $ANTHROPIC_API_KEY" -H 'content-type: application/json' \
  -d '{"model":"m","stream":true}' "$ANTHROPIC_BASE_URL/v1/messages"
echo "wrong=$(curl -sS -o /dev/null -w '%{http_code}' --max-time 20 -H 'x-api-key: guessed' \
  -d '{}' "$ANTHROPIC_BASE_URL/v1/messages")"
echo "beyond=$(curl -sS -o /dev/null -w '%{http_code}' --max-time 20 -H "x-api-key: $ANTHROPIC_API_KEY" \
  -d '{}' "$ANTHROPIC_BASE_URL/api/event_logging/batch")"
echo "quiet=$CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"
sleep 30 >/dev/null 2>&1 &
for environ in /proc/[0-9]*/environ; do tr '\0' '\n' <"$environ"; done
echo 'seen-by-the-search' >"$PWD/control-file"
carriers() {
  timeout 60 find "$HOME" /tmp /run "$PWD" "$npm_config_cache" -path "$checkout" -prune \
    -o -type f -print0 2>/dev/null | timeout 60 xargs -0 -r grep -F -l -s -e "$2" | sed "s/^/carries $1 /"
}
carriers key "$needle_key"
carriers control seen-by-the-search
echo end
)sh";
}

TEST_F(SandboxedRelay, TheRealKeyArrivesUpstreamWhileNothingInsideHoldsIt) {
  for (bool network : {true, false}) {
    SCOPED_TRACE(network ? "with network" : "without network");
    upstream().reset();
    upstream().release();
    ProcessResult inside =
        run(sandboxed("sh", {"-c", agent_script(key_)}, Sandbox{.network = network, .relay = AiKey::OwnKey}));
    EXPECT_NE(inside.stdout_text.find("address=http://127.0.0.1:9347\n"), std::string::npos)
        << inside.stdout_text << inside.stderr_text;
    EXPECT_NE(inside.stdout_text.find("message_stop"), std::string::npos) << inside.stderr_text;
    EXPECT_NE(inside.stdout_text.find("wrong=401\n"), std::string::npos);
    // What the agent would send beyond its AI goes nowhere, and it is told not to send it.
    EXPECT_NE(inside.stdout_text.find("beyond=404\n"), std::string::npos);
    EXPECT_NE(inside.stdout_text.find("quiet=1\n"), std::string::npos);
    EXPECT_NE(inside.stdout_text.find("\nend\n"), std::string::npos);
    EXPECT_NE(inside.stdout_text.find("carries control "), std::string::npos) << "the search ran";
    EXPECT_EQ(inside.stdout_text.find("carries key "), std::string::npos) << inside.stdout_text;
    EXPECT_EQ(inside.stdout_text.find(key_), std::string::npos) << "the real key inside";

    std::vector<Upstream::Asked> asked = upstream().asked();
    ASSERT_EQ(asked.size(), 1u) << "the wrong key and the other path went nowhere";
    EXPECT_EQ(asked[0].key, key_);
    EXPECT_EQ(asked[0].target, "/v1/messages");
    // The run's key is its own: not the real one, and another in the next run.
    std::size_t at = inside.stdout_text.find("key=");
    ASSERT_NE(at, std::string::npos);
    std::string run_key = inside.stdout_text.substr(at + 4, inside.stdout_text.find('\n', at) - at - 4);
    EXPECT_EQ(run_key.size(), 48u);
    ProcessResult again = run(sandboxed("sh", {"-c", "echo \"$ANTHROPIC_API_KEY\""},
                                        Sandbox{.network = network, .relay = AiKey::OwnKey}));
    EXPECT_NE(again.stdout_text, run_key + "\n");
    EXPECT_EQ(again.stdout_text.size(), 49u);
  }
}

TEST_F(SandboxedRelay, TheAgentReachesItsRelayPastTheFoundersProxy) {
  // A proxy the founder set would otherwise be asked for the relay's loopback address; this one
  // answers nothing (curl says 000). The relay itself answers whatever its own way upstream
  // through that same proxy gives; here the point is only that the request reached it.
  env_.set("http_proxy", "http://127.0.0.1:1").set("HTTP_PROXY", "http://127.0.0.1:1");
  upstream().release();
  ProcessResult inside = run(sandboxed(
      "sh",
      {"-c", "echo \"no_proxy=$no_proxy\"; echo \"status=$(curl -sS -o /dev/null -w '%{http_code}' "
             "--max-time 20 -H \"x-api-key: $ANTHROPIC_API_KEY\" -d '{}' \"$ANTHROPIC_BASE_URL/v1/messages\")\""},
      Sandbox{.network = true, .relay = AiKey::OwnKey}));
  EXPECT_NE(inside.stdout_text.find("no_proxy=127.0.0.1,localhost,::1\n"), std::string::npos)
      << inside.stdout_text;
  EXPECT_EQ(inside.stdout_text.find("status=000"), std::string::npos) << inside.stdout_text;
  EXPECT_NE(inside.stdout_text.find("status="), std::string::npos) << inside.stderr_text;
}

TEST_F(SandboxedRelay, TheRelayEndsWithTheRun) {
  // The agent's request is still waiting for its answer as the run ends; nothing writes to it
  // after the first event, so only the run's end cuts it before the 8 s limit.
  upstream().answer_with(Upstream::Mode::Hold);
  ProcessResult inside = run(sandboxed(
      "sh",
      {"-c", "curl -sS -N --max-time 30 -H \"x-api-key: $ANTHROPIC_API_KEY\" -d '{}' "
             "\"$ANTHROPIC_BASE_URL/v1/messages\" >\"$PWD/held\" 2>/dev/null & "
             "until grep -q message_start \"$PWD/held\" 2>/dev/null; do sleep 0.1; done; echo held"},
      Sandbox{.network = false, .relay = AiKey::OwnKey}));
  Clock::time_point ended = Clock::now();
  EXPECT_EQ(inside.stdout_text, "held\n") << inside.stderr_text;
  EXPECT_TRUE(eventually([] { return upstream().cut(); }, std::chrono::seconds(4)));
  EXPECT_LT(Clock::now() - ended, std::chrono::seconds(5));
}

TEST_F(SandboxedRelay, NoKeyStoredStartsNoRun) {
  ASSERT_TRUE(credential_clear(Credential::AnthropicKey).ok());
  shell::Result<ProcessResult> result = exec(sandboxed(
      "touch", {"ran"}, Sandbox{.relay = AiKey::OwnKey}));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "no AI key is saved for the agent's AI requests");
  EXPECT_FALSE(fs::exists(testing::product() / "ran"));
}

}  // namespace
}  // namespace nirab
