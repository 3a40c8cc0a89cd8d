#include "edit_server/connection_intake.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "edit_server/note_intake.h"
#include "edit_server/peer_owner.h"

namespace nirab::edit_server {

namespace {

using Clock = std::chrono::steady_clock;

// After a refusal the rest of what the client sends is read and dropped for a while: closing
// with unread bytes would reset the connection, and the client might never see the answer.
constexpr std::chrono::seconds kDrainTime{5};
// When the process is out of descriptors the listener stays readable; it rests this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::size_t kReadChunk = 16384;
// Connections taken from the listener between two looks at the ones being read. Another user's
// connections are refused one by one as they come; without a bound, a steady stream of them would
// keep this loop accepting and leave this user's requests unread.
constexpr std::size_t kAcceptsPerRound = 64;

enum class Phase { Head, Body, Draining, Done };

struct Connection {
  shell::UniqueFd fd;
  Clock::time_point deadline;
  Phase phase = Phase::Head;
  std::string bytes;
  HeadScanner scanner;
  std::size_t head_size = 0;
  RequestHead head;
};

std::string plain_answer(int status, std::string_view reason, std::string_view text) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + std::string(text);
}

// The answer fits the empty send buffer of a fresh connection; a client that does not read it
// loses nothing it could use.
void send_small(int fd, std::string_view text) {
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void refuse(Connection& c, int status, std::string_view reason, std::string_view text) {
  send_small(c.fd.get(), plain_answer(status, reason, text));
  ::shutdown(c.fd.get(), SHUT_WR);
  c.bytes = std::string();
  c.phase = Phase::Draining;
  c.deadline = Clock::now() + kDrainTime;
}

void deliver(Connection& c, const IntakeRules& rules) {
  c.phase = Phase::Done;
  rules.deliver(
      ReceivedRequest{std::move(c.fd), std::move(c.bytes), std::move(c.head), c.head_size});
}

std::string_view body_of(const Connection& c) {
  return std::string_view(c.bytes).substr(c.head_size);
}

// How far the bytes so far take the request.
void advance(Connection& c, const IntakeRules& rules) {
  if (c.phase == Phase::Head) {
    HeadState state = c.scanner.scan(c.bytes);
    if (state == HeadState::TooLarge)
      return refuse(c, 431, "Request Header Fields Too Large", "request head too large");
    if (state == HeadState::Incomplete) return;
    c.head_size = c.scanner.head_size();
    c.head = parse_request_head(std::string_view(c.bytes).substr(0, c.head_size));
    // A request for another host is refused without its body, and never hears "go on".
    if (!rules.addressed_to_us(c.head)) return deliver(c, rules);
    c.phase = Phase::Body;
    if (c.head.expects_continue && !body_complete(c.head, body_of(c), kNoteBodyLimit))
      send_small(c.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n");
  }
  if (c.phase == Phase::Body && body_complete(c.head, body_of(c), kNoteBodyLimit))
    deliver(c, rules);
}

void read_available(Connection& c, const IntakeRules& rules) {
  char scratch[kReadChunk];
  while (c.phase == Phase::Draining) {
    ssize_t n = ::recv(c.fd.get(), scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    c.phase = Phase::Done;
  }
  while (c.phase == Phase::Head || c.phase == Phase::Body) {
    std::size_t cap = c.phase == Phase::Head
                          ? kMaxHeadBytes
                          : c.head_size + body_buffer_limit(c.head, kNoteBodyLimit);
    std::size_t room = std::min(kReadChunk, cap - std::min(cap, c.bytes.size()));
    if (room == 0) return advance(c, rules);
    ssize_t n = ::recv(c.fd.get(), scratch, room, MSG_DONTWAIT);
    if (n > 0) {
      c.bytes.append(scratch, static_cast<std::size_t>(n));
      advance(c, rules);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    // The client stopped sending: a body is judged as far as it came, a head is dropped.
    if (n == 0 && c.phase == Phase::Body) return deliver(c, rules);
    c.phase = Phase::Done;
  }
}

void run_out_of_time(Connection& c, const IntakeRules& rules) {
  switch (c.phase) {
    case Phase::Head:
      return refuse(c, 408, "Request Timeout", "request timeout");
    case Phase::Body:
      return deliver(c, rules);
    case Phase::Draining:
    case Phase::Done:
      c.phase = Phase::Done;
  }
}

// False when the listener has failed for good.
bool take_new_connections(int listener, std::vector<Connection>& connections,
                          Clock::time_point& accept_again) {
  for (std::size_t taken = 0;
       taken < kAcceptsPerRound && connections.size() < kMaxConnectionsBeingRead; ++taken) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
          continue;  // that one connection is gone
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
          accept_again = Clock::now() + kAcceptPause;
          return true;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return true;
        default:
          return false;
      }
    }
    shell::UniqueFd connection(fd);
    if (!peer_is_own_user(fd)) continue;
    // An answer goes out as headers, then body; without this the body could wait for the
    // delayed acknowledgement of the headers.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection entry;
    entry.fd = std::move(connection);
    entry.deadline = Clock::now() + kRequestDeadline;
    connections.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

void run_connection_intake(int listener, const IntakeRules& rules) {
  std::vector<Connection> connections;
  Clock::time_point accept_again{};
  std::vector<pollfd> watched;
  while (true) {
    Clock::time_point now = Clock::now();
    for (Connection& c : connections)
      if (now >= c.deadline) run_out_of_time(c, rules);
    std::erase_if(connections, [](const Connection& c) { return c.phase == Phase::Done; });

    watched.clear();
    bool listening = connections.size() < kMaxConnectionsBeingRead && now >= accept_again;
    if (listening) watched.push_back(pollfd{listener, POLLIN, 0});
    Clock::time_point wake = Clock::time_point::max();
    if (!listening && connections.size() < kMaxConnectionsBeingRead) wake = accept_again;
    for (const Connection& c : connections) {
      watched.push_back(pollfd{c.fd.get(), POLLIN, 0});
      wake = std::min(wake, c.deadline);
    }
    int timeout = -1;
    if (wake != Clock::time_point::max())
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration{}))
              .count());
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }

    std::size_t first = 0;
    if (listening) {
      first = 1;
      if (watched[0].revents & (POLLERR | POLLNVAL)) return;
    }
    // Connections are read before new ones are taken, so the indices still match.
    for (std::size_t i = first; i < watched.size(); ++i)
      if (watched[i].revents) read_available(connections[i - first], rules);
    if (listening && (watched[0].revents & POLLIN) &&
        !take_new_connections(listener, connections, accept_again))
      return;
  }
}

}  // namespace nirab::edit_server
