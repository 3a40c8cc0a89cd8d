/*
 * Fills kRandomIdBytes bytes from getrandom, looping over short reads and retrying on EINTR. Each
 * byte is then written as two lowercase hex digits, high nibble first.
 */
#include "edit_server/random_id.h"

#include <sys/random.h>

#include <cerrno>

namespace nirab::edit_server {

std::optional<std::string> random_hex_id() {
  unsigned char bytes[kRandomIdBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Any other error gives nothing rather than a partly filled id.
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * sizeof bytes);
  for (unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0x0F];
  }
  return id;
}

}  // namespace nirab::edit_server
