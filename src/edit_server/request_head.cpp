/*
 * HeadScanner remembers how far it has scanned, so each scan of a growing buffer resumes where the
 * last one stopped. parse_request_head then reads only the header lines of the completed head, and
 * the two body functions use its length or chunked flag to decide how much body to keep.
 */
#include "edit_server/request_head.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace nirab::edit_server {

namespace {

// Room for chunk-size lines around a chunked body of `limit` bytes.
constexpr std::size_t kChunkFramingRoom = 16384;

bool same_ascii_text(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Only A to Z are folded; every other byte, non-ASCII included, must match exactly, and texts
    // of different lengths never match.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

HeadState HeadScanner::scan(std::string_view bytes) {
  if (state_ != HeadState::Incomplete) return state_;
  std::size_t end = std::min(bytes.size(), kMaxHeadBytes);
  for (; scanned_ < end; ++scanned_) {
    if (bytes[scanned_] != '\n') continue;
    std::string_view line = bytes.substr(line_start_, scanned_ - line_start_);
    line_start_ = scanned_ + 1;
    // An empty line, bare or with CR, ends the head, and head_size_ counts its newline: "GET /
    // HTTP/1.1\r\n\r\n" gives 18.
    if (line.empty() || line == "\r") {
      head_size_ = scanned_ + 1;
      return state_ = HeadState::Complete;
    }
    // The request line plus kMaxHeaderLines header lines are allowed; the next non-empty line
    // makes the head TooLarge.
    if (++lines_ > kMaxHeaderLines + 1) return state_ = HeadState::TooLarge;
  }
  if (bytes.size() >= kMaxHeadBytes) return state_ = HeadState::TooLarge;
  return state_;
}

RequestHead parse_request_head(std::string_view head) {
  RequestHead fields;
  bool seen_length = false, seen_encoding = false, seen_expect = false, seen_type = false;
  // Starts after the first newline, which skips the request line; a head with no newline yields no
  // fields.
  std::size_t at = head.find('\n');  // the request line is read with the body (http_exchange.h)
  while (at != std::string_view::npos && at + 1 < head.size()) {
    std::size_t next = head.find('\n', at + 1);
    std::string_view line = head.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    at = next;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimmed(line.substr(colon + 1));
    if (same_ascii_text(name, "Host")) {
      fields.hosts.emplace_back(value);
    } else if (same_ascii_text(name, "Origin")) {
      fields.origins.emplace_back(value);
    } else if (same_ascii_text(name, "Content-Length") && !std::exchange(seen_length, true)) {
      std::uint64_t length = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The whole trimmed value must be decimal digits that fit in 64 bits; "12abc" or an empty
      // value leaves content_length unset.
      if (error == std::errc() && end == value.data() + value.size() && !value.empty())
        fields.content_length = length;
    } else if (same_ascii_text(name, "Transfer-Encoding") && !std::exchange(seen_encoding, true)) {
      fields.chunked = same_ascii_text(value, "chunked");
    } else if (same_ascii_text(name, "Expect") && !std::exchange(seen_expect, true)) {
      fields.expects_continue = same_ascii_text(value, "100-continue");
    } else if (same_ascii_text(name, "Content-Type") && !std::exchange(seen_type, true)) {
      constexpr std::string_view kMultipart = "multipart/form-data";
      fields.multipart = same_ascii_text(value.substr(0, kMultipart.size()), kMultipart);
    }
  }
  return fields;
}

bool body_complete(const RequestHead& head, std::string_view body, std::size_t limit) {
  if (head.chunked) {
    // A chunked body that has filled its buffer limit counts as complete, which ends the read even
    // without the last chunk.
    if (body.size() >= body_buffer_limit(head, limit)) return true;
    // The last chunk has size zero and, without trailers, ends the body with an empty line.
    constexpr std::string_view kLastChunk = "0\r\n\r\n";
    // The last chunk must be the whole body or follow a line break, so a body ending "10\r\n\r\n"
    // is not complete.
    return body == kLastChunk ||
           (body.size() > kLastChunk.size() && body.ends_with(kLastChunk) &&
            body[body.size() - kLastChunk.size() - 1] == '\n');
  }
  return body.size() >= body_buffer_limit(head, limit);
}

std::size_t body_buffer_limit(const RequestHead& head, std::size_t limit) {
  if (head.chunked) return limit + kChunkFramingRoom;
  // With neither a length nor chunking, no body is waited for.
  if (!head.content_length) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*head.content_length, limit));
}

}  // namespace nirab::edit_server
