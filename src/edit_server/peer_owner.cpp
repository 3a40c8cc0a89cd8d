#include "edit_server/peer_owner.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "shell/gobject.h"

namespace nirab::edit_server {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel answers while it takes the question, so the reply is queued before sending returns;
// the wait only bounds a kernel that never answers. It is short because the question is asked on
// the thread that takes every connection.
constexpr std::chrono::milliseconds kReplyWait{100};
// One entry and its few attributes fit many times over.
constexpr std::size_t kReplyBytes = 8192;
constexpr std::uint32_t kSequence = 1;

using Address = std::array<std::uint8_t, 16>;

// An address of either family as IPv6 writes it, so that a socket of one family can be compared
// with a question in the other: a.b.c.d becomes ::ffff:a.b.c.d.
Address as_ipv6(std::uint8_t family, const __be32 (&words)[4]) {
  Address address{};
  if (family == AF_INET) {
    address[10] = address[11] = 0xFF;
    std::memcpy(address.data() + 12, &words[0], 4);
  } else {
    std::memcpy(address.data(), words, 16);
  }
  return address;
}

bool same_sides(const inet_diag_msg& entry, const SocketQuestion& question) {
  return entry.id.idiag_sport == question.id.idiag_sport &&
         entry.id.idiag_dport == question.id.idiag_dport &&
         as_ipv6(entry.idiag_family, entry.id.idiag_src) ==
             as_ipv6(question.family, question.id.idiag_src) &&
         as_ipv6(entry.idiag_family, entry.id.idiag_dst) ==
             as_ipv6(question.family, question.id.idiag_dst);
}

// The peer's end of the connection `fd` as a question: its own side is our remote side. An IPv6
// peer socket that reached an IPv4 address is found by the IPv4 question too: the kernel files
// such a connection under its IPv4 sides.
std::optional<SocketQuestion> question_for_peer_of(int fd) {
  sockaddr_storage peer{}, own{};
  socklen_t peer_size = sizeof peer, own_size = sizeof own;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
      peer.ss_family != own.ss_family)
    return std::nullopt;
  SocketQuestion question;
  question.sequence = kSequence;
  question.id.idiag_cookie[0] = question.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (peer.ss_family == AF_INET) {
    const auto& peer4 = reinterpret_cast<const sockaddr_in&>(peer);
    const auto& own4 = reinterpret_cast<const sockaddr_in&>(own);
    question.family = AF_INET;
    question.id.idiag_sport = peer4.sin_port;
    question.id.idiag_dport = own4.sin_port;
    question.id.idiag_src[0] = peer4.sin_addr.s_addr;
    question.id.idiag_dst[0] = own4.sin_addr.s_addr;
    return question;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& peer6 = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto& own6 = reinterpret_cast<const sockaddr_in6&>(own);
    question.family = AF_INET6;
    question.id.idiag_sport = peer6.sin6_port;
    question.id.idiag_dport = own6.sin6_port;
    std::memcpy(question.id.idiag_src, &peer6.sin6_addr, 16);
    std::memcpy(question.id.idiag_dst, &own6.sin6_addr, 16);
    return question;
  }
  return std::nullopt;
}

// Asks the kernel about one socket on a netlink socket of this question's own: no late reply of
// an earlier question can be read as this one's, and callers on several threads share nothing.
std::optional<uid_t> ask_kernel(const SocketQuestion& question) {
  shell::UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return std::nullopt;
  auto wait = std::chrono::duration_cast<std::chrono::microseconds>(kReplyWait);
  timeval limit{static_cast<time_t>(wait.count() / 1000000),
                static_cast<suseconds_t>(wait.count() % 1000000)};
  // Connected to the kernel (port 0), the socket takes messages from nobody else: any program
  // may send to a netlink port, and one of another user could otherwise answer in its place.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      ::connect(diag.get(), reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != 0)
    return std::nullopt;

  // Without NLM_F_DUMP the kernel looks the one socket up by its exact sides and answers with
  // its entry, or with an error message (ENOENT) when there is none.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = question.sequence;
  request.body.sdiag_family = question.family;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  request.body.id = question.id;
  if (::send(diag.get(), &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request))
    return std::nullopt;

  alignas(nlmsghdr) std::array<std::byte, kReplyBytes> reply;
  Clock::time_point give_up = Clock::now() + kReplyWait;
  sockaddr_nl from{};
  socklen_t from_size = 0;
  ssize_t n = -1;
  do {
    from_size = sizeof from;
    n = ::recvfrom(diag.get(), reply.data(), reply.size(), MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&from), &from_size);
  } while (n < 0 && errno == EINTR && Clock::now() < give_up);
  // A reply longer than the buffer (MSG_TRUNC tells its whole length) was cut and is not read.
  if (n <= 0 || static_cast<std::size_t>(n) > reply.size() || from_size != sizeof from ||
      from.nl_pid != 0)
    return std::nullopt;
  return owner_in_diag_reply(std::span(reply.data(), static_cast<std::size_t>(n)), question);
}

}  // namespace

std::optional<uid_t> owner_in_diag_reply(std::span<const std::byte> reply,
                                         const SocketQuestion& question) {
  if (reply.size() < sizeof(nlmsghdr)) return std::nullopt;
  nlmsghdr header;
  std::memcpy(&header, reply.data(), sizeof header);
  if (header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)) || header.nlmsg_len > reply.size() ||
      header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_seq != question.sequence)
    return std::nullopt;
  inet_diag_msg entry;
  std::memcpy(&entry, reply.data() + NLMSG_HDRLEN, sizeof entry);
  if (!same_sides(entry, question) || entry.idiag_inode == 0) return std::nullopt;
  return static_cast<uid_t>(entry.idiag_uid);
}

std::optional<uid_t> peer_socket_owner(int fd) {
  std::optional<SocketQuestion> question = question_for_peer_of(fd);
  if (!question) return std::nullopt;
  return ask_kernel(*question);
}

bool peer_is_own_user(int fd) {
  std::optional<uid_t> owner = peer_socket_owner(fd);
  return owner && *owner == ::geteuid();
}

}  // namespace nirab::edit_server
