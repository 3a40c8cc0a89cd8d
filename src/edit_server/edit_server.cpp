#include "edit_server/edit_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "edit_server/connection_intake.h"
#include "edit_server/overlay_page.h"
#include "edit_server/request_target.h"

namespace nirab::edit_server {

namespace {

// Threads that answer complete requests through the HTTP library. A note holds its thread for up
// to the acknowledgement wait, so there must be plenty beyond the four notes for pages and
// refusals to be served at once.
constexpr std::size_t kConnectionThreads = 16;

// How long an answer may wait for the client to take it.
constexpr int kWriteTimeoutMs = 5000;

void text_reply(httplib::Response& response, int status, const char* text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=UTF-8");
}

void json_status_reply(httplib::Response& response, int status, const std::string& word) {
  response.status = status;
  response.set_content(nlohmann::json{{"status", word}}.dump(), "application/json; charset=utf-8");
}

// The first Host header, compared byte for byte: the port must be there and the name in lower
// case, exactly as a browser sends it for the address the panel was opened under.
bool addressed_to_us(const std::string* host, const EditServerState& state) {
  if (!host) return false;
  for (const std::string& accepted : state.accepted_hosts)
    if (*host == accepted) return true;
  return false;
}

bool addressed_to_us(const httplib::Request& request, const EditServerState& state) {
  auto host = request.headers.find("Host");
  return addressed_to_us(host == request.headers.end() ? nullptr : &host->second, state);
}

// The library's Host and Origin values are replaced by the head's raw ones: it drops a header
// with an empty value and percent-decodes the others, and either would let a wrong value pass.
// "Expect" goes: the intake has already said "100 Continue" where it was due.
void use_raw_fields(httplib::Request& request, const RequestHead& head) {
  request.headers.erase("Host");
  request.headers.erase("Origin");
  request.headers.erase("Expect");
  for (const std::string& host : head.hosts) request.headers.emplace("Host", host);
  for (const std::string& origin : head.origins) request.headers.emplace("Origin", origin);
}

// A request the intake has read, as the library reads it: the bytes come from memory and end
// there (the library never waits on the client); answers go to the connection.
class ReceivedRequestStream final : public httplib::Stream {
 public:
  explicit ReceivedRequestStream(ReceivedRequest& request) : request_(request) {}

  bool is_readable() const override { return read_at_ < request_.bytes.size(); }
  bool is_writable() const override { return wait_writable(); }

  ssize_t read(char* data, std::size_t size) override {
    std::size_t count = std::min(size, request_.bytes.size() - read_at_);
    std::memcpy(data, request_.bytes.data() + read_at_, count);
    read_at_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* data, std::size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(fd(), data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable()) {
        continue;
      } else {
        return sent > 0 ? static_cast<ssize_t>(sent) : -1;
      }
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd(); }

 private:
  int fd() const { return request_.connection.get(); }

  bool wait_writable() const {
    pollfd ready{fd(), POLLOUT, 0};
    return ::poll(&ready, 1, kWriteTimeoutMs) > 0 && (ready.revents & POLLOUT);
  }

  void address_of(int (*name_of)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    char text[INET_ADDRSTRLEN] = "";
    if (name_of(fd(), reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) {
      ip = text;
      port = ntohs(address.sin_port);
    }
  }

  ReceivedRequest& request_;
  std::size_t read_at_ = 0;
};

std::vector<std::string> origin_headers(const httplib::Request& request) {
  std::vector<std::string> origins;
  auto range = request.headers.equal_range("Origin");
  for (auto it = range.first; it != range.second; ++it) origins.push_back(it->second);
  return origins;
}

// Reads at most kNoteBodyLimit bytes and stops there; what arrived before a read error counts.
std::string read_capped_body(const httplib::Request& request,
                             const httplib::ContentReader* reader) {
  std::string body;
  // A multipart body would be split into parts by the library; a note is never multipart, so it
  // is not read and counts as empty.
  if (!reader || request.is_multipart_form_data()) return body;
  (*reader)([&body](const char* data, std::size_t length) {
    std::size_t room = kNoteBodyLimit - body.size();
    body.append(data, std::min(room, length));
    return body.size() < kNoteBodyLimit;
  });
  return body;
}

void handle_edit_post(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader* reader, const EditServerState& state) {
  NoteRequest note{origin_headers(request), read_capped_body(request, reader)};
  NoteContext context{state.token, state.own_origin, state.acknowledgement_wait, state.emit,
                      state.in_flight};
  NoteReply reply = take_note(note, context);
  json_status_reply(response, reply.http_status, reply.status);
}

}  // namespace

struct LoopbackHttpServer::Library {
  // The library's routing and answers, for requests the intake has read.
  class Http final : public httplib::Server {
   public:
    void answer(ReceivedRequest& received) {
      ReceivedRequestStream stream(received);
      bool closed = false;
      process_request(stream, /*close_connection=*/true, closed,
                      [&received](httplib::Request& request) {
                        use_raw_fields(request, received.head);
                      });
    }
  };
  shell::UniqueFd listener;
  Http http;
};

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<Library> library, std::uint16_t port)
    : library_(std::move(library)), port_(port) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

shell::Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::listen_on_loopback() {
  auto library = std::make_unique<Library>();
  library->listener =
      shell::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!library->listener) return shell::Error::from_errno();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int fd = library->listener.get();
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return shell::Error::from_errno();
  return std::unique_ptr<LoopbackHttpServer>(
      new LoopbackHttpServer(std::move(library), ntohs(address.sin_port)));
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
  // The handlers only run on the pool's threads, which are joined before this function returns,
  // so they can refer to the state on this thread's stack.
  const EditServerState* self = &state;
  LoopbackHttpServer::Library& library = *state.server->library_;
  httplib::Server& http = library.http;

  // Every request passes here first. Only a POST of exactly "/edit" goes on to the note
  // handlers below; the library routes it there by the same path.
  http.set_pre_routing_handler([self](const httplib::Request& request,
                                        httplib::Response& response) {
    using Outcome = httplib::Server::HandlerResponse;
    if (!addressed_to_us(request, *self)) {
      text_reply(response, 403, "forbidden");
      return Outcome::Handled;
    }
    RequestTarget target = split_request_target(request.target);
    if (request.method == "GET" && target.path == "/overlay") {
      std::vector<std::string_view> pairs = query_pairs(target.query);
      PanelLanguage language =
          overlay_wants_english(pairs) ? PanelLanguage::English : PanelLanguage::Turkish;
      response.status = 200;
      response.set_content(overlay_html(self->token, overlay_panel_id(pairs), language),
                           "text/html; charset=utf-8");
      return Outcome::Handled;
    }
    if (request.method == "POST" && target.path == "/edit") return Outcome::Unhandled;
    text_reply(response, 404, "not found");
    return Outcome::Handled;
  });
  // With a body the library hands over a reader, so no more than the cap is ever read; without
  // one (no Content-Length, or zero) it comes to the plain handler.
  http.Post("/edit", [self](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
    handle_edit_post(request, response, &reader, *self);
  });
  http.Post("/edit", [self](const httplib::Request& request, httplib::Response& response) {
    handle_edit_post(request, response, nullptr, *self);
  });

  httplib::ThreadPool pool(kConnectionThreads);
  IntakeRules rules;
  rules.addressed_to_us = [self](const RequestHead& head) {
    return addressed_to_us(head.hosts.empty() ? nullptr : &head.hosts.front(), *self);
  };
  rules.deliver = [&pool, &library](ReceivedRequest received) {
    // The pool takes copyable jobs only.
    auto request = std::make_shared<ReceivedRequest>(std::move(received));
    pool.enqueue([&library, request] { library.http.answer(*request); });
  };
  run_connection_intake(library.listener.get(), rules);
  pool.shutdown();
}

}  // namespace nirab::edit_server
