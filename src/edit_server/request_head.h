#pragma once

// The request head as the web-edit server reads it before any handler sees the request: how far
// it goes (within the limits of a head), and the few fields that decide how much body to wait for,
// how to read it and whether the request is addressed to us. Values are the raw bytes of the head
// with the white space around them taken off: nothing is decoded, and an empty value is kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nirab::edit_server {

constexpr std::size_t kMaxHeaderLines = 100;  // header lines after the request line
constexpr std::size_t kMaxHeadBytes = 65536;  // request line, header lines and the empty line

enum class HeadState { Incomplete, Complete, TooLarge };

// Finds the end of the head while it arrives; every byte is looked at once, however the head is
// split into reads.
class HeadScanner {
 public:
  // `bytes` is everything received so far (earlier bytes unchanged).
  HeadState scan(std::string_view bytes);
  // Bytes up to and including the empty line; meaningful once Complete.
  std::size_t head_size() const { return head_size_; }

 private:
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t lines_ = 0;  // complete lines that are not empty, the request line included
  std::size_t head_size_ = 0;
  HeadState state_ = HeadState::Incomplete;
};

struct RequestHead {
  std::vector<std::string> hosts;    // every Host value, in order
  std::vector<std::string> origins;  // every Origin value, in order, empty ones included
  std::optional<std::uint64_t> content_length;  // the first Content-Length, when it is a number
  bool chunked = false;           // the first Transfer-Encoding is "chunked"
  bool expects_continue = false;  // the first Expect is "100-continue"
  bool multipart = false;         // the first Content-Type is "multipart/form-data"
};

// The fields of a complete head (request line and header lines).
RequestHead parse_request_head(std::string_view head);

// Whether as much of the body has arrived as the server ever reads: at most `limit` bytes of it,
// or a chunked body up to its last chunk.
bool body_complete(const RequestHead& head, std::string_view body, std::size_t limit);

// The most body bytes worth buffering for `head`; chunk framing gets room beyond `limit`.
std::size_t body_buffer_limit(const RequestHead& head, std::size_t limit);

}  // namespace nirab::edit_server
