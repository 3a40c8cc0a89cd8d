#include "edit_server/peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace nirab::edit_server {

namespace {

std::string hex_word(std::uint32_t word) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

std::string hex_port(in_port_t network_order) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", ntohs(network_order));
  return text;
}

// The table prints each 32-bit word of the address as it lies in memory, read as a number.
std::string ipv4_side(const sockaddr_in& address) {
  return hex_word(address.sin_addr.s_addr) + ":" + hex_port(address.sin_port);
}

// The same IPv4 side as an IPv6 socket of the peer shows it: ::ffff:a.b.c.d.
std::string mapped_ipv6_side(const sockaddr_in& address) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[10] = bytes[11] = 0xFF;
  std::memcpy(bytes.data() + 12, &address.sin_addr.s_addr, 4);
  std::string text;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + 4 * word, 4);
    text += hex_word(value);
  }
  return text + ":" + hex_port(address.sin_port);
}

std::string read_table(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::optional<uid_t> socket_owner_in_table(std::string_view table, const TableAddress& sides) {
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string one; field.size() < 10 && fields >> one;) field.push_back(one);
    if (field.size() < 10 || field[1] != sides.local || field[2] != sides.remote) continue;
    if (field[9] == "0") continue;
    uid_t owner = 0;
    auto [end, error] = std::from_chars(field[7].data(), field[7].data() + field[7].size(), owner);
    if (error != std::errc() || end != field[7].data() + field[7].size()) return std::nullopt;
    return owner;
  }
  return std::nullopt;
}

bool peer_is_own_user(int fd) {
  sockaddr_in peer{}, own{};
  socklen_t peer_size = sizeof peer, own_size = sizeof own;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
      peer.sin_family != AF_INET || own.sin_family != AF_INET)
    return false;
  std::optional<uid_t> owner =
      socket_owner_in_table(read_table("/proc/net/tcp"), {ipv4_side(peer), ipv4_side(own)});
  if (!owner)
    owner = socket_owner_in_table(read_table("/proc/net/tcp6"),
                                  {mapped_ipv6_side(peer), mapped_ipv6_side(own)});
  return owner && *owner == ::geteuid();
}

}  // namespace nirab::edit_server
