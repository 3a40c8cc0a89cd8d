#pragma once

// Who is at the other end of a loopback connection. Another user of the machine can reach a
// loopback port as easily as we can; the kernel knows which user owns every socket. Its socket
// diagnostics (netlink NETLINK_SOCK_DIAG) are asked about exactly one socket: the peer's end of
// the connection, whose own side is the peer's address and port and whose other side is ours.
// The kernel finds that socket by its addresses and ports in its connection hash, so the answer
// costs the same however many sockets the machine has; the TCP tables under /proc/net list every
// socket, and reading them for each connection grew with the machine's sockets.

#include <linux/inet_diag.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nirab::edit_server {

// The question about one socket, in the kernel's own terms.
struct SocketQuestion {
  std::uint8_t family = 0;  // AF_INET or AF_INET6: the family the sides are written in
  inet_diag_sockid id{};    // source: the peer's side; destination: ours (network byte order)
  std::uint32_t sequence = 0;
};

// The owner that the kernel's reply `reply` to `question` names. The entry must be the very
// socket asked about (both sides; an IPv6 socket shows IPv4 sides as ::ffff:a.b.c.d) and one a
// process still holds (a socket that is only winding down or still half-open shows inode 0 and
// owner 0). Nothing for an error answer (there is no such socket) or anything else.
std::optional<uid_t> owner_in_diag_reply(std::span<const std::byte> reply,
                                         const SocketQuestion& question);

// The owner of the peer's end of the accepted TCP connection `fd`, asked of the kernel. Nothing
// when no process holds such a socket, or when the kernel cannot be asked or gives no answer
// within a short wait.
std::optional<uid_t> peer_socket_owner(int fd);

// Whether the connection `fd` (accepted on loopback) comes from a socket of this process's
// effective user. Any doubt (no entry, no answer from the kernel) counts as no.
bool peer_is_own_user(int fd);

}  // namespace nirab::edit_server
