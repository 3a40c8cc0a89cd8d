#pragma once

// The loopback web-edit server: an HTTP/1.1 server on 127.0.0.1 that serves the reporter panel
// page (GET /overlay) and takes its notes (POST /edit). It talks only to this user's programs,
// answers only requests addressed to it by its loopback name and port (a page of another site
// cannot reach it through DNS tricks), and at most four notes are in flight at once. Its own
// intake reads every request whole before it is answered (connection_intake.h, http_exchange.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "edit_server/note_intake.h"
#include "shell/gobject.h"
#include "shell/result.h"

namespace nirab::edit_server {

struct EditServerState;

// The HTTP server, listening but not yet serving.
class LoopbackHttpServer {
 public:
  // Listens on 127.0.0.1 on a port chosen by the system.
  static shell::Result<std::unique_ptr<LoopbackHttpServer>> listen_on_loopback();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  friend void serve_edit_requests(EditServerState state);
  LoopbackHttpServer(shell::UniqueFd listener, std::uint16_t port);
  shell::UniqueFd listener_;
  std::uint16_t port_;
};

struct EditServerState {
  std::unique_ptr<LoopbackHttpServer> server;
  std::string token;
  std::vector<std::string> accepted_hosts;  // "127.0.0.1:<port>", "localhost:<port>"
  std::string own_origin;                   // "http://127.0.0.1:<port>"
  std::chrono::milliseconds acknowledgement_wait = kAcknowledgementWait;
  std::shared_ptr<std::atomic<int>> in_flight = std::make_shared<std::atomic<int>>(0);
  EmitNote emit;
};

// The state for a server listening on `server->port()`.
EditServerState make_edit_server_state(std::unique_ptr<LoopbackHttpServer> server,
                                       std::string token, EmitNote emit);

// The server thread's body: serves requests until the listener fails, then closes the server.
void serve_edit_requests(EditServerState state);

}  // namespace nirab::edit_server
