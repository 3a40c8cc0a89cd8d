#pragma once

// The web-edit server's own front door: it accepts the loopback connections, lets in only those
// of this user, and reads each request's head and body (as much of it as is ever read) within
// the limits of a head and one deadline for the whole request, all on one thread without
// blocking. Only a complete request goes on to the threads that answer, so a client that
// sends slowly, or never stops sending header lines, holds no thread and grows nothing.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "edit_server/request_head.h"
#include "shell/gobject.h"

namespace nirab::edit_server {

constexpr std::chrono::seconds kRequestDeadline{15};  // from the connection to the last body byte
constexpr std::size_t kMaxConnectionsBeingRead = 64;

struct ReceivedRequest {
  shell::UniqueFd connection;  // non-blocking
  std::string bytes;           // the head, then as much of the body as arrived in time
  RequestHead head;
  std::size_t head_size = 0;   // where the body begins in `bytes`
};

struct IntakeRules {
  // Whether the request is addressed to this server; only such a request is told to go on with
  // its body ("100 Continue").
  std::function<bool(const RequestHead&)> addressed_to_us;
  // Takes a complete request over; called on the intake thread, so it must not wait.
  std::function<void(ReceivedRequest)> deliver;
};

// Serves `listener` (a listening socket) until accepting fails for good.
void run_connection_intake(int listener, const IntakeRules& rules);

}  // namespace nirab::edit_server
