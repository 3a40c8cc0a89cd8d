#include "lib/ai_relay.h"

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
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

// The request headers that go on upstream, as the agent sent them: what its AI request needs
// (the body's type, what answer it takes, the API's version and beta features, the client it
// is) and nothing else. Any other field could ask the upstream or a gateway before it for more
// than the request itself: another method (x-http-method-override), another client or host
// (x-forwarded-*, forwarded), a session (cookie). The body's length and the key are set by the
// relay itself.
constexpr std::string_view kForwardedRequest[] = {
    "content-type", "accept", "accept-encoding", "anthropic-version", "anthropic-beta",
    "user-agent"};
// The SDK the agent is built on names its platform and retries in fields of its own.
constexpr std::string_view kForwardedRequestPrefix = "x-stainless-";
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
  bool http11 = false;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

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

  // Up to `size` bytes into `into`: how many came, 0 at the end, -1 on an error or when time ran
  // out.
  ssize_t receive(char* into, std::size_t size, Clock::time_point deadline) {
    for (;;) {
      if (!wait(POLLIN, deadline)) return -1;
      ssize_t n = ::recv(fd_.get(), into, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n < 0 ? -1 : n;
    }
  }

  // Some bytes onto `into`; false at the end, on an error or when time ran out.
  bool receive(std::string& into, Clock::time_point deadline) {
    char buffer[16 * 1024];
    ssize_t n = receive(buffer, sizeof buffer, deadline);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Ends the relay's side and reads what the agent still sends, for a moment: closing with its
  // body unread would reset the connection before the agent has read the answer sent to it.
  void finish() {
    ::shutdown(fd_.get(), SHUT_WR);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    char buffer[16 * 1024];
    for (std::size_t drained = 0; drained < kRelayBodyLimit;) {
      ssize_t n = receive(buffer, sizeof buffer, deadline);
      if (n <= 0) return;
      drained += static_cast<std::size_t>(n);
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
  // The vendor's own status for an API that is overloaded, which libsoup does not know.
  if (status == 529) return "Overloaded";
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
  request.http11 = version == "HTTP/1.1";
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

// A request's body as libsoup sends it upstream: the bytes that came with the head, then the
// rest read from the agent's connection as the upstream takes them, so a request holds no more
// than one read of its body however large it is and however slowly the upstream reads. Over
// HTTP/2 libsoup reads it on a thread of its own and may still be reading as the exchange ends:
// the source is shared with the stream, and once `end` has run nothing more is read.
struct BodySource {
  std::mutex mutex;
  Connection* connection = nullptr;  // none once the exchange is over
  std::string pending;               // came with the head
  std::size_t left = 0;              // not yet handed to libsoup, `pending` included
  std::size_t length = 0;
  Clock::time_point deadline;
  bool replayed = false;  // libsoup started the request again after some of the body went

  // Waits for a read still going; true when the whole body went.
  bool end() {
    std::lock_guard lock(mutex);
    connection = nullptr;
    return left == 0;
  }
};

struct RelayBody {
  GInputStream parent_instance;
  std::shared_ptr<BodySource>* source;
};
struct RelayBodyClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RelayBody, relay_body, G_TYPE_INPUT_STREAM)

gssize relay_body_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                       GError** error) {
  BodySource& source = **reinterpret_cast<RelayBody*>(stream)->source;
  std::lock_guard lock(source.mutex);
  if (source.replayed || !source.connection) {
    // The agent's bytes are gone: the upstream must not get a body that starts in the middle.
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                        "the request's body can no longer be sent");
    return -1;
  }
  count = std::min<gsize>(count, source.left);
  if (count == 0) return 0;
  gssize got;
  if (!source.pending.empty()) {
    got = static_cast<gssize>(std::min<std::size_t>(count, source.pending.size()));
    std::memcpy(buffer, source.pending.data(), static_cast<std::size_t>(got));
    source.pending.erase(0, static_cast<std::size_t>(got));
  } else {
    got = source.connection->receive(static_cast<char*>(buffer), count, source.deadline);
    if (got <= 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT,
                          "the agent's request ended before its body");
      return -1;
    }
  }
  source.left -= static_cast<std::size_t>(got);
  return got;
}

void relay_body_finalize(GObject* object) {
  delete reinterpret_cast<RelayBody*>(object)->source;
  G_OBJECT_CLASS(relay_body_parent_class)->finalize(object);
}

void relay_body_class_init(RelayBodyClass* type) {
  G_INPUT_STREAM_CLASS(type)->read_fn = relay_body_read;
  G_OBJECT_CLASS(type)->finalize = relay_body_finalize;
}

void relay_body_init(RelayBody* self) { self->source = nullptr; }

GRef<GInputStream> relay_body_new(std::shared_ptr<BodySource> source) {
  auto stream = GRef<GInputStream>::adopt(G_INPUT_STREAM(g_object_new(relay_body_get_type(), nullptr)));
  reinterpret_cast<RelayBody*>(stream.get())->source = new std::shared_ptr<BodySource>(std::move(source));
  return stream;
}

// libsoup writes a request's head and its body apart: on a connection kept for the next request
// the body must not wait for the upstream to acknowledge the head.
void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer) {
  if (event != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(connection)) return;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection));
  if (g_socket_get_family(socket) != G_SOCKET_FAMILY_UNIX)
    g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
}

void on_restarted(SoupMessage*, gpointer data) {
  BodySource& source = **static_cast<std::shared_ptr<BodySource>*>(data);
  std::lock_guard lock(source.mutex);
  if (source.left != source.length) source.replayed = true;
}

// Whether the agent asked to keep its connection for the next request.
bool keeps_alive(const Request& request) {
  if (!request.http11) return false;
  std::optional<std::string> connection = request.header("connection");
  return !connection || lower(*connection).find("close") == std::string::npos;
}

}  // namespace

struct AiRelay::State {
  RelayUpstream upstream;
  std::string secret;
  // One session for all of a run's requests, so they share their connections to the upstream
  // (and its name lookup and TLS handshake) instead of opening one each.
  GRef<SoupSession> session;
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
  // One request from its head on; true when the connection may carry the agent's next one.
  bool exchange(Connection& connection, std::string& received, GCancellable* cancellable);
  bool forward(Connection& connection, const Request& request, std::string_view path,
               const std::shared_ptr<BodySource>& body, GCancellable* cancellable);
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
    // The answer goes out in pieces as it comes (its head, then each chunk): each must leave at
    // once, not wait for the agent to acknowledge the one before.
    int on = 1;
    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
  std::string received;  // what came of the next request
  while (exchange(connection, received, cancellable)) {
  }
  connection.finish();
}

bool AiRelay::State::exchange(Connection& connection, std::string& received,
                              GCancellable* cancellable) {
  // A head comes at once, or the connection lies idle: a short limit keeps idle connections
  // from holding the places the agent's requests need.
  const Clock::time_point head_deadline = Clock::now() + kRelayHeadLimit;
  std::size_t head_end;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kHeadLimit) {
      connection.send(error_answer(431, "invalid_request_error", "request head too large"),
                      head_deadline);
      return false;
    }
    if (!connection.receive(received, head_deadline)) return false;
  }
  const Clock::time_point deadline = Clock::now() + request_limit(kRelayRequestReadLimit);
  Request request;
  if (!parse_head(std::string_view(received).substr(0, head_end + 2), request)) {
    connection.send(error_answer(400, "invalid_request_error", "not an HTTP request"), deadline);
    return false;
  }
  received.erase(0, head_end + 4);
  std::optional<std::string> key = request.header("x-api-key");
  std::optional<std::string> bearer = request.header("authorization");
  bool known = (key && same_secret(*key, secret)) ||
               (bearer && bearer->rfind("Bearer ", 0) == 0 && same_secret(bearer->substr(7), secret));
  if (!known) {
    connection.send(error_answer(401, "authentication_error", "invalid x-api-key"), deadline);
    return false;
  }
  std::optional<std::string_view> path = routed(request, upstream.kind);
  if (!path) {
    connection.send(error_answer(404, "not_found_error", "Not found"), deadline);
    return false;
  }
  if (request.header("transfer-encoding")) {
    connection.send(error_answer(411, "invalid_request_error", "a body needs its length"),
                    deadline);
    return false;
  }
  std::size_t length = 0;
  if (std::optional<std::string> given = request.header("content-length")) {
    if (given->empty() || given->size() > 12 ||
        !std::all_of(given->begin(), given->end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      connection.send(error_answer(400, "invalid_request_error", "bad content-length"), deadline);
      return false;
    }
    length = std::stoull(*given);
  }
  if (length > kRelayBodyLimit) {
    connection.send(error_answer(413, "request_too_large", "request too large"), deadline);
    return false;
  }
  std::optional<std::string> expect = request.header("expect");
  if (expect && lower(*expect) == "100-continue" &&
      !connection.send("HTTP/1.1 100 Continue\r\n\r\n", deadline))
    return false;
  auto body = std::make_shared<BodySource>();
  body->connection = &connection;
  body->length = body->left = length;
  body->deadline = deadline;
  const std::size_t early = std::min(length, received.size());
  body->pending = received.substr(0, early);
  received.erase(0, early);
  // Whatever came after the body is the agent's next request, kept for the next turn.
  const bool kept = forward(connection, request, *path, body, cancellable);
  return body->end() && kept;
}

bool AiRelay::State::forward(Connection& connection, const Request& request,
                             std::string_view path, const std::shared_ptr<BodySource>& body,
                             GCancellable* cancellable) {
  const std::chrono::milliseconds limit = request_limit(kRelayExchangeLimit);
  const Clock::time_point deadline = Clock::now() + limit;
  const std::string address = upstream.base + std::string(path);
  SoupMessage* raw = soup_message_new(request.method.c_str(), address.c_str());
  if (!raw) {
    connection.send(error_answer(502, "api_error", "the AI address of this build is not valid"),
                    deadline);
    return false;
  }
  GRef<SoupMessage> message = GRef<SoupMessage>::adopt(raw);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  std::optional<std::string> type;
  for (const auto& [name, value] : request.headers) {
    if (!listed(kForwardedRequest, name) && !name.starts_with(kForwardedRequestPrefix)) continue;
    if (name == "content-type") type = value;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The agent names itself; a request that does not is the relay's own.
  if (!request.header("user-agent")) soup_message_headers_replace(headers, "user-agent", "Nirab");
  soup_message_headers_replace(headers, "x-api-key", upstream.key.c_str());
  if (body->length > 0 || request.header("content-length")) {
    GRef<GInputStream> stream = relay_body_new(body);
    soup_message_set_request_body(message.get(), type ? type->c_str() : nullptr, stream.get(),
                                  static_cast<gssize>(body->length));
  }
  // An upstream connection that closed while idle makes libsoup send the request again; that
  // works only while none of the body has gone.
  g_signal_connect(message.get(), "network-event", G_CALLBACK(on_network_event), nullptr);
  g_signal_connect_data(
      message.get(), "restarted", G_CALLBACK(on_restarted),
      new std::shared_ptr<BodySource>(body),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<BodySource>*>(data); },
      GConnectFlags(0));
  // Idempotent as far as libsoup is concerned, so that it sends the request on an idle connection
  // of the session instead of always opening a new one (a POST's default); a connection that
  // turns out closed restarts it, as above.
  soup_message_add_flags(message.get(),
                         SoupMessageFlags(SOUP_MESSAGE_NO_REDIRECT | SOUP_MESSAGE_IDEMPOTENT));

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
    return false;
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
  const goffset size = sized ? soup_message_headers_get_content_length(answer) : 0;
  if (sized)
    head += "content-length: " + std::to_string(size) + "\r\n";
  else
    head += "transfer-encoding: chunked\r\n";
  // The agent keeps its connection for its next request unless it said otherwise, and closes an
  // idle one before the relay would.
  const bool keep = keeps_alive(request);
  head += keep ? "connection: keep-alive\r\nkeep-alive: timeout=" +
                     std::to_string(kRelayHeadLimit.count() - 1) + "\r\n\r\n"
               : std::string("connection: close\r\n\r\n");
  if (!connection.send(head, deadline)) return false;

  std::string buffer(kChunk, '\0');
  goffset sent = 0;
  for (;;) {
    gssize count = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable,
                                       error.out());
    // A broken or late answer ends without its last chunk: the agent sees it cut off.
    if (count < 0) return false;
    std::string_view got(buffer.data(), static_cast<std::size_t>(count));
    if (sized) {
      if (count == 0) return keep && sent == size;
      if (!connection.send(got, deadline)) return false;
      sent += count;
      continue;
    }
    // The last chunk is "0" and the blank line that ends the (empty) trailer: nothing more, or
    // the agent would read the rest as the start of the next answer.
    char length[24];
    std::snprintf(length, sizeof length, "%zx\r\n", got.size());
    std::string framed = length;
    framed.append(got);
    framed += "\r\n";
    if (!connection.send(framed, deadline)) return false;
    if (count == 0) return keep;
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
  // The answer passes through as the upstream sent it, compressed or not: the agent decodes it.
  // As many connections to the upstream as requests may be served at once. No user agent of the
  // session's own: it would stand in place of the agent's.
  state->session = GRef<SoupSession>::adopt(soup_session_new_with_options(
      "timeout", 60, "idle-timeout", 30, "max-conns", static_cast<int>(kConnectionLimit),
      "max-conns-per-host", static_cast<int>(kConnectionLimit), nullptr));
  soup_session_remove_feature_by_type(state->session.get(), SOUP_TYPE_CONTENT_DECODER);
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
  state.session.reset();
}

AiRelay::~AiRelay() { stop(); }

}  // namespace nirab
