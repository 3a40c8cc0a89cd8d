#pragma once

// One request and its answer on a connection the intake has read (connection_intake.h): the
// request line and the body as the handlers see them, taken from the bytes that arrived, and the
// answer written back whole. Every answer closes its connection, so nothing here keeps a
// connection alive or reads from it again.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "edit_server/connection_intake.h"

namespace nirab::edit_server {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: nothing decoded
  // At most `limit` bytes of the body with any chunk framing taken off: as much as arrived of a
  // Content-Length body, the chunks up to the last one or to where the bytes end. Empty for a
  // multipart body, which no handler reads.
  std::string body;
};

// The request line "METHOD TARGET HTTP/1.x" of `received` and its body; nothing when the request
// line is not one (three parts, a method that is a token, version 1.0 or 1.1).
std::optional<HttpRequest> read_http_request(const ReceivedRequest& received, std::size_t limit);

// The chunks of a chunked body, unframed, up to the last chunk, the first malformed size line or
// the end of `framed`, at most `limit` bytes.
std::string unchunked(std::string_view framed, std::size_t limit);

struct HttpAnswer {
  int status;
  std::string content_type;
  std::string body;
};

// The answer as it goes out: status line, Content-Type, Content-Length and "Connection: close";
// the body itself only when `with_body` (never for HEAD).
std::string http_answer_text(const HttpAnswer& answer, bool with_body);

// Writes `text` to the intake's non-blocking connection, waiting at most `wait_ms` each time the
// client's window is full; false when it could not all be written.
bool send_answer(int connection, std::string_view text, int wait_ms);

}  // namespace nirab::edit_server
