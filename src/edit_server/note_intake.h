#pragma once

// Note intake: a POST /edit from the reporter panel becomes the app event `nirab-web-edit`, and
// the workspace's verdict (through `web_edit_ack`) becomes the HTTP answer. Refusals come first:
// the request must come from this run's panel (origin and token), carry a note, and name a
// registered panel. A note takes one of the four places only once it has passed the origin and
// token checks, so requests that cannot be notes never keep real notes out.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nirab::edit_server {

constexpr std::size_t kNoteBodyLimit = 65536;  // bytes of the body that are read at all
constexpr std::size_t kNoteLengthLimit = 4000;  // characters of the note that are kept
constexpr std::chrono::seconds kAcknowledgementWait{25};
constexpr int kMaxNotesInFlight = 4;

// Raises the note event (id, note, product folder); answers whether it could be raised.
using EmitNote =
    std::function<bool(const std::string& id, const std::string& note, const std::string& project)>;

struct NoteRequest {
  std::vector<std::string> origins;  // the value of every Origin header, in order
  std::string body;                  // at most the first kNoteBodyLimit bytes
};

struct NoteContext {
  std::string token;
  std::string own_origin;
  std::chrono::milliseconds acknowledgement_wait = kAcknowledgementWait;
  EmitNote emit;
  std::shared_ptr<std::atomic<int>> in_flight;  // notes being handled, shared by all requests
};

struct NoteReply {
  int http_status;
  std::string status;  // a web-edit status word
};

// The whole life of one note, waiting for the verdict included.
NoteReply take_note(const NoteRequest& request, const NoteContext& context);

// The HTTP answer to the workspace's verdict; nothing means no verdict arrived in time.
NoteReply verdict_reply(const std::optional<std::string>& verdict);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

// Byte-for-byte equality that takes the same time wherever the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace nirab::edit_server
