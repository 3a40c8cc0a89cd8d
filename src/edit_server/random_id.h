#pragma once

// Random ids of the web-edit loop: the server token, panel ids and note ids.

#include <optional>
#include <string>

namespace nirab::edit_server {

constexpr std::size_t kRandomIdBytes = 24;

// 24 bytes from the operating system's random source as 48 lowercase hex digits, or nothing when
// the source fails. There is no weaker fallback: a guessable token would let any local page post
// notes.
std::optional<std::string> random_hex_id();

}  // namespace nirab::edit_server
