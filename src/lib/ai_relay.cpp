#include "lib/ai_relay.h"

#include <libsoup/soup.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/credentials.h"
#include "lib/settings.h"
#include "shell/watchdog.h"

namespace nirab {

using shell::GErrorHolder;
using shell::GRef;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 64 * 1024;
// Requests served at the same time, each on a thread of its own: the agent asks a few at once, and
// code beside it in the sandbox must not make the application start threads without end.
constexpr std::size_t kConnectionLimit = 32;
constexpr std::size_t kChunk = 64 * 1024;

// Request headers that belong to one hop, or that the relay sets itself.
constexpr std::string_view kDroppedRequest[] = {
    "host", "connection", "keep-alive", "proxy-connection", "proxy-authorization", "te",
    "trailer", "transfer-encoding", "upgrade", "content-length", "expect", "x-api-key",
    "authorization"};
// Answer headers that belong to the upstream's hop.
constexpr std::string_view kDroppedAnswer[] = {"connection", "keep-alive", "proxy-connection",
                                               "te", "trailer", "transfer-encoding", "upgrade",
                                               "content-length"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// The same length and bytes, in a time that does not tell how many matched.
bool same_secret(const std::string& given, const std::string& secret) {
  if (given.size() != secret.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differ == 0;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  }
};

// One accepted connection, read and written with time limits, cut by `stop` from outside.
class Connection {
 public:
  explicit Connection(shell::UniqueFd fd) : fd_(std::move(fd)) {}

  void close() { fd_.reset(); }

  // Waits for `events` until `deadline`; false when time ran out or the socket failed.
  bool wait(short events, Clock::time_point deadline) {
    for (;;) {
      pollfd waiting{fd_.get(), events, 0};
      int ready = poll(&waiting, 1, milliseconds_until(deadline));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && (waiting.revents & (events | POLLHUP | POLLERR));
    }
  }

  // Some bytes onto `into`; false at the end, on an error or when time ran out.
  bool receive(std::string& into, Clock::time_point deadline) {
    char buffer[16 * 1024];
    for (;;) {
      if (!wait(POLLIN, deadline)) return false;
      ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  }

  bool send(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
      if (!wait(POLLOUT, deadline)) return false;
      ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  shell::UniqueFd fd_;
};

std::string reason_of(int status) {
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  return phrase && *phrase ? phrase : "Status";
}

// An answer of the relay's own, in the form the vendor's API gives its errors.
std::string error_answer(int status, const char* type, const std::string& message) {
  nlohmann::json body = {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
  std::string text = body.dump();
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
         "\r\ncontent-type: application/json\r\ncontent-length: " + std::to_string(text.size()) +
         "\r\nconnection: close\r\n\r\n" + text;
}

// Parses the head (through the blank line) into `request`; false when it is no HTTP/1 request.
bool parse_head(std::string_view head, Request& request) {
  std::size_t end = head.find("\r\n");
  std::string_view line = head.substr(0, end);
  std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == std::string_view::npos || last == first) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, last - first - 1));
  std::string_view version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  if (request.method.empty() ||
      !std::all_of(request.method.begin(), request.method.end(),
                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); }))
    return false;
  head.remove_prefix(end + 2);
  while (!head.empty()) {
    std::size_t stop = head.find("\r\n");
    std::string_view field = head.substr(0, stop);
    head.remove_prefix(stop == std::string_view::npos ? head.size() : stop + 2);
    if (field.empty()) break;
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // A bare line break or a NUL in a field would end up in the upstream's head as something else.
    if (field.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    request.headers.emplace_back(lower(std::string(field.substr(0, colon))),
                                 trimmed(field.substr(colon + 1)));
  }
  return true;
}

// What the agent asks for its AI, and where each goes on the upstream of each kind; compared as
// the whole request target, so no other path, query or spelling of one reaches the upstream.
struct Route {
  std::string_view target;
  std::string_view service;  // on the service, whose AI endpoint lies under /api
  std::string_view vendor;   // on the vendor's API
};
constexpr Route kRoutes[] = {
    {"/v1/messages", "/api/v1/messages", "/v1/messages"},
    {"/v1/messages?beta=true", "/api/v1/messages?beta=true", "/v1/messages?beta=true"},
    {"/v1/messages/count_tokens", "/api/v1/messages/count_tokens", "/v1/messages/count_tokens"},
    {"/v1/messages/count_tokens?beta=true", "/api/v1/messages/count_tokens?beta=true",
     "/v1/messages/count_tokens?beta=true"},
};

// The upstream path of the agent's request, or nothing when it is no request of the agent's AI.
std::optional<std::string_view> routed(const Request& request, AiKey kind) {
  if (request.method != "POST") return std::nullopt;
  for (const Route& route : kRoutes)
    if (route.target == request.target) return kind == AiKey::Service ? route.service : route.vendor;
  return std::nullopt;
}

}  // namespace

struct AiRelay::State {
  RelayUpstream upstream;
  std::string secret;
  shell::UniqueFd listener;
  shell::UniqueFd wake_read, wake_write;
  std::thread acceptor;

  std::mutex mutex;
  bool stopping = false;
  struct Live {
    int fd = -1;
    GRef<GCancellable> cancellable;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Live> live;

  void accept_loop();
  void serve(Connection& connection, GCancellable* cancellable);
  void forward(Connection& connection, const Request& request, std::string_view path,
               GCancellable* cancellable);
  void join_finished();
};

void AiRelay::State::join_finished() {
  std::list<Live> finished;
  {
    std::lock_guard lock(mutex);
    for (auto it = live.begin(); it != live.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), live, it);
      it = next;
    }
  }
  for (Live& entry : finished) entry.thread.join();
}

void AiRelay::State::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    int accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors for now: the waiting connection stays queued.
        poll(nullptr, 0, 100);
        continue;
      }
      return;
    }
    join_finished();
    auto connection = std::make_shared<Connection>(shell::UniqueFd(accepted));
    std::lock_guard lock(mutex);
    if (stopping) return;
    if (live.size() >= kConnectionLimit) {
      // As an overloaded upstream answers: the agent tries again later.
      connection->send(error_answer(529, "overloaded_error", "too many requests at once"),
                       Clock::now());
      continue;
    }
    Live& entry = live.emplace_back();
    entry.fd = accepted;
    entry.cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
    GCancellable* cancellable = entry.cancellable.get();
    try {
      entry.thread = std::thread([this, connection, cancellable, &entry] {
        serve(*connection, cancellable);
        // Closed before it counts as done, so `stop` never shuts a number down another has.
        std::lock_guard lock(mutex);
        entry.fd = -1;
        connection->close();
        entry.done = true;
      });
    } catch (const std::system_error&) {
      live.pop_back();  // the connection closes with it: the agent sees its request fail
    }
  }
}

void AiRelay::State::serve(Connection& connection, GCancellable* cancellable) {
  const Clock::time_point deadline = Clock::now() + request_limit(kRelayRequestReadLimit);
  std::string received;
  std::size_t head_end;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kHeadLimit) {
      connection.send(error_answer(431, "invalid_request_error", "request head too large"),
                      deadline);
      return;
    }
    if (!connection.receive(received, deadline)) return;
  }
  Request request;
  if (!parse_head(std::string_view(received).substr(0, head_end + 2), request)) {
    connection.send(error_answer(400, "invalid_request_error", "not an HTTP request"), deadline);
    return;
  }
  std::optional<std::string> key = request.header("x-api-key");
  std::optional<std::string> bearer = request.header("authorization");
  bool known = (key && same_secret(*key, secret)) ||
               (bearer && bearer->rfind("Bearer ", 0) == 0 && same_secret(bearer->substr(7), secret));
  if (!known) {
    connection.send(error_answer(401, "authentication_error", "invalid x-api-key"), deadline);
    return;
  }
  std::optional<std::string_view> path = routed(request, upstream.kind);
  if (!path) {
    connection.send(error_answer(404, "not_found_error", "Not found"), deadline);
    return;
  }
  if (request.header("transfer-encoding")) {
    connection.send(error_answer(411, "invalid_request_error", "a body needs its length"),
                    deadline);
    return;
  }
  std::size_t length = 0;
  if (std::optional<std::string> given = request.header("content-length")) {
    if (given->empty() || given->size() > 12 ||
        !std::all_of(given->begin(), given->end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      connection.send(error_answer(400, "invalid_request_error", "bad content-length"), deadline);
      return;
    }
    length = std::stoull(*given);
  }
  if (length > kRelayBodyLimit) {
    connection.send(error_answer(413, "request_too_large", "request too large"), deadline);
    return;
  }
  std::optional<std::string> expect = request.header("expect");
  if (expect && lower(*expect) == "100-continue" &&
      !connection.send("HTTP/1.1 100 Continue\r\n\r\n", deadline))
    return;
  request.body = received.substr(head_end + 4);
  while (request.body.size() < length)
    if (!connection.receive(request.body, deadline)) return;
  request.body.resize(length);
  forward(connection, request, *path, cancellable);
}

void AiRelay::State::forward(Connection& connection, const Request& request,
                             std::string_view path, GCancellable* cancellable) {
  const std::chrono::milliseconds limit = request_limit(kRelayExchangeLimit);
  const Clock::time_point deadline = Clock::now() + limit;
  const std::string address = upstream.base + std::string(path);
  SoupMessage* raw = soup_message_new(request.method.c_str(), address.c_str());
  if (!raw) {
    connection.send(error_answer(502, "api_error", "the AI address of this build is not valid"),
                    deadline);
    return;
  }
  GRef<SoupMessage> message = GRef<SoupMessage>::adopt(raw);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  std::optional<std::string> type;
  for (const auto& [name, value] : request.headers) {
    if (listed(kDroppedRequest, name)) continue;
    if (name == "content-type") type = value;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_message_headers_replace(headers, "x-api-key", upstream.key.c_str());
  if (!request.body.empty() || request.header("content-length")) {
    GBytes* bytes = g_bytes_new(request.body.data(), request.body.size());
    soup_message_set_request_body_from_bytes(message.get(), type ? type->c_str() : nullptr, bytes);
    g_bytes_unref(bytes);
  }
  // The answer passes through as the upstream sent it, compressed or not: the agent decodes it.
  GRef<SoupSession> session = GRef<SoupSession>::adopt(
      soup_session_new_with_options("timeout", 60, "user-agent", "Nirab", nullptr));
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);

  shell::Watchdog watchdog(cancellable, limit);
  GErrorHolder error;
  GInputStream* raw_stream =
      soup_session_send(session.get(), message.get(), cancellable, error.out());
  if (!raw_stream) {
    if (watchdog.fired())
      connection.send(error_answer(504, "timeout_error", "the upstream did not answer in time"),
                      deadline);
    else
      connection.send(error_answer(502, "api_error", std::string("the upstream could not be reached: ") +
                                                         error.message()),
                      deadline);
    return;
  }
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(raw_stream);
  const int status = static_cast<int>(soup_message_get_status(message.get()));
  SoupMessageHeaders* answer = soup_message_get_response_headers(message.get());
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, answer);
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    if (listed(kDroppedAnswer, lower(name))) continue;
    head += std::string(name) + ": " + value + "\r\n";
  }
  const bool sized = soup_message_headers_get_encoding(answer) == SOUP_ENCODING_CONTENT_LENGTH;
  if (sized)
    head += "content-length: " + std::to_string(soup_message_headers_get_content_length(answer)) +
            "\r\n";
  else
    head += "transfer-encoding: chunked\r\n";
  head += "connection: close\r\n\r\n";
  if (!connection.send(head, deadline)) return;

  std::string buffer(kChunk, '\0');
  for (;;) {
    gssize count = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable,
                                       error.out());
    // A broken or late answer ends without its last chunk: the agent sees it cut off.
    if (count < 0) return;
    std::string_view got(buffer.data(), static_cast<std::size_t>(count));
    if (sized) {
      if (count == 0) return;
      if (!connection.send(got, deadline)) return;
      continue;
    }
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", got.size());
    std::string framed = size;
    framed.append(got);
    framed += "\r\n";
    if (count == 0) framed += "\r\n";
    if (!connection.send(framed, deadline) || count == 0) return;
  }
}

shell::Result<RelayUpstream> relay_upstream(AiKey kind) {
  const bool service = kind == AiKey::Service;
  std::string base = setting_text(service ? "serviceBaseUrl" : "anthropicApiBase");
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0)
    return shell::Error("the AI address of this build is not set");
  std::optional<std::string> key = TRY(
      credential_get(service ? Credential::ServiceToken : Credential::AnthropicKey));
  if (!key || key->empty())
    return shell::Error(service ? "no Nirab account is signed in for the agent's AI requests"
                                : "no AI key is saved for the agent's AI requests");
  return RelayUpstream{kind, base, *key};
}

shell::Result<std::unique_ptr<AiRelay>> AiRelay::start(shell::UniqueFd listener,
                                                       RelayUpstream upstream,
                                                       std::string secret) {
  auto state = std::make_shared<State>();
  state->upstream = std::move(upstream);
  state->secret = std::move(secret);
  state->listener = std::move(listener);
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return shell::Error::from_errno();
  state->wake_read = shell::UniqueFd(pipes[0]);
  state->wake_write = shell::UniqueFd(pipes[1]);
  try {
    state->acceptor = std::thread([raw = state.get()] { raw->accept_loop(); });
  } catch (const std::system_error& error) {
    return shell::Error::from_errno(error.code().value());
  }
  return std::unique_ptr<AiRelay>(new AiRelay(std::move(state)));
}

void AiRelay::stop() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) return;
    state.stopping = true;
    for (State::Live& entry : state.live) {
      if (entry.fd >= 0) ::shutdown(entry.fd, SHUT_RDWR);
      g_cancellable_cancel(entry.cancellable.get());
    }
  }
  ssize_t written;
  while ((written = ::write(state.wake_write.get(), "x", 1)) < 0 && errno == EINTR) {
  }
  if (state.acceptor.joinable()) state.acceptor.join();
  state.listener.reset();
  // A connection accepted while the cut above went round is cut now; nothing accepts any more.
  {
    std::lock_guard lock(state.mutex);
    for (State::Live& entry : state.live) {
      if (entry.fd >= 0) ::shutdown(entry.fd, SHUT_RDWR);
      g_cancellable_cancel(entry.cancellable.get());
    }
  }
  for (State::Live& entry : state.live) entry.thread.join();
  state.live.clear();
}

AiRelay::~AiRelay() { stop(); }

}  // namespace nirab
