/*
 * Turns a request the intake has read into method, target and body, and turns an answer into the
 * bytes sent back. read_http_request checks the request line and takes the body by the head's
 * framing, using unchunked for a chunked body. http_answer_text builds an answer that closes the
 * connection, and send_answer writes it to the non-blocking connection, waiting for room whenever
 * the send buffer is full.
 */
#include "edit_server/http_exchange.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace nirab::edit_server {

namespace {

// A method is a token (RFC 9110, section 5.6.2): any of them is a request, one the server has no
// route for (WebDAV's PROPFIND, a lower-case "get") included, and finds nothing.
bool is_method_token(std::string_view method) {
  constexpr std::string_view kSigns = "!#$%&'*+-.^_`|~";
  return !method.empty() && std::all_of(method.begin(), method.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSigns.find(c) != std::string_view::npos;
  });
}

// A status not listed here still gets a reason, "Unknown", so the status line always has its three
// parts.
std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
  }
}

}  // namespace

std::optional<HttpRequest> read_http_request(const ReceivedRequest& received, std::size_t limit) {
  std::string_view bytes = received.bytes;
  // The request line ends at the first newline but never reaches past the head; with no newline at
  // all, find gives npos and head_size bounds it.
  std::string_view line = bytes.substr(0, std::min(bytes.find('\n'), received.head_size));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::size_t first = line.find(' ');
  std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // Exactly two spaces are allowed: "POST /edit HTTP/1.1" splits at 4 and 10 into "POST", "/edit"
  // and "HTTP/1.1"; a third space makes the line bad.
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
    return std::nullopt;
  HttpRequest request;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  std::string_view version = line.substr(second + 1);
  if (!is_method_token(request.method) || request.target.empty() ||
      (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return std::nullopt;

  // The min keeps substr in range should head_size lie beyond the bytes.
  std::string_view body = bytes.substr(std::min(received.head_size, bytes.size()));
  // A multipart request comes back with an empty body, whatever it sent.
  if (received.head.multipart) return request;
  if (received.head.chunked) {
    request.body = unchunked(body, limit);
  } else if (received.head.content_length) {
    // A Content-Length above the limit keeps only limit bytes, and substr takes no more than
    // arrived, so a body cut short by the deadline comes back short.
    std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(*received.head.content_length, limit));
    request.body = body.substr(0, length);
  }
  return request;
}

std::string unchunked(std::string_view framed, std::size_t limit) {
  std::string body;
  while (body.size() < limit) {
    std::size_t end = framed.find('\n');
    if (end == std::string_view::npos) break;
    std::string_view size_line = framed.substr(0, end);
    size_line = size_line.substr(0, size_line.find(';'));
    while (!size_line.empty() && (size_line.back() == '\r' || size_line.back() == ' '))
      size_line.remove_suffix(1);
    std::size_t size = 0;
    auto [stop, error] =
        std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
    // For "5\r\nhello\r\n0\r\n\r\n" the size line "5" gives 5, "hello" is taken and its CRLF
    // skipped, then "0" ends the loop; a size too large for size_t fails from_chars and also ends
    // it.
    if (size_line.empty() || error != std::errc() || stop != size_line.data() + size_line.size() ||
        size == 0)
      break;
    framed.remove_prefix(end + 1);
    std::string_view data = framed.substr(0, std::min(size, framed.size()));
    body.append(data.substr(0, limit - body.size()));
    // A chunk cut short by the end of the bytes ends the body with what it had.
    if (data.size() < size) break;
    framed.remove_prefix(size);
    if (framed.starts_with("\r\n")) framed.remove_prefix(2);
    else if (framed.starts_with("\n")) framed.remove_prefix(1);
    else break;
  }
  return body;
}

std::string http_answer_text(const HttpAnswer& answer, bool with_body) {
  std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                     std::string(reason_of(answer.status)) +
                     "\r\nContent-Type: " + answer.content_type +
                     "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                     "\r\nConnection: close\r\n\r\n";
  // Without the body, Content-Length still gives the body's size, as an answer to HEAD does.
  if (with_body) text += answer.body;
  return text;
}

bool send_answer(int connection, std::string_view text, int wait_ms) {
  while (!text.empty()) {
    ssize_t sent = ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      text.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{connection, POLLOUT, 0};
      // Each wait gets the full wait_ms anew; a poll that times out or fails ends the send with
      // false, as does a send of zero bytes.
      if (::poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLOUT)) continue;
    }
    return false;
  }
  return true;
}

}  // namespace nirab::edit_server
