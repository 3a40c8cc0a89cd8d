#include "edit_server/edit_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "edit_server/overlay_page.h"
#include "edit_server/request_target.h"

namespace nirab::edit_server {

namespace {

// Connection threads of the HTTP library. A note holds its thread for up to the acknowledgement
// wait, so there must be plenty beyond the four notes for pages and refusals to be served at once.
constexpr std::size_t kConnectionThreads = 16;

// Each connection carries one request: no connection sits idle holding a thread, and the unread
// rest of an oversized note body is never taken for a next request.
constexpr std::size_t kRequestsPerConnection = 1;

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
bool addressed_to_us(const httplib::Request& request, const EditServerState& state) {
  auto host = request.headers.find("Host");
  if (host == request.headers.end()) return false;
  for (const std::string& accepted : state.accepted_hosts)
    if (host->second == accepted) return true;
  return false;
}

// Holds one of the note places for as long as the note is handled; gives it back on every path,
// an exception thrown by the library while it reads the body included.
class NotePlace {
 public:
  explicit NotePlace(std::shared_ptr<std::atomic<int>> in_flight)
      : in_flight_(std::move(in_flight)) {
    taken_ = in_flight_->fetch_add(1) < kMaxNotesInFlight;
    if (!taken_) in_flight_->fetch_sub(1);
  }
  ~NotePlace() {
    if (taken_) in_flight_->fetch_sub(1);
  }
  NotePlace(const NotePlace&) = delete;
  NotePlace& operator=(const NotePlace&) = delete;
  bool taken() const { return taken_; }

 private:
  std::shared_ptr<std::atomic<int>> in_flight_;
  bool taken_;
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
  NotePlace place(state.in_flight);
  if (!place.taken()) return json_status_reply(response, 429, "busy_server");
  NoteRequest note{origin_headers(request), read_capped_body(request, reader)};
  NoteContext context{state.token, state.own_origin, state.acknowledgement_wait, state.emit};
  NoteReply reply = take_note(note, context);
  json_status_reply(response, reply.http_status, reply.status);
}

}  // namespace

struct LoopbackHttpServer::Library {
  httplib::Server http;
};

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<Library> library, std::uint16_t port)
    : library_(std::move(library)), port_(port) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

shell::Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::listen_on_loopback() {
  auto library = std::make_unique<Library>();
  httplib::Server& http = library->http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  http.set_keep_alive_max_count(kRequestsPerConnection);
  // A reply goes out as headers, then body; without this the body could wait for the delayed
  // acknowledgement of the headers.
  http.set_tcp_nodelay(true);
  errno = 0;
  int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0 || port > 0xFFFF)
    return errno ? shell::Error::from_errno() : shell::Error("cannot listen on 127.0.0.1");
  return std::unique_ptr<LoopbackHttpServer>(
      new LoopbackHttpServer(std::move(library), static_cast<std::uint16_t>(port)));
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
  // The handlers only run while the server listens, and the library joins its connection
  // threads before listening returns, so they can refer to the state on this thread's stack.
  const EditServerState* self = &state;
  httplib::Server& http = state.server->library_->http;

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

  http.listen_after_bind();
  http.stop();
}

}  // namespace nirab::edit_server
