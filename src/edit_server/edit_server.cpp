#include "edit_server/edit_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "edit_server/connection_intake.h"
#include "edit_server/http_exchange.h"
#include "edit_server/overlay_page.h"
#include "edit_server/request_target.h"

namespace nirab::edit_server {

namespace {

// Threads that answer complete requests. A note holds its thread for up to the acknowledgement
// wait, so there must be plenty beyond the four notes for pages and refusals to be served at once.
constexpr std::size_t kConnectionThreads = 16;

// How long an answer may wait for the client to take it.
constexpr int kWriteTimeoutMs = 5000;

const char* const kTextType = "text/plain; charset=UTF-8";

HttpAnswer text_answer(int status, const char* text) { return {status, kTextType, text}; }

// The first Host header, compared byte for byte: the port must be there and the name in lower
// case, exactly as a browser sends it for the address the panel was opened under.
bool addressed_to_us(const std::string* host, const EditServerState& state) {
  if (!host) return false;
  for (const std::string& accepted : state.accepted_hosts)
    if (*host == accepted) return true;
  return false;
}

bool addressed_to_us(const RequestHead& head, const EditServerState& state) {
  return addressed_to_us(head.hosts.empty() ? nullptr : &head.hosts.front(), state);
}

// The answer to one request the intake has read. The Host and Origin values are the head's raw
// ones: nothing decoded, an empty value kept, so no wrong value can pass for a right one. The
// Host is checked before anything else, the request line included: what is sent to another name
// hears nothing but that refusal. Only a POST of exactly "/edit" reaches the note intake.
HttpAnswer answer_of(const ReceivedRequest& received, const std::optional<HttpRequest>& request,
                     const EditServerState& state) {
  if (!addressed_to_us(received.head, state)) return text_answer(403, "forbidden");
  if (!request) return text_answer(400, "bad request");
  RequestTarget target = split_request_target(request->target);
  if (request->method == "GET" && target.path == "/overlay") {
    std::vector<std::string_view> pairs = query_pairs(target.query);
    PanelLanguage language =
        overlay_wants_english(pairs) ? PanelLanguage::English : PanelLanguage::Turkish;
    return {200, "text/html; charset=utf-8",
            overlay_html(state.token, overlay_panel_id(pairs), language)};
  }
  if (request->method == "POST" && target.path == "/edit") {
    NoteRequest note{received.head.origins, request->body};
    NoteContext context{state.token, state.own_origin, state.acknowledgement_wait, state.emit,
                        state.in_flight};
    NoteReply reply = take_note(note, context);
    return {reply.http_status, "application/json; charset=utf-8",
            nlohmann::json{{"status", reply.status}}.dump()};
  }
  return text_answer(404, "not found");
}

void answer(ReceivedRequest& received, const EditServerState& state) {
  std::optional<HttpRequest> request = read_http_request(received, kNoteBodyLimit);
  HttpAnswer reply = answer_of(received, request, state);
  // An answer to HEAD carries the headers a GET would, without the body.
  const bool with_body = !request || request->method != "HEAD";
  send_answer(received.connection.get(), http_answer_text(reply, with_body), kWriteTimeoutMs);
}

// The threads that answer: each takes the next request the intake delivered. The queue is
// unbounded, but the intake reads at most kMaxConnectionsBeingRead connections at a time and
// only whole requests reach it.
class AnsweringThreads {
 public:
  explicit AnsweringThreads(std::function<void(ReceivedRequest&)> answer)
      : answer_(std::move(answer)) {
    for (std::size_t i = 0; i < kConnectionThreads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~AnsweringThreads() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  AnsweringThreads(const AnsweringThreads&) = delete;
  AnsweringThreads& operator=(const AnsweringThreads&) = delete;

  void add(ReceivedRequest request) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(request));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // What was delivered is answered before the threads end.
      if (waiting_.empty()) return;
      ReceivedRequest request = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      answer_(request);
    }
  }

  std::function<void(ReceivedRequest&)> answer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ReceivedRequest> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(shell::UniqueFd listener, std::uint16_t port)
    : listener_(std::move(listener)), port_(port) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

shell::Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::listen_on_loopback() {
  shell::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return shell::Error::from_errno();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int fd = listener.get();
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return shell::Error::from_errno();
  return std::unique_ptr<LoopbackHttpServer>(
      new LoopbackHttpServer(std::move(listener), ntohs(address.sin_port)));
}

EditServerState make_edit_server_state(std::unique_ptr<LoopbackHttpServer> server,
                                       std::string token, EmitNote emit) {
  std::string port = std::to_string(server->port());
  EditServerState state;
  state.server = std::move(server);
  state.token = std::move(token);
  state.accepted_hosts = {"127.0.0.1:" + port, "localhost:" + port};
  state.own_origin = "http://127.0.0.1:" + port;
  state.emit = std::move(emit);
  return state;
}

void serve_edit_requests(EditServerState state) {
  // The answering threads are joined before this function returns, so they can refer to the
  // state on this thread's stack.
  const EditServerState* self = &state;
  AnsweringThreads threads([self](ReceivedRequest& request) { answer(request, *self); });
  IntakeRules rules;
  rules.addressed_to_us = [self](const RequestHead& head) { return addressed_to_us(head, *self); };
  rules.deliver = [&threads](ReceivedRequest received) { threads.add(std::move(received)); };
  run_connection_intake(state.server->listener_.get(), rules);
}

}  // namespace nirab::edit_server
