#pragma once

// Who is at the other end of a loopback connection. The kernel's TCP table (/proc/net/tcp and
// /proc/net/tcp6) lists every socket of this network namespace with the user that owns it; the
// peer's socket is the entry whose local side is the peer's address and port and whose remote
// side is ours. Another user of the machine can reach a loopback port as easily as we can; this
// is how the server tells them apart.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nirab::edit_server {

// Two sides of a connection as the table writes them: "0100007F:1F90" for 127.0.0.1:8080 (each
// 32-bit word of the address as it lies in memory, read as a number, then the port), with 32 hex
// digits for an IPv6 address.
struct TableAddress {
  std::string local;   // the peer's side
  std::string remote;  // ours
};

// The owner of the table entry with exactly these two sides that a process still holds (a socket
// that is only winding down shows inode 0 and owner 0). Nothing when there is none.
std::optional<uid_t> socket_owner_in_table(std::string_view table, const TableAddress& sides);

// Whether the connection `fd` (accepted on 127.0.0.1) comes from a socket of this process's
// effective user. Any doubt (no entry, an unreadable table) counts as no.
bool peer_is_own_user(int fd);

}  // namespace nirab::edit_server
